// The page of a menu-bar widget's popover: the runtime page in a popover window, showing one copy, measuring
// it and asking for the popover size that keeps a 10-point margin around it, with the widget's top-left
// corner kept at 10, 10. The widget's data sources run only while the popover is shown. Widgets cannot be
// dragged. Main thread only.
#pragma once

#include "Bridge/BridgeHandler.h"
#include "Bridge/BridgeMessage.h"
#include "Bridge/WidgetSchemeHandler.h"
#include "Desktop/DesktopSurfaceServices.h"
#include "Desktop/WidgetPageDelegate.h"
#include "Desktop/WidgetPlacement.h"
#include "Platform/PageCalls.h"
#include "Platform/PopoverWindow.h"
#include "Support/Signal.h"
#include "Support/WeakHandle.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zembrio {

class WidgetStore;

// A popover's width and height in points.
struct PanelSize {
    double width { 0 };
    double height { 0 };
    bool operator==(const PanelSize&) const = default;
};

class WidgetPanel {
public:
    // What the panel borrows; everything outlives it.
    struct Services {
        PopoverWindows& popovers;
        BridgeServices bridge;
        std::filesystem::path runtimeFolder;
        SchemePictures pictures;
        // Made once the window is there; none shows no live web pages.
        std::function<std::unique_ptr<WebWidgetLayer>(DesktopWindow&)> makeWebPages;
    };

    // The size before the first measurement, the margin kept around the widget and the largest size.
    static constexpr PanelSize initialSize { 320, 200 };
    static constexpr double margin = 10;
    static constexpr PanelSize maximumSize { 1000, 800 };

    // Makes the hidden popover and starts loading the runtime page.
    WidgetPanel(WidgetStore&, Services);
    ~WidgetPanel();
    WidgetPanel(const WidgetPanel&) = delete;
    WidgetPanel& operator=(const WidgetPanel&) = delete;

    // Shows this copy; an equal placement sends nothing.
    void setPlacement(const WidgetPlacement&);
    // The popover was shown or hidden.
    void setVisible(bool);
    bool isVisible() const { return m_visible; }
    bool isReady() const { return m_calls.isReady(); }
    PanelSize contentSize() const { return m_contentSize; }
    WidgetOffset offset() const { return m_offset; }
    const std::optional<WidgetPlacement>& placement() const { return m_placement; }
    PopoverWindow& window() { return *m_window; }
    // Takes the page down before the item drops it.
    void close();

    // The size the panel wants changed.
    Signal<PanelSize> contentSizeChanged;

    // The measuring script's text: left, top, width and height of the copy's element, or null.
    static const char* measuringScript();
    // What a measured rectangle asks for: the whole-point move that puts its top-left corner at the margin,
    // and the size with the margins, capped at maximumSize.
    static WidgetOffset correction(const ScreenRect& measured);
    static PanelSize wantedSize(const ScreenRect& measured);

private:
    using PageDelegate = WidgetPageDelegate<WidgetPanel>;
    friend PageDelegate;
    std::optional<std::string> widgetNameOf(const std::string& copyID) const;
    std::vector<std::string> shownCopies() const;

    void receive(PageMessage);
    void bridge(const BridgeMessage&);
    void ready();
    void pushWidget();
    void fit();
    void measured(const Json&);
    void resized(const BridgeMessage::Resized&);
    void call(const std::string& script, const Json& arguments);
    void processEnded();
    void setSubscriptions(const SystemHub::Subscriptions&);

    WidgetStore& m_store;
    SystemHub& m_hub;
    std::shared_ptr<PageDelegate> m_delegate;
    BridgeHandler m_bridge;
    std::unique_ptr<PopoverWindow> m_window;
    // Its views lie in the window, so it goes first.
    std::unique_ptr<WebWidgetLayer> m_webPages;
    PageCalls m_calls;
    std::optional<WidgetPlacement> m_placement;
    PanelSize m_contentSize { initialSize };
    WidgetOffset m_offset;
    // The pushes made, by which a measurement older than the latest push is known.
    std::uint64_t m_pushes { 0 };
    bool m_visible { false };
    bool m_closed { false };
    SystemHub::Subscriptions m_requestedSources;
    WeakHandleFactory<WidgetPanel> m_weakFactory { *this };
};

} // namespace zembrio
