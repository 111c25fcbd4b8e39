// The lock-screen widgets: while the screen is locked (logind's Lock and Unlock requests, the screen saver
// turning on and off), one lock-screen page per screen that has lock-screen copies, kept in step with the
// store. Nothing is shown where windows cannot be held above the lock screen, which on Linux is everywhere
// (LockScreenSpace.h). The desktop layer starts it and keeps it in step (sync, pointer). Main thread only.
#pragma once

#include "Desktop/DesktopSurfaceServices.h"
#include "Desktop/LockScreenPage.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/LockScreenSpace.h"
#include "Support/Signal.h"
#include "Support/WeakHandle.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zembrio {

// What the lock-screen layer borrows from the app; everything outlives the layer.
struct LockScreenServices {
    DesktopPlatform platform;
    LockScreenSpaces& spaces;
    BridgeServices bridge;
    std::filesystem::path runtimeFolder;
    SchemePictures pictures;
};

class LockScreenLayer final : public DesktopSurface {
public:
    LockScreenLayer(WidgetStore&, LockScreenServices);
    ~LockScreenLayer() override;
    LockScreenLayer(const LockScreenLayer&) = delete;
    LockScreenLayer& operator=(const LockScreenLayer&) = delete;

    // Follows the lock state from now on.
    void start() override;
    // While pages are shown: a changed list of lock-screen copies builds them again, else each page gets its
    // screen's placements.
    void sync() override;
    void updateMouse() override;

    bool isLocked() const { return m_locked; }
    bool isShowing() const { return !m_pages.empty(); }
    // For tests: the pages in screen order, and the copies shown at the last lock.
    const std::vector<std::unique_ptr<LockScreenPage>>& pages() const { return m_pages; }
    const std::vector<std::string>& shownIDs() const { return m_shownIDs; }

    // The lock-screen copies the screen admits, in the store's order, each at its lock-screen offset for
    // the display, else its desktop offset there.
    std::vector<WidgetPlacement> placements(const DesktopScreen&, bool isMain) const;

private:
    void sessionEvent(SessionEvent);
    void show();
    void hide();
    std::vector<std::string> lockScreenIDs() const;

    WidgetStore& m_store;
    LockScreenServices m_services;
    std::vector<std::unique_ptr<LockScreenPage>> m_pages;
    std::vector<std::string> m_shownIDs;
    bool m_locked { false };
    std::vector<Connection> m_connections;
    WeakHandleFactory<LockScreenLayer> m_weakFactory { *this };
};

} // namespace zembrio
