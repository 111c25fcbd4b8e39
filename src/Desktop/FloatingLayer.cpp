// The floating layer: which copies float on which screen, the pages that show them, and the context menu of
// a floating copy.
#include "Desktop/FloatingLayer.h"

#include "Widgets/WidgetStore.h"

#include <set>
#include <utility>

namespace zembrio {

// Decides which on-top copies belong on which screen and keeps one FloatingPage for each display
// key that has at least one. sync() rebuilds every screen's placement list from the store, then
// updates, creates or closes pages to match. Messages a page has already acted on come back
// through handle(), which answers context menu requests. The callbacks given to pages and menus
// hold weak handles, so one that runs after its target is gone does nothing. The pause flag lives
// here too, because pages come and go while it stays set.
FloatingLayer::FloatingLayer(WidgetStore& store, FloatingServices services)
    : m_store(store)
    , m_services(std::move(services))
{
    // Filled in once here, so widgetMenu() can use the menu and the panel without a null check.
    if (!m_services.menu)
        m_services.menu = std::make_shared<WidgetMenu>();
    if (!m_services.settingsPanel)
        m_services.settingsPanel = std::make_shared<WidgetSettingsPanel>();
}

FloatingLayer::~FloatingLayer()
{
    // Handles go first: a message that arrives while the pages are torn down then finds no layer
    // and is dropped.
    m_weakFactory.revokeAll();
    m_pages.clear();
}

std::vector<WidgetPlacement> FloatingLayer::placements(const DesktopScreen& screen, bool isMain) const
{
    std::vector<WidgetPlacement> placements;
    for (WidgetCopy& copy : m_store.onTopCopies()) {
        WidgetPrefs prefs = m_store.prefs(copy.id);
        bool here = false;
        switch (prefs.screen.kind()) {
        case ScreenChoice::Kind::All:
            here = true;
            break;
        case ScreenChoice::Kind::Main:
            here = isMain;
            break;
        // A copy set to a display that is not connected matches no key, so it floats nowhere until
        // that screen is back.
        case ScreenChoice::Kind::Display:
            here = *prefs.screen.displayKey() == screen.key;
            break;
        }
        if (!here)
            continue;
        // A floating copy keeps a place of its own, apart from its place on the desktop, which it starts
        // from.
        WidgetPlacement placement = storedPlacement(m_store, std::move(copy));
        // The floating offset for this screen wins, then the desktop offset for it; with neither,
        // the offset from storedPlacement() stays.
        if (auto offset = prefs.topOffsets.find(screen.key); offset != prefs.topOffsets.end())
            placement.offset = offset->second;
        else if (auto offset = prefs.offsets.find(screen.key); offset != prefs.offsets.end())
            placement.offset = offset->second;
        placements.push_back(std::move(placement));
    }
    return placements;
}

std::unique_ptr<FloatingPage> FloatingLayer::makePage(
    const DesktopScreen& screen, std::vector<WidgetPlacement> placements)
{
    auto onMessage = [self = m_weakFactory.handle()](FloatingPage& page, const BridgeMessage& message) {
        if (auto* layer = self.get())
            layer->handle(message, page);
    };
    const DesktopPlatform& platform = m_services.platform;
    FloatingPage::Services services { platform.windows, platform.pointer, m_services.bridge,
        m_services.runtimeFolder, m_services.pictures, m_services.makeWebPages };
    auto page = std::make_unique<FloatingPage>(
        screen, m_store, std::move(placements), std::move(onMessage), std::move(services));
    // A page made while the layer is paused starts paused, and says so once it is ready.
    if (m_paused)
        page->setPaused(true);
    return page;
}

void FloatingLayer::sync()
{
    std::vector<DesktopScreen> screens = m_services.platform.screens.current();
    std::set<std::string> seen;
    for (std::size_t index = 0; index < screens.size(); ++index) {
        const DesktopScreen& screen = screens[index];
        // The first screen in the list counts as the main one. With no screens at all the loop is
        // skipped and the pass below closes every page.
        std::vector<WidgetPlacement> placements = this->placements(screen, index == 0);
        if (placements.empty())
            continue;
        seen.insert(screen.key);
        // An existing page is updated in place, which keeps its loaded content; only a screen new
        // to the map pays for a window and a load.
        if (auto found = m_pages.find(screen.key); found != m_pages.end())
            found->second->update(std::move(placements), screen.widgetFrame);
        else
            m_pages.emplace(screen.key, makePage(screen, std::move(placements)));
    }
    // Closes pages whose screen is gone or has no floating copy left, as neither kind entered
    // `seen`. erase() returns the next iterator, so the loop advances itself only when it keeps a
    // page.
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        if (seen.count(it->first)) {
            ++it;
            continue;
        }
        it->second->close();
        it = m_pages.erase(it);
    }
}

void FloatingLayer::setPaused(bool paused)
{
    m_paused = paused;
    for (const auto& [key, page] : m_pages)
        page->setPaused(paused);
}

void FloatingLayer::updateMouse()
{
    if (m_pages.empty())
        return;
    PointerMonitor& pointer = m_services.platform.pointer;
    ScreenPoint point = pointer.location();
    bool command = pointer.commandHeld();
    for (const auto& [key, page] : m_pages)
        page->updateMouse(point, command);
}

void FloatingLayer::handle(const BridgeMessage& message, FloatingPage& page)
{
    if (const auto* contextMenu = message.as<BridgeMessage::ContextMenu>()) {
        if (auto menu = widgetMenu(contextMenu->id, page))
            menu->popUp(m_services.platform.pointer.location());
    }
}

std::shared_ptr<PopupMenu> FloatingLayer::widgetMenu(const std::string& copyID, FloatingPage& page)
{
    // Like a move or a resize, a menu is offered only for a copy the page shows.
    if (!placesCopy(page.placements(), copyID))
        return nullptr;
    std::optional<Widget> widget = m_store.widget(copyID);
    if (!widget)
        return nullptr;
    WidgetCopy copy { *widget, copyID };
    auto self = m_weakFactory.handle();
    WidgetMenu::Actions actions;
    // The page may be closed by a sync before the entry is chosen, so it is held weakly, like the
    // layer.
    actions.refresh = [weakPage = page.weakHandle(), copyID] {
        if (auto* owner = weakPage.get())
            owner->refresh(copyID);
    };
    actions.openSettings = [self] {
        if (auto* layer = self.get())
            layer->widgetsSettingsRequested.emit();
    };
    // Takes the copy by value, as the local is gone by then, and reads the pointer when the entry
    // is chosen rather than when the menu is made.
    actions.editSettings = [self, copy] {
        if (auto* layer = self.get()) {
            layer->m_services.settingsPanel->show(
                copy, layer->m_store, layer->m_services.platform.pointer.location());
        }
    };
    // A floating copy has no place the page chose to go back to.
    return m_services.menu->make(copy, page.displayID(), m_store, std::move(actions));
}

} // namespace zembrio
