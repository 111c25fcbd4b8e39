// One screen's desktop widgets: a transparent desktop window holding the screen's widget page, its glass
// backdrops and live web pages, the page's bridge, and the page's state (ready, placements, drag, pause,
// visibility, data subscriptions, hit rectangles, wallpaper tint, widgets paused for hanging the page).
// Main thread only.
#pragma once

#include "Bridge/BridgeHandler.h"
#include "Bridge/BridgeMessage.h"
#include "Bridge/WidgetSchemeHandler.h"
#include "Desktop/DesktopSurfaceServices.h"
#include "Desktop/WidgetPageDelegate.h"
#include "Desktop/WidgetPageWindow.h"
#include "Desktop/WidgetPlacement.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/MainQueue.h"
#include "Platform/PageCalls.h"
#include "Support/Signal.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zembrio {

// Whether the desktop windows are set aside (hidden) for the mood backdrop.
enum class Staged { No, Yes };

class WidgetStore;

class DesktopWindowController {
public:
    using MessageHandler = std::function<void(DesktopWindowController&, const BridgeMessage&)>;

    // What a controller borrows; everything outlives it.
    struct Services {
        MainQueue& queue;
        DesktopWindows& windows;
        WindowStack& stack;
        SessionEvents& session; // read for the low-power mode after "ready"
        BridgeServices bridge;
        std::filesystem::path runtimeFolder;
        // What the page's icon and picture addresses are answered with.
        SchemePictures pictures;
        // Made once the window is; none for no backdrops.
        std::function<std::unique_ptr<GlassLayer>(DesktopWindow&)> makeGlass;
        // Made once the window is there; none shows no live web pages.
        std::function<std::unique_ptr<WebWidgetLayer>(DesktopWindow&)> makeWebPages;
    };

    static constexpr const char* runtimeURL = WidgetPageWindow::runtimeURL;
    static constexpr double hideDelay = 1.5; // seconds fully covered before the page is told it is hidden
    static constexpr double firstCoverCheckDelay = 2;
    static constexpr double webPageMargin = 6; // points around a live web page that wake it
    // A page is checked this often (seconds); one whose check goes unanswered until the next is unresponsive.
    static constexpr double responsivenessCheckInterval = 3;
    // Points drawn beyond the widgets' reach (room for shadows), in steps of this many points.
    static constexpr double drawnMargin = 48;
    static constexpr double drawnStep = 64;
    static constexpr double hangTimeout = 5; // seconds unresponsive before the page is ended and reloaded
    // A hang that names no widget reloads the page at most this often in a minute; then it stays stopped.
    static constexpr std::size_t unnamedHangReloadLimit = 3;

    // Makes the window over the screen's widget frame and starts loading the runtime page.
    DesktopWindowController(const DesktopScreen&, WidgetStore&, MessageHandler, Services);
    ~DesktopWindowController();
    DesktopWindowController(const DesktopWindowController&) = delete;
    DesktopWindowController& operator=(const DesktopWindowController&) = delete;

    const std::string& displayID() const { return m_displayID; }
    bool isMain() const { return m_isMain; }
    void setIsMain(bool isMain) { m_isMain = isMain; }
    bool isReady() const { return m_calls.isReady(); }
    const std::vector<WidgetPlacement>& placements() const { return m_placements; }
    const std::vector<ScreenRect>& rects() const { return m_rects; }
    std::size_t loadedWidgetCount() const { return m_rects.size(); }
    bool isVisible() const { return m_visible; }
    bool isInteractive() const { return m_interactive; }
    bool isPaused() const { return m_paused; }
    bool dragEnabled() const { return m_dragEnabled; }
    // The widgets that hung the page, shown paused until their files change.
    const std::set<std::string>& stoppedWidgets() const { return m_stoppedWidgets; }
    // Whether the page hung too often without naming a widget and stays stopped until widget files change.
    bool isStopped() const { return m_pageStopped; }
    const std::optional<std::string>& wallpaperTint() const { return m_wallpaperTint; }
    DesktopWindow& window() { return *m_window; }
    // Whether the window, and so its page, has that size now (to the point).
    bool hasPageSize(const WidgetSize&) const;
    // Whether the placement list holds the copy.
    bool places(const std::string& copyID) const;

    void setMenuProvider(WebWidgetLayer::MenuProvider);

    // Keeps the list and pushes it to a ready page, only when it differs from the one kept.
    void setWidgets(std::vector<WidgetPlacement>);
    // Interactive: above the other desktop windows, taking clicks inside the widgets' rectangles only;
    // otherwise below them and taking no clicks at all.
    void setInteractive(bool);
    void setDragEnabled(bool);
    void setPaused(bool);
    void setLowPower(bool);
    void setWallpaperTint(const std::optional<std::string>&);
    // Reloads the live web pages of the copies, then asks the page to refresh them; all when none.
    void refresh(const std::optional<std::vector<std::string>>& ids);
    // Widget files changed: a non-empty set reloads those widgets in the page (and runs those that hung the
    // page again), none reloads the whole page, an empty set does nothing; ignored while the page is not
    // ready, except that a page stopped for hanging loads again.
    void reload(const std::optional<std::set<std::string>>& ids);
    void resetPosition(const std::string& copyID);
    // Asks a ready page to lay its widgets out, keeping the rectangles (screen points) free; `done` gets the
    // page's answer as a whole number, 0 when the call failed, the answer is not a number or the page is not
    // ready (then at once, without asking it).
    void arrange(const std::string& mode, const std::string& anchor, const std::vector<ScreenRect>& avoid,
        std::function<void(int)> done = {});
    // The page animates the change of places that the next placements bring.
    void animateNextLayout();
    // Hides the window while staged, shows it again otherwise.
    void setStaged(Staged, Animated);
    void updateFrame(const DesktopScreen&);
    // The pointer (screen coordinates) near a live web page wakes it.
    void webPointerMoved(ScreenPoint);
    // Pins the window to its display's desktop workspaces where that can be done; otherwise it stays on
    // every workspace.
    void bindToDesktopSpaces();
    // The screen went away: forgets the page's subscriptions and closes the windows.
    void close();

private:
    using PageDelegate = WidgetPageDelegate<DesktopWindowController>;
    friend PageDelegate;
    // The name of a copy this page shows; none for any other.
    std::optional<std::string> widgetNameOf(const std::string& copyID) const;
    std::vector<std::string> shownCopies() const;

    void receive(PageMessage);
    void bridge(const BridgeMessage&);
    void ready();
    void pushWidgets();
    void call(const std::string& script, const Json& arguments = Json::object());
    void checkCover();
    void setVisible(bool);
    void updateInputRegion();
    void updateDrawnSize();
    void sendPageSize();
    void processEnded();
    void responsivenessChanged(PageResponsiveness);
    void scheduleResponsivenessCheck();
    void pageHung();
    void loadPage();
    void setSubscriptions(const SystemHub::Subscriptions&);
    ScreenPoint windowPoint(ScreenPoint) const;

    std::string m_displayID;
    bool m_isMain { false };
    WidgetStore& m_store;
    MessageHandler m_onMessage;
    MainQueue& m_queue;
    WindowStack& m_stack;
    SessionEvents& m_session;
    SystemHub& m_hub;
    std::filesystem::path m_runtimeFolder;
    std::shared_ptr<PageDelegate> m_delegate;
    BridgeHandler m_bridge;
    std::unique_ptr<DesktopWindow> m_window;
    // Its views lie in the window, so it goes first.
    std::unique_ptr<WebWidgetLayer> m_webPages;
    PageCalls m_calls;
    std::unique_ptr<GlassLayer> m_glass; // after the window it draws into, so that it is destroyed first
    std::vector<WidgetPlacement> m_placements;
    bool m_interactive { false };
    bool m_dragEnabled { false };
    bool m_paused { false };
    bool m_visible { true };
    bool m_closed { false };
    ScheduledCall m_hideTimer;
    ScheduledCall m_firstCoverCheck;
    ScheduledCall m_responsivenessCheck;
    ScheduledCall m_hangTimer;
    std::optional<std::string> m_runningWidget; // the last widget the page said it runs, since its load
    std::set<std::string> m_stoppedWidgets;
    std::deque<double> m_unnamedHangReloads; // when, on the queue's clock
    bool m_pageStopped { false };
    Connection m_stackObserver;
    SystemHub::Subscriptions m_requestedSources;
    std::vector<ScreenRect> m_rects;
    std::vector<ScreenRect> m_dockTabs;
    // Whether the page laid its widgets out since it loaded, and whether a gesture moves or resizes one.
    bool m_layoutReported { false };
    bool m_gesture { false };
    std::optional<std::pair<double, double>> m_drawnSize;
    std::optional<std::string> m_wallpaperTint;
};

} // namespace zembrio
