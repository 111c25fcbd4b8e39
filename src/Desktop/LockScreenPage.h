// One screen's lock-screen widgets: a transparent window covering the screen above everything, held above
// the lock screen by a lock-screen Space where there is one, with a widget page showing the lock-screen
// copies of that screen. Clicks pass through except over the widgets, which can be dragged; their places are
// kept per display in the copies' lock-screen offsets. Anyone at the locked computer could use the page, so
// it runs no commands, opens no addresses, performs no source actions and shows no context menu. Main
// thread only.
#pragma once

#include "Bridge/BridgeHandler.h"
#include "Bridge/BridgeMessage.h"
#include "Bridge/WidgetSchemeHandler.h"
#include "Desktop/WidgetPageDelegate.h"
#include "Desktop/WidgetPlacement.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/LockScreenSpace.h"
#include "Platform/PageCalls.h"
#include "Support/WeakHandle.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

class WidgetStore;

class LockScreenPage {
public:
    // What a page borrows; everything outlives it.
    struct Services {
        DesktopWindows& windows;
        PointerMonitor& pointer;
        LockScreenSpaces& spaces;
        BridgeServices bridge;
        std::filesystem::path runtimeFolder;
        SchemePictures pictures;
    };

    // Makes the window over the whole screen, takes it into a Space and starts loading the runtime page; the
    // placements are pushed once it is ready.
    LockScreenPage(const DesktopScreen&, WidgetStore&, std::vector<WidgetPlacement>, Services);
    ~LockScreenPage();
    LockScreenPage(const LockScreenPage&) = delete;
    LockScreenPage& operator=(const LockScreenPage&) = delete;

    const std::string& displayID() const { return m_displayID; }
    bool isReady() const { return m_calls.isReady(); }
    bool hasSpace() const { return m_space != nullptr; }
    const std::vector<WidgetPlacement>& placements() const { return m_placements; }
    DesktopWindow& window() { return *m_window; }

    // Keeps and pushes the placements when they differ.
    void update(std::vector<WidgetPlacement>);
    // The window takes clicks over the widgets the page reported last; nothing changes while a button is
    // held (a drag).
    void updateMouse();
    // The hub forgets the page, the Space goes and the window closes.
    void close();
    // The copies named to the sources: none, so that a locked screen reads no private part of a reading.
    std::vector<std::string> shownCopies() const;

private:
    using PageDelegate = WidgetPageDelegate<LockScreenPage>;
    friend PageDelegate;
    std::optional<std::string> widgetNameOf(const std::string& copyID) const;

    void receive(PageMessage);
    void bridge(const BridgeMessage&);
    void ready();
    void pushWidgets();
    void moved(const BridgeMessage::Moved&);
    void call(const std::string& script, const Json& arguments);

    std::string m_displayID;
    WidgetStore& m_store;
    PointerMonitor& m_pointer;
    SystemHub& m_hub;
    std::shared_ptr<PageDelegate> m_delegate;
    BridgeHandler m_bridge;
    std::unique_ptr<DesktopWindow> m_window;
    PageCalls m_calls;
    std::unique_ptr<LockScreenSpace> m_space;
    std::vector<WidgetPlacement> m_placements;
    std::vector<ScreenRect> m_rects;
    std::optional<std::vector<ScreenRect>> m_inputRegion; // none until first set
    bool m_closed { false };
    WeakHandleFactory<LockScreenPage> m_weakFactory { *this };
};

} // namespace zembrio
