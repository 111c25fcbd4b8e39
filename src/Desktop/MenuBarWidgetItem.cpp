// A menu-bar copy's status item, its menu, and the popover it opens.
#include "Desktop/MenuBarWidgetItem.h"

#include "Widgets/WidgetStore.h"

#include <algorithm>

namespace zembrio {

// Ties one widget copy to a status item and, from the first click on, to a popover panel that is
// then kept and only hidden and shown again. Signals and menu actions reach the item through weak
// handles, so they do nothing once it is gone. The constructor sets no title or menu, so update
// has to run once before the item is complete. The point of the last opening click is kept in
// m_anchor, because the popover is placed again from it whenever its content changes size.
MenuBarWidgetItem::MenuBarWidgetItem(WidgetCopy copy, WidgetStore& store, MenuBarServices& services)
    : m_copy(std::move(copy))
    , m_store(store)
    , m_services(services)
    , m_statusItem(services.statusItems.makeItem(idPrefix + m_copy.id))
{
    m_statusItem->setPrimaryClick(StatusItem::PrimaryClick::Activates);
    m_statusItem->setIconName(iconName);
    m_connections.push_back(
        m_statusItem->activated.connect([self = m_weakFactory.handle()](ScreenPoint point) {
            if (auto* item = self.get())
                item->clicked(point);
        }));
}

MenuBarWidgetItem::~MenuBarWidgetItem()
{
    // Revoked first, so that nothing run during the removal can reach the half-destroyed item
    // through a handle.
    m_weakFactory.revokeAll();
    remove();
}

void MenuBarWidgetItem::update()
{
    if (m_removed)
        return;
    std::string name = m_store.displayName(m_copy.widget);
    // m_shownName holds no value at first, so the first call passes this test even when the name
    // is empty. Later calls rebuild the title, tooltip and menu only when the name has changed.
    if (name != m_shownName) {
        m_shownName = name;
        m_statusItem->setTitle(name);
        m_statusItem->setTooltip(name);
        m_statusItem->setMenu(menu(name));
    }
    if (m_panel)
        m_panel->setPlacement(placement());
}

void MenuBarWidgetItem::remove()
{
    // MenuBarWidgets calls this before it erases an item and the destructor calls it again; the
    // flag turns the second call into nothing. Afterwards m_statusItem is null, so statusItem()
    // must no longer be used.
    if (m_removed)
        return;
    m_removed = true;
    m_connections.clear();
    if (m_panel) {
        m_panel->window().hide();
        m_panel->close();
    }
    m_statusItem.reset();
}

// Scale and size as stored; the popover shows the copy at its own place, with no vertical scale and no stack.
WidgetPlacement MenuBarWidgetItem::placement() const
{
    WidgetPlacement placement = storedPlacement(m_store, m_copy);
    placement.scaleY = std::nullopt;
    return placement;
}

StatusMenu MenuBarWidgetItem::menu(const std::string& name)
{
    StatusMenu rows;
    rows.push_back({ .id = "name", .title = name, .enabled = StatusMenuItem::Enabled::No });
    rows.push_back({ .id = "edit", .title = editTitle, .action = [self = m_weakFactory.handle()] {
                        auto* item = self.get();
                        if (!item || !item->m_services.settingsPanel)
                            return;
                        // The settings open at the pointer's place when the entry is chosen;
                        // m_anchor would be the place of an earlier primary click, or unset.
                        item->m_services.settingsPanel->show(
                            item->m_copy, item->m_store, item->m_services.pointer.location());
                    } });
    rows.push_back(StatusMenuItem::separator());
    // The store's change brings the sync that removes this item.
    rows.push_back({ .id = "remove", .title = removeTitle, .action = [self = m_weakFactory.handle()] {
                        if (auto* item = self.get())
                            item->m_store.updatePrefs(
                                item->m_copy.id, [](WidgetPrefs& prefs) { prefs.menuBar = false; });
                    } });
    return rows;
}

void MenuBarWidgetItem::clicked(ScreenPoint point)
{
    if (m_removed)
        return;
    // The window itself is asked, so a popover that was dismissed in another way counts as closed
    // and this click opens it again.
    if (isOpen()) {
        m_panel->window().hide();
        m_panel->setVisible(false);
        return;
    }
    open(point);
}

void MenuBarWidgetItem::open(ScreenPoint point)
{
    // Both connections are made together with the panel, so opening it again does not add a second
    // set.
    if (!m_panel) {
        WidgetPanel::Services services { m_services.popovers, m_services.bridge, m_services.runtimeFolder,
            m_services.pictures, m_services.makeWebPages };
        m_panel = std::make_unique<WidgetPanel>(m_store, std::move(services));
        auto self = m_weakFactory.handle();
        m_connections.push_back(m_panel->contentSizeChanged.connect([self](PanelSize) {
            if (auto* item = self.get())
                item->place();
        }));
        m_connections.push_back(m_panel->window().dismissed.connect([self] {
            if (auto* item = self.get(); item && item->m_panel)
                item->m_panel->setVisible(false);
        }));
    }
    m_panel->setPlacement(placement());
    m_anchor = point;
    // The frame is set before the window is shown, so that it does not first appear at the place
    // of an earlier click.
    place();
    m_panel->window().show();
    m_panel->setVisible(true);
}

void MenuBarWidgetItem::place()
{
    if (m_panel)
        m_panel->window().setFrame(
            popoverFrame(m_anchor, m_panel->contentSize(), m_services.screens.current()));
}

ScreenRect MenuBarWidgetItem::popoverFrame(
    ScreenPoint point, PanelSize size, const std::vector<DesktopScreen>& screens)
{
    ScreenRect frame { point.x, point.y, size.width, size.height };
    if (screens.empty())
        return frame;
    const DesktopScreen* holder = &screens.front();
    for (const DesktopScreen& screen : screens) {
        if (screen.frame.contains(point)) {
            holder = &screen;
            break;
        }
    }
    ScreenRect area = holder->workArea.isEmpty() ? holder->frame : holder->workArea;
    if (point.y < area.y)
        frame.y = area.y; // hangs below a top panel
    else if (point.y >= area.maxY())
        frame.y = area.maxY() - size.height; // stands on a bottom panel
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires; a popover wider than the area starts at its left edge. For a 300 × 200 popover, a
    // work area 1920 wide from x 0 and y 32, and a click at 1800, 10, y becomes 32 and x becomes
    // 1620.
    frame.x = std::clamp(frame.x, area.x, std::max(area.x, area.maxX() - size.width));
    frame.y = std::clamp(frame.y, area.y, std::max(area.y, area.maxY() - size.height));
    return frame;
}

} // namespace zembrio
