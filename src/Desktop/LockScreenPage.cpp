// One screen's lock-screen window and page: its ready sequence, its calls, its messages and where it takes
// clicks.
#include "Desktop/LockScreenPage.h"

#include "Desktop/PageCopyChanges.h"
#include "Desktop/WidgetPageWindow.h"
#include "Widgets/WidgetStore.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zembrio {

LockScreenPage::LockScreenPage(const DesktopScreen& screen, WidgetStore& store,
    std::vector<WidgetPlacement> placements, Services services)
    : m_displayID(screen.key)
    , m_store(store)
    , m_pointer(services.pointer)
    , m_hub(services.bridge.hub)
    , m_delegate(std::make_shared<PageDelegate>(this, WidgetPageAccess::Locked))
    , m_bridge(services.bridge)
    , m_window(services.windows.makeWindow(screen.frame, DesktopWindowLevel::LockScreen,
          [&] {
              // Pages are made afresh at the next lock.
              DesktopWindow::Handlers handlers = WidgetPageWindow::handlers(
                  store, services.runtimeFolder, std::move(services.pictures), services.bridge.workspace,
                  [this](PageMessage message) { receive(std::move(message)); },
                  [this] { m_calls.markNotReady(); });
              // No address leaves a locked screen's page.
              handlers.openExternally = [](const std::string&) {};
              return handlers;
          }()))
    , m_calls(m_window->page())
    , m_placements(std::move(placements))
{
    m_bridge.setDelegate(m_delegate);
    // Every click passes until the page reports its widgets.
    updateMouse();
    m_space = services.spaces.makeSpace(*m_window);
    m_calls.load(WidgetPageWindow::runtimeURL);
}

LockScreenPage::~LockScreenPage()
{
    m_weakFactory.revokeAll();
    close();
    m_delegate->owner = nullptr;
}

void LockScreenPage::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_hub.removeClient(*m_delegate);
    m_bridge.setDelegate({});
    m_calls.markNotReady();
    m_space.reset();
    m_window->close();
}

void LockScreenPage::update(std::vector<WidgetPlacement> placements)
{
    if (m_closed || placements == m_placements)
        return;
    m_placements = std::move(placements);
    m_hub.copiesChanged(*m_delegate);
    pushWidgets();
}

void LockScreenPage::pushWidgets()
{
    call("window.zembrio.setWidgets(widgets)", { { "widgets", widgetEntries(m_placements) } });
}

void LockScreenPage::updateMouse()
{
    if (m_closed || m_pointer.buttonPressed())
        return;
    ScreenRect frame = m_window->frame();
    std::vector<ScreenRect> region;
    for (const ScreenRect& rect : m_rects) {
        double left = std::clamp(rect.x, 0.0, frame.width);
        double top = std::clamp(rect.y, 0.0, frame.height);
        double right = std::clamp(rect.maxX(), 0.0, frame.width);
        double bottom = std::clamp(rect.maxY(), 0.0, frame.height);
        ScreenRect inside { left, top, right - left, bottom - top };
        if (!inside.isEmpty())
            region.push_back(inside);
    }
    if (m_inputRegion == region)
        return;
    m_inputRegion = region;
    m_window->setInputRegion(region);
}

void LockScreenPage::receive(PageMessage message)
{
    if (m_closed)
        return;
    m_bridge.handle(std::move(message));
}

void LockScreenPage::bridge(const BridgeMessage& message)
{
    if (m_closed)
        return;
    if (message.as<BridgeMessage::Ready>()) {
        ready();
    } else if (const auto* rects = message.as<BridgeMessage::Rects>()) {
        m_rects.clear();
        for (const PageRect& rect : rects->rects) {
            ScreenRect inWindow = rect.inWindow();
            if (std::isfinite(inWindow.x) && std::isfinite(inWindow.y) && std::isfinite(inWindow.width)
                && std::isfinite(inWindow.height))
                m_rects.push_back(inWindow);
        }
        updateMouse();
    } else if (const auto* moved = message.as<BridgeMessage::Moved>()) {
        this->moved(*moved);
    } else if (const auto* subscriptions = message.as<BridgeMessage::SystemSubscriptions>()) {
        m_hub.setSubscriptions(subscriptions->sources, m_delegate);
    }
    // Statuses, resizes, live web pages, context menus and the rest do nothing on the lock screen.
}

void LockScreenPage::ready()
{
    m_calls.markReady();
    m_hub.setSubscriptions({}, m_delegate);
    call("window.zembrio.setDragEnabled(enabled)", { { "enabled", true } });
    call("window.zembrio.setRoots(roots)", WidgetPageWindow::roots(m_store));
    pushWidgets();
}

// Only a copy this page shows, with finite numbers; the placement takes the offset first, so that the sync
// the store change brings finds nothing to push. The desktop offsets stay as they are.
void LockScreenPage::moved(const BridgeMessage::Moved& moved)
{
    if (!placesCopy(m_placements, moved.id) || !PageCopyChanges::isFinite(moved))
        return;
    for (WidgetPlacement& placement : m_placements) {
        if (placement.copy.id == moved.id) {
            placement.offset = moved.offset;
            break;
        }
    }
    m_store.updatePrefs(moved.id, [&](WidgetPrefs& prefs) { prefs.lockOffsets[m_displayID] = moved.offset; });
}

// Nothing of a lock-screen page's calls is logged.
void LockScreenPage::call(const std::string& script, const Json& arguments)
{
    m_calls.call(script, arguments);
}

std::optional<std::string> LockScreenPage::widgetNameOf(const std::string& copyID) const
{
    return soleWidgetName(m_store, m_placements, copyID);
}

// The copies a page shows decide which private readings it gets (the captured texts): a locked screen is
// open to anyone at the computer, so its pages are served as if they showed none.
std::vector<std::string> LockScreenPage::shownCopies() const
{
    return {};
}

} // namespace zembrio
