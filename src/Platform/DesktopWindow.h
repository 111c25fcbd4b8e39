// A transparent window that shows one widget page: at the bottom of the window stack, or floating above every
// normal window; on every workspace, never in the taskbar or pager, never focused, taking clicks only inside
// its input region.
#pragma once

#include "Platform/LiveWebView.h"
#include "Platform/PageNavigation.h"
#include "Platform/SchemeTask.h"
#include "Platform/ScreenGeometry.h"
#include "Platform/WebPage.h"
#include "UI/ColorHex.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zembrio {

enum class DesktopWindowLevel {
    Desktop, // below every other desktop window (the desktop icons)
    Interactive, // above the other desktop windows, still below normal windows
    // Above every normal window (the floating widgets' panels). A window is made at this level or not at all:
    // the window manager reads its kind only before it is shown.
    Floating,
    // Above everything, the floating panels included, covering a whole screen (the lock-screen widgets);
    // like a floating window, made at this level or not at all.
    LockScreen,
};

// Whether a change of a window's look is shown over a short time or at once.
enum class Animated { No, Yes };

// A translucent panel that a desktop window draws behind its page, under one of the page's glass cards: a
// rounded rectangle (window coordinates) filled with the base colour, the tint laid over it, and a 1-pixel
// border just inside its edge. Colours with alpha 0 are left out.
struct BackdropPanel {
    ScreenRect frame;
    double radius { 0 };
    RGBColor base;
    RGBColor tint { 0, 0, 0, 0 };
    RGBColor border { 0, 0, 0, 0 };

    bool operator==(const BackdropPanel&) const = default;
};

// Main thread only.
class DesktopWindow {
public:
    // What the window's page sends back; each is called on the main thread, and never after the window is
    // closed or destroyed.
    struct Handlers {
        PageMessageHandler receive;
        SchemeHandler answer;
        NavigationDecider decide;
        std::function<void(const std::string& url)> openExternally;
        // The page's web process ended; the page shows nothing until it is loaded again.
        std::function<void()> processEnded;
        // The page's web process stopped answering, or answers again.
        PageResponsivenessHandler responsivenessChanged;
    };

    virtual ~DesktopWindow() = default;

    virtual WebPage& page() = 0;
    // Makes the live web pages shown over the page; none where the window cannot show them.
    virtual LiveWebViews* liveWebViews() { return nullptr; }
    // The window's number in the window system (the X window id); 0 before it is shown.
    virtual std::uint64_t windowID() const = 0;

    virtual ScreenRect frame() const = 0;
    virtual void setFrame(const ScreenRect&) = 0;
    virtual void setLevel(DesktopWindowLevel) = 0;
    // The rectangles (window coordinates, origin at the top left) in which the window takes pointer events;
    // everywhere else they reach the window below. Empty: the window takes none.
    virtual void setInputRegion(const std::vector<ScreenRect>&) = 0;
    // How far right and down from the window's top-left corner the page is drawn (window coordinates); the
    // rest of the window stays transparent and takes no part in drawing. A page costs in proportion to the
    // area it draws. Sizes beyond the window's count as the whole window.
    virtual void setDrawnSize(double width, double height) = 0;
    // The panels drawn behind the page, bottom first, in place of the earlier ones; they take no input.
    virtual void setBackdrops(const std::vector<BackdropPanel>&) = 0;
    // 0 shows nothing, 1 the page as drawn; animated over a short time when asked.
    virtual void setOpacity(double, Animated) = 0;
    // Hides the window for good; the page is no longer called.
    virtual void close() = 0;
};

class DesktopWindows {
public:
    virtual ~DesktopWindows() = default;
    // Makes and shows a window of the frame at the level (no page loaded yet). A desktop window moves between
    // the two desktop levels; a floating one stays floating.
    virtual std::unique_ptr<DesktopWindow> makeWindow(
        const ScreenRect& frame, DesktopWindowLevel, DesktopWindow::Handlers)
        = 0;
};

} // namespace zembrio
