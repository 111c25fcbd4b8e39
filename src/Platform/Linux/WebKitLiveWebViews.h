// Live web pages inside widgets in WebKit2GTK: their persistent web context, their views laid over a desktop
// window's widget page in the window's own container, and the covers that stand in for paused pages.
#pragma once

#include "Platform/LiveWebView.h"
#include "Support/GLibPtr.h"

#include <filesystem>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace zembrio {

// The one web context of every live web page. Cookies, logins and caches stay across launches, apart from
// the widget pages' own; the context loads no web-process extension of ours and knows nothing of our scheme,
// so a live page never reaches the bridge or the app's files. Main thread only.
class WebKitLivePageContext {
public:
    // A fixed name for the store's folder, so that every launch finds the same data.
    static constexpr const char* storeIdentifier = "6E1C2A7B-3B0F-4F4F-9A5E-2D6B9C1A7E01";

    struct Folders {
        std::filesystem::path data; // the store's folder is made inside it
        std::filesystem::path cache;
    };
    explicit WebKitLivePageContext(const Folders&);

    WebKitWebContext* context() const { return m_context.get(); }

private:
    GObjectPtr<WebKitWebContext> m_context;
};

// The live web pages of one window, put in its container above what it holds already.
class WebKitLiveWebViews final : public LiveWebViews {
public:
    // The container must outlive the views.
    WebKitLiveWebViews(WebKitLivePageContext&, GtkFixed* container);
    std::unique_ptr<LiveWebView> make(LiveWebView::Handlers) override;

private:
    WebKitLivePageContext& m_context;
    GtkFixed* m_container;
};

// A paused page's picture frosted: a blur close to a Gaussian one of the radius (three box-blur passes each
// way, the edge pixels extended), darkened a little and its colours strengthened a little. None for a
// surface that is not an image or is empty.
GUniquePtr<cairo_surface_t> frostedPicture(cairo_surface_t*, double sigma = 10);

} // namespace zembrio
