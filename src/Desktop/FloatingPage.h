// One screen's floating widgets: a transparent panel above every normal window holding a widget page that
// shows only the copies kept on top on that screen, its live web pages and its bridge, and the page's state
// (ready, placements, pause, widget and dock-tab rectangles, the widget under the pointer). The panel lets
// clicks pass except over dock tabs and over the widget under the pointer when that one takes clicks: a
// solid copy, or a click-through one while the command key is held. Main thread only.
#pragma once

#include "Bridge/BridgeHandler.h"
#include "Bridge/BridgeMessage.h"
#include "Bridge/WidgetSchemeHandler.h"
#include "Desktop/DesktopSurfaceServices.h"
#include "Desktop/WidgetPageDelegate.h"
#include "Desktop/WidgetPlacement.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/PageCalls.h"
#include "Support/WeakHandle.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

class WidgetStore;

class FloatingPage {
public:
    // The messages the page leaves to its layer (the context menu), after its own handling.
    using MessageHandler = std::function<void(FloatingPage&, const BridgeMessage&)>;

    // What a page borrows; everything outlives it.
    struct Services {
        DesktopWindows& windows;
        PointerMonitor& pointer;
        BridgeServices bridge;
        std::filesystem::path runtimeFolder;
        SchemePictures pictures;
        // Made once the window is there; none shows no live web pages.
        std::function<std::unique_ptr<WebWidgetLayer>(DesktopWindow&)> makeWebPages;
    };

    // Points around a widget's rectangle and a dock tab in which the pointer counts as over it.
    static constexpr double widgetMargin = 12;
    static constexpr double dockTabMargin = 6;

    // Makes the panel over the screen's widget frame and starts loading the runtime page; the placements are
    // pushed once it is ready.
    FloatingPage(const DesktopScreen&, WidgetStore&, std::vector<WidgetPlacement>, MessageHandler, Services);
    ~FloatingPage();
    FloatingPage(const FloatingPage&) = delete;
    FloatingPage& operator=(const FloatingPage&) = delete;

    const std::string& displayID() const { return m_displayID; }
    bool isReady() const { return m_calls.isReady(); }
    bool isPaused() const { return m_paused; }
    const std::vector<WidgetPlacement>& placements() const { return m_placements; }
    const std::vector<ScreenRect>& rects() const { return m_rects; }
    const std::vector<ScreenRect>& dockTabs() const { return m_dockTabs; }
    // Whether the panel takes clicks over the widget under the pointer.
    bool takesClicks() const;
    DesktopWindow& window() { return *m_window; }
    WeakHandle<FloatingPage> weakHandle() const { return m_weakFactory.handle(); }

    // Moves the panel when the frame differs; keeps and pushes the placements when they differ.
    void update(std::vector<WidgetPlacement>, const ScreenRect& frame);
    void setPaused(bool);
    // The pointer (screen coordinates) and whether the command key is held: the widget under it, its fade
    // and whether the panel takes clicks there. Nothing changes while a button is held (a drag).
    void updateMouse(ScreenPoint, bool command);
    void refresh(const std::string& copyID);
    // The page is no longer wanted: the hub forgets it, its live pages go and its panel closes.
    void close();

private:
    using PageDelegate = WidgetPageDelegate<FloatingPage>;
    friend PageDelegate;
    // The name of a copy this page shows; none for any other.
    std::optional<std::string> widgetNameOf(const std::string& copyID) const;
    std::vector<std::string> shownCopies() const;
    // Which widget the pointer was over (an index into the rectangles) and whether the command key was held,
    // as of the last evaluation; staleHover matches no rectangle, so the next evaluation counts as a change.
    struct Hover {
        std::optional<std::ptrdiff_t> index;
        bool command { false };
    };
    static constexpr std::ptrdiff_t staleHover = -1;

    void receive(PageMessage);
    void bridge(const BridgeMessage&);
    void ready();
    void pushWidgets();
    void call(const std::string& script, const Json& arguments = Json::object());
    void resized(const BridgeMessage::Resized&);
    void moved(const BridgeMessage::Moved&);
    void rectsChanged();
    void fadeAnswered(const Json&);
    void applyClickThrough();
    void processEnded();
    void setSubscriptions(const SystemHub::Subscriptions&);

    std::string m_displayID;
    WidgetStore& m_store;
    MessageHandler m_onMessage;
    PointerMonitor& m_pointer;
    SystemHub& m_hub;
    std::shared_ptr<PageDelegate> m_delegate;
    BridgeHandler m_bridge;
    std::unique_ptr<DesktopWindow> m_window;
    // Its views lie in the window, so it goes first.
    std::unique_ptr<WebWidgetLayer> m_webPages;
    PageCalls m_calls;
    std::vector<WidgetPlacement> m_placements;
    bool m_paused { false };
    bool m_closed { false };
    std::vector<ScreenRect> m_rects;
    std::vector<ScreenRect> m_dockTabs;
    Hover m_hover;
    bool m_hoverSolid { false };
    std::optional<std::vector<ScreenRect>> m_inputRegion; // none until first set
    WeakHandleFactory<FloatingPage> m_weakFactory { *this };
};

} // namespace zembrio
