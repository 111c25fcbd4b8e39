// An offscreen widget page for previews: a web view of the preview renderer's own size in a window that is
// never shown on screen and never throttled, in a web context of its own whose data is thrown away with it
// and from which nothing is loaded over the network.
#pragma once

#include "Platform/PageNavigation.h"
#include "Platform/SchemeTask.h"
#include "Platform/WebPage.h"

#include <functional>
#include <memory>

namespace zembrio {

// The look a preview is drawn in: the app's own, or light or dark whatever the app's is.
enum class PreviewAppearance { App, Light, Dark };

// Main thread only.
class PreviewPage {
public:
    // The view's size, in points.
    static constexpr double width = 900;
    static constexpr double height = 700;

    // What the page sends back; each is called on the main thread, never after the page is destroyed.
    struct Handlers {
        PageMessageHandler receive;
        SchemeHandler answer;
        NavigationDecider decide;
        // The page's web process ended; the page shows nothing until it is loaded again.
        std::function<void()> processEnded;
    };

    virtual ~PreviewPage() = default;

    // Loading, calls, deliveries and snapshots.
    virtual WebPage& page() = 0;
    // Puts the page's window in, off screen and below every other window, so that the page draws; takes it
    // out again.
    virtual void orderIn() = 0;
    virtual void orderOut() = 0;
    // From now on the page's messages reach nobody: each is answered with nothing. The page stays loaded.
    virtual void removeMessageHandler() = 0;
};

class PreviewPages {
public:
    virtual ~PreviewPages() = default;
    // A new page with nothing loaded.
    virtual std::unique_ptr<PreviewPage> make(PreviewAppearance, PreviewPage::Handlers) = 0;
};

} // namespace zembrio
