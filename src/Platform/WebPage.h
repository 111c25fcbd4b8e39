// A web view showing a widget page, as its owner drives it: loading, calls into the page, and the messages
// and requests the page sends back (given to the implementation when it is made).
#pragma once

#include "Platform/PageMessage.h"
#include "Platform/ScreenGeometry.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <functional>
#include <optional>
#include <string>

namespace zembrio {

// Every message the page posts, with the frame that posted it. Main thread only.
using PageMessageHandler = std::function<void(PageMessage)>;

// Whether the page's web process still answers, as far as its last check or the engine's own can tell.
enum class PageResponsiveness { Responsive, Unresponsive };
using PageResponsivenessHandler = std::function<void(PageResponsiveness)>;

// A picture of part of a page: PNG bytes and the picture's size in pixels (points times the screen's scale).
struct PagePicture {
    std::string png;
    int width { 0 };
    int height { 0 };
};

class WebPage {
public:
    // The body's result as JSON (null when it returns nothing), or the failure's description: a throw, a
    // missing function, a web-process failure.
    using CallCompletion = std::function<void(Result<Json>)>;

    virtual ~WebPage() = default;

    virtual void load(const std::string& url) = 0;

    // Runs the script text as the body of an asynchronous function in the main frame and the page's own
    // script world. Each key of the argument object (an object whose keys are script names) is a local name
    // of that body holding the key's value, so "window.zembrio.setPaused(paused)" with {"paused": true}
    // passes true. The completion, when given, runs once on the main thread, and never after the page is
    // destroyed.
    virtual void callAsyncFunction(const std::string& script, const Json& arguments, CallCompletion) = 0;

    // Nothing when the page took a delivery, or the description of its refusal or failure.
    using DeliveryCompletion = std::function<void(Status)>;
    // Calls the function at the dotted path of plain names under the page's window, within its "zembrio"
    // namespace ("zembrio.system.receiveAll"), in the main frame and the page's own script world, with the
    // argument as its one parameter and without a receiver. Nothing is compiled, so this is the cheap way to
    // hand a page data often. Deliveries and calls reach the page in the order they were made. A delivery
    // is refused when the path is not such a path, names no function, the argument's text exceeds a few
    // megabytes, or the page is not one of the app's. The completion, when given, runs once on the main
    // thread, and never after the page is destroyed; without one nothing comes back.
    virtual void deliver(const std::string& functionPath, const Json& argument, DeliveryCompletion = {}) = 0;

    // The picture of a rectangle of the page as it is drawn now (view points, origin at the top left; the
    // part outside the view is left out), with a transparent background where the page draws none. None when
    // the rectangle holds nothing of the view or the engine gives no picture. The completion runs once on the
    // main thread, and never after the page is destroyed.
    using SnapshotCompletion = std::function<void(std::optional<PagePicture>)>;
    virtual void snapshot(const ScreenRect&, SnapshotCompletion) = 0;

    // Checks whether the web process still answers: a check still unanswered at the next one makes the page
    // unresponsive until it is answered. Changes are reported to the responsiveness handler given at
    // construction, as are the engine's own findings.
    virtual void checkResponsiveness() = 0;
    // Ends the page's web process at once (a hung page never ends by itself); the page's process-ended
    // handler follows, and the page shows nothing until it is loaded again.
    virtual void terminateProcess() = 0;
};

} // namespace zembrio
