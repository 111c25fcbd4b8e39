// The parts of the desktop that other surfaces provide: the floating, menu-bar, lock-screen and notch
// surfaces, the clearer that pushes windows aside during a drag, the widget context menu, the settings
// panel, and per window the glass backdrops and the live web pages. Each base class does nothing (the
// clearer made without services neither), so a surface that is not built yet is simply absent.
#pragma once

#include "Bridge/GlassItem.h"
#include "Bridge/WebViewItem.h"
#include "Desktop/DesktopClearer.h"
#include "Platform/DesktopWindow.h"
#include "Platform/ScreenGeometry.h"
#include "Platform/StatusItem.h"
#include "Widgets/WidgetCopies.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

class WidgetStore;

// One of the other widget surfaces the desktop layer keeps in step. Main thread only.
class DesktopSurface {
public:
    virtual ~DesktopSurface() = default;
    virtual void start() { }
    // Re-reads the store's placements.
    virtual void sync() { }
    virtual void setPaused(bool) { }
    // The pointer moved (or a button was released).
    virtual void updateMouse() { }
    // Folds the surface away (the notch island).
    virtual void collapse(bool /* animated */) { }
};

// A context menu that has been built for one copy.
class PopupMenu {
public:
    virtual ~PopupMenu() = default;
    // The menu's rows, to which the asking surface may still add its own before the menu pops up.
    virtual StatusMenu& rows() = 0;
    virtual void popUp(ScreenPoint) = 0;
};

// The widget context menu of the desktop and floating pages. Everything it offers acts on the store, but for
// what depends on the asking surface: those actions the surface hands in.
class WidgetMenu {
public:
    struct Actions {
        // Renders the copy again in the asking page.
        std::function<void()> refresh;
        // Shows the settings window on its widgets tab.
        std::function<void()> openSettings;
        // Shows the copy's settings panel next to the pointer.
        std::function<void()> editSettings;
        // The surface's own reset of the copy's position; without one, the menu removes the copy's offset on
        // the asking display from the store. The floating pages give none.
        std::function<void()> resetPosition;
    };
    virtual ~WidgetMenu() = default;
    // The menu for the copy on the display; none when there is nothing to offer.
    virtual std::shared_ptr<PopupMenu> make(
        const WidgetCopy&, const std::string& /* displayID */, WidgetStore&, Actions)
    {
        return nullptr;
    }
};

// The one panel that edits a copy's settings.
class WidgetSettingsPanel {
public:
    virtual ~WidgetSettingsPanel() = default;
    virtual void show(const WidgetCopy&, WidgetStore&, ScreenPoint /* near */) { }
};

// The glass backdrops behind one desktop window's cards. They are drawn by that window behind its page, so
// they share its frame, level and opacity and never take input.
class GlassLayer {
public:
    virtual ~GlassLayer() = default;
    // Shows exactly these items; none for an empty list.
    virtual void update(const std::vector<GlassItem>&) { }
    // Removes every backdrop for good.
    virtual void close() { }
};

// The live web pages that widgets show inside one desktop window.
class WebWidgetLayer {
public:
    using MenuProvider = std::function<std::shared_ptr<PopupMenu>(const std::string& copyID)>;
    virtual ~WebWidgetLayer() = default;
    virtual void update(const std::vector<WebViewItem>&) { }
    // Reloads the pages of the given copies; all of them when none.
    virtual void reload(const std::optional<std::vector<std::string>>&) { }
    // The frames of the pages shown, in window coordinates.
    virtual std::vector<ScreenRect> frames() const { return {}; }
    // The pointer, in window coordinates, near one of the pages.
    virtual void pointerMoved(ScreenPoint) { }
    // Fades the pages of the copy while the pointer is over it and clicks pass through it; none: no page.
    virtual void setFaded(const std::optional<std::string>& /* copyID */) { }
    virtual void setMenuProvider(MenuProvider) { }
};

// Everything above, as the app provides it; each missing piece is a do-nothing one.
struct DesktopSurfaceServices {
    std::unique_ptr<DesktopSurface> menuBar;
    std::unique_ptr<DesktopSurface> lockScreen;
    std::unique_ptr<DesktopSurface> floating;
    std::unique_ptr<DesktopSurface> notch;
    std::unique_ptr<DesktopClearer> clearer;
    // Shared with the floating surface, which offers the same menu and panel.
    std::shared_ptr<WidgetMenu> menu;
    std::shared_ptr<WidgetSettingsPanel> settingsPanel;
    // The glass backdrops drawn in one desktop window, made once the window is there.
    std::function<std::unique_ptr<GlassLayer>(DesktopWindow&)> makeGlass;
    // The live web pages over one desktop window's widget page.
    std::function<std::unique_ptr<WebWidgetLayer>(DesktopWindow&)> makeWebPages;

    // Fills every missing piece with its do-nothing form.
    void fillMissing();
};

} // namespace zembrio
