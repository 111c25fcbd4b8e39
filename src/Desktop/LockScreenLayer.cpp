// The lock state, the lock-screen pages it shows and their placements.
#include "Desktop/LockScreenLayer.h"

#include "Widgets/WidgetStore.h"

namespace zembrio {

// Follows the session's lock events and shows one page on each screen that admits lock-screen
// copies. A lock builds the pages from the store through show(), an unlock closes them through
// hide(), and sync() in between either rebuilds them or passes new placements on. The ids recorded
// at the last show() tell sync() which of the two is needed. Events arrive only after start() has
// been called.
LockScreenLayer::LockScreenLayer(WidgetStore& store, LockScreenServices services)
    : m_store(store)
    , m_services(std::move(services))
{
}

LockScreenLayer::~LockScreenLayer()
{
    // No session event may reach the layer once its pages start closing, so the handles and the
    // connection go first.
    m_weakFactory.revokeAll();
    m_connections.clear();
    hide();
}

void LockScreenLayer::start()
{
    // A second call would otherwise connect twice and deliver each event twice.
    if (!m_connections.empty())
        return;
    m_connections.push_back(
        m_services.platform.session.events.connect([self = m_weakFactory.handle()](SessionEvent event) {
            if (auto* layer = self.get())
                layer->sessionEvent(event);
        }));
}

// The locker may be reported twice (logind's request, then the screen saver): a lock while locked keeps the
// pages it shows.
void LockScreenLayer::sessionEvent(SessionEvent event)
{
    if (event == SessionEvent::ScreenDidLock && !m_locked) {
        m_locked = true;
        show();
    } else if (event == SessionEvent::ScreenDidUnlock && m_locked) {
        m_locked = false;
        hide();
    }
}

void LockScreenLayer::show()
{
    // Also called from sync() while pages are up, so the old ones are closed before new ones are
    // made.
    hide();
    m_shownIDs = lockScreenIDs();
    if (m_shownIDs.empty() || !m_services.spaces.isAvailable())
        return;
    std::vector<DesktopScreen> screens = m_services.platform.screens.current();
    for (std::size_t i = 0; i < screens.size(); ++i) {
        // The first screen in the list counts as the main one; sync() uses the same rule.
        std::vector<WidgetPlacement> placements = this->placements(screens[i], i == 0);
        if (placements.empty())
            continue;
        m_pages.push_back(std::make_unique<LockScreenPage>(screens[i], m_store, std::move(placements),
            LockScreenPage::Services { m_services.platform.windows, m_services.platform.pointer,
                m_services.spaces, m_services.bridge, m_services.runtimeFolder, m_services.pictures }));
    }
}

void LockScreenLayer::hide()
{
    for (auto& page : m_pages)
        page->close();
    m_pages.clear();
    m_shownIDs.clear();
}

void LockScreenLayer::sync()
{
    if (!isShowing())
        return;
    // The order counts as well as the ids, so reordered copies also rebuild the pages.
    if (lockScreenIDs() != m_shownIDs) {
        show();
        return;
    }
    std::vector<DesktopScreen> screens = m_services.platform.screens.current();
    for (auto& page : m_pages) {
        for (std::size_t i = 0; i < screens.size(); ++i) {
            // Pages are matched by display key, as positions in the list may have shifted since
            // they were made. A page whose screen is no longer listed keeps its last placements.
            if (screens[i].key == page->displayID()) {
                page->update(placements(screens[i], i == 0));
                break;
            }
        }
    }
}

void LockScreenLayer::updateMouse()
{
    for (auto& page : m_pages)
        page->updateMouse();
}

std::vector<std::string> LockScreenLayer::lockScreenIDs() const
{
    std::vector<std::string> ids;
    for (const WidgetCopy& copy : m_store.lockScreenCopies())
        ids.push_back(copy.id);
    return ids;
}

std::vector<WidgetPlacement> LockScreenLayer::placements(const DesktopScreen& screen, bool isMain) const
{
    std::vector<WidgetPlacement> placements;
    for (WidgetCopy& copy : m_store.lockScreenCopies()) {
        WidgetPrefs prefs = m_store.prefs(copy.id);
        bool admitted = false;
        switch (prefs.screen.kind()) {
        case ScreenChoice::Kind::All:
            admitted = true;
            break;
        case ScreenChoice::Kind::Main:
            admitted = isMain;
            break;
        case ScreenChoice::Kind::Display:
            // A choice of one display without a key admits the copy nowhere.
            admitted = prefs.screen.displayKey() && *prefs.screen.displayKey() == screen.key;
            break;
        }
        if (!admitted)
            continue;
        // The copy is moved out here, so its id has to be read before this, as the prefs lookup
        // does.
        WidgetPlacement placement = storedPlacement(m_store, std::move(copy));
        placement.scaleY = std::nullopt;
        // The lock-screen offset for this display wins over the desktop one; with neither, the
        // offset from storedPlacement() stays.
        if (auto offset = prefs.lockOffsets.find(screen.key); offset != prefs.lockOffsets.end())
            placement.offset = offset->second;
        else if (auto desktop = prefs.offsets.find(screen.key); desktop != prefs.offsets.end())
            placement.offset = desktop->second;
        placements.push_back(std::move(placement));
    }
    return placements;
}

} // namespace zembrio
