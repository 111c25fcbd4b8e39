// A live web page shown inside a widget: a web view of its own laid over the widget page, in the live pages'
// persistent web context (their own data folder, a phone user agent when asked, the script world "Zembrio",
// neither our web-process extension nor our scheme), and the cover that stands in for it while it is paused.
#pragma once

#include "Platform/PageNavigation.h"
#include "Platform/ScreenGeometry.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zembrio {

// Whether a cover's picture is frosted (blurred and washed, with the hint "Paused · hover to wake").
enum class Frosted { No, Yes };

// Whether a navigation asks for a new window rather than loading in the page.
enum class NewWindow { No, Yes };

// A still picture of a paused page, just above its view, taking no clicks. Main thread only.
class LiveWebCover {
public:
    virtual ~LiveWebCover() = default; // takes the cover away at once
    virtual void setFrame(const ScreenRect&, double radius) = 0;
    virtual void setOpacity(double) = 0;
    // Frosts a sharp picture and shows a spinner in place of the hint.
    virtual void showLoading() = 0;
    // Fades the cover out over 0.2 s; the fade goes on when the object is destroyed, then the cover goes.
    virtual void fadeOut() = 0;
};

// Main thread only. No handler is called after the view is destroyed.
class LiveWebView {
public:
    struct Handlers {
        // Asked for every navigation; a navigation answered OpenExternally is handed to openExternally.
        std::function<NavigationDecision(const NavigationAction&, NewWindow)> decide;
        std::function<void(const std::string& url)> openExternally;
        std::function<void()> finishedNavigation;
        std::function<void()> processEnded;
        // A message posted to "zembrioPicker" in the script world.
        std::function<void(const Json&)> pickerMessage;
        // The user opens the page's context menu at the point of the screen: true when a menu of the app's
        // own was shown, false lets the engine's own menu open.
        std::function<bool(ScreenPoint)> contextMenu;
    };
    using CoverCompletion = std::function<void(std::unique_ptr<LiveWebCover>)>;

    virtual ~LiveWebView() = default; // takes the view away

    // Loads the address with the default cache policy.
    virtual void load(const std::string& url) = 0;
    virtual void reload() = 0;
    // The address shown now; empty before the first load.
    virtual std::string url() const = 0;

    virtual void setFrame(const ScreenRect&, double radius) = 0;
    virtual double zoom() const = 0;
    virtual void setZoom(double) = 0;
    // None: the engine's own desktop user agent.
    virtual std::optional<std::string> userAgent() const = 0;
    virtual void setUserAgent(const std::optional<std::string>&) = 0;
    // A view that does not accept clicks lets them through to the widget page below.
    virtual void setAcceptsClicks(bool) = 0;
    virtual void setHidden(bool) = 0;
    virtual void setOpacity(double) = 0;

    // Replaces the view's user scripts with this one, run at document start, in the main frame only, in the
    // script world "Zembrio"; later loads run it.
    virtual void setUserScript(const std::string& source) = 0;
    // Runs the script in the main frame, in the script world "Zembrio".
    virtual void evaluate(const std::string& script, std::function<void(Status)>) = 0;
    // Pauses every audio and video element of the page.
    virtual void pauseMedia() = 0;

    // The keyboard focus is in the view and its window is active: someone types into the page.
    virtual bool holdsFocus() const = 0;
    virtual bool isPlayingAudio() const = 0;
    // Takes the keyboard focus, for the element picker.
    virtual void takeFocus() = 0;

    // A cover from a snapshot of what the view shows, placed just above the view, or none when no snapshot
    // could be taken. The completion runs later on the main loop, never after the view is gone.
    virtual void makeCover(Frosted, CoverCompletion) = 0;
};

// Makes the live page views of one window, over its widget page.
class LiveWebViews {
public:
    virtual ~LiveWebViews() = default;
    virtual std::unique_ptr<LiveWebView> make(LiveWebView::Handlers) = 0;
};

} // namespace zembrio
