// The notch island's one widget page: the runtime page in a view inside the island's shelf, with its bridge.
// The island gives each copy a frame in the canvas; the page draws every widget with the theme "notch",
// measures it, scales it to fit its frame (less 10 points on every side) and centres it there, and lets the
// widgets' data sources run only while the island is open. Widgets cannot be dragged. Main thread only.
#pragma once

#include "Bridge/BridgeHandler.h"
#include "Bridge/BridgeMessage.h"
#include "Bridge/WidgetSchemeHandler.h"
#include "Desktop/DesktopSurfaceServices.h"
#include "Desktop/NotchGeometry.h"
#include "Desktop/WidgetPageDelegate.h"
#include "Desktop/WidgetPlacement.h"
#include "Platform/NotchIsland.h"
#include "Platform/PageCalls.h"
#include "Support/Signal.h"
#include "Support/WeakHandle.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

class WidgetStore;

class NotchPage {
public:
    // What the page borrows; everything outlives it.
    struct Services {
        BridgeServices bridge;
        std::filesystem::path runtimeFolder;
        SchemePictures pictures;
        // Made once the view is there; none shows no live web pages.
        std::function<std::unique_ptr<WebWidgetLayer>(DesktopWindow&)> makeWebPages;
    };

    // One copy as the island hands it.
    struct Entry {
        WidgetPlacement placement;
        ScreenRect frame; // canvas coordinates
    };

    // The most fit-and-centre steps one copy takes until its frame or placement changes: a widget that moves
    // itself whenever it is moved cannot keep the page busy.
    static constexpr int correctionLimit = 8;
    // The margin each fitted widget keeps inside its frame, on every side.
    static constexpr double margin = 10;

    // Makes the view in the island's shelf and starts loading the runtime page.
    NotchPage(NotchIsland&, WidgetStore&, Services);
    ~NotchPage();
    NotchPage(const NotchPage&) = delete;
    NotchPage& operator=(const NotchPage&) = delete;

    // Shows these copies in this order; sends nothing when nothing changed.
    void setWidgets(std::vector<Entry>);
    // The island opened or closed.
    void setVisible(bool);
    bool isVisible() const { return m_visible; }
    bool isReady() const { return m_calls.isReady(); }
    // The copy's own layout size, once measured.
    std::optional<NotchExtent> naturalSize(const std::string& copyID) const;
    // The scale and offset the copy is drawn with, for tests and the island's pictures.
    std::optional<double> fitScale(const std::string& copyID) const;
    std::optional<WidgetOffset> offset(const std::string& copyID) const;
    DesktopWindow& view() { return *m_view; }
    // Takes the page down before the island drops it.
    void close();

    // The natural size of a copy first became known.
    Signal<const std::string&> naturalSizeKnown;

    // The scale that fits the natural size into the frame less the margins: at most 2, at least 0.2, in
    // hundredths; 1 for a size with no area.
    static double fitScale(NotchExtent natural, NotchExtent frame);
    // The whole-point correction that centres the rendered rectangle in the frame; none within half a point.
    static WidgetOffset centring(const ScreenRect& rendered, const ScreenRect& frame);
    // The measuring script's text: six numbers for the copy's element (rendered rectangle, layout size), or
    // null.
    static const char* measuringScript();

private:
    using PageDelegate = WidgetPageDelegate<NotchPage>;
    friend PageDelegate;
    // The name of a copy this page shows; none for any other.
    std::optional<std::string> widgetNameOf(const std::string& copyID) const;
    std::vector<std::string> shownCopies() const;
    struct Slot {
        WidgetPlacement placement;
        ScreenRect frame;
        WidgetOffset offset;
        double fitScale { 1 };
        bool resizable { false };
        std::optional<NotchExtent> natural;
        int corrections { 0 };
    };

    void receive(PageMessage);
    void bridge(const BridgeMessage&);
    void ready();
    void push();
    void fit(const std::string& copyID);
    void fitAll();
    void measured(const std::string& copyID, const Json&);
    void resized(const BridgeMessage::Resized&);
    void status(const BridgeMessage::Status&);
    void call(const std::string& script, const Json& arguments);
    void processEnded();
    void setSubscriptions(const SystemHub::Subscriptions&);

    WidgetStore& m_store;
    SystemHub& m_hub;
    std::shared_ptr<PageDelegate> m_delegate;
    BridgeHandler m_bridge;
    std::unique_ptr<DesktopWindow> m_view;
    // Its views lie in the island, so it goes first.
    std::unique_ptr<WebWidgetLayer> m_webPages;
    PageCalls m_calls;
    bool m_visible { false };
    bool m_closed { false };
    SystemHub::Subscriptions m_requestedSources;
    std::map<std::string, Slot> m_slots;
    std::vector<std::string> m_order;
    WeakHandleFactory<NotchPage> m_weakFactory { *this };
};

} // namespace zembrio
