// Preview pages on Linux: each a widget page of the preview size in a GtkOffscreenWindow, all in one
// ephemeral web context made on the first page, from which nothing is loaded over the network.
#pragma once

#include "Platform/Linux/WebKitPageContext.h"
#include "Platform/PreviewPage.h"

#include <filesystem>
#include <memory>

namespace zembrio {

// Needs GTK initialised on an X display. Main thread only. Pages may outlive the factory: each keeps the
// context it was made in. A page's web process is ended with the page, so that a widget stuck in its script
// does not keep it running.
//
// Storage: an ephemeral context keeps its website data in memory only, but shares it among its pages. So a
// page made while no other preview page lives has the context's data cleared before its first load, and a
// preview never finds what an earlier one stored. Pages that live at the same time share their storage, as
// the private windows of a browser do.
//
// Offline rule: every page of the context has a WebKit content filter in its user content manager before
// anything loads in it. The filter blocks every address but those of the schemes "zembrio", "data", "blob"
// and "about", which covers everything WebKit loads for a page: documents of every frame, images, style
// sheets and their imports, fonts, scripts, fetch, XMLHttpRequest, EventSource, WebSocket, beacons and
// prefetches. It is compiled once, into a temporary folder of the factory's, while the first page waits; a
// load asked for meanwhile starts when it is ready. Should it fail to compile, no page of the factory loads
// anything at all, rather than a page loading unprotected.
//
// Appearance: WebKitGTK takes prefers-color-scheme from the default screen's GtkSettings for every view of
// the process (a view on a screen of another display connection follows the default one all the same), and
// a GtkOffscreenWindow always lives on the default screen. So a preview is drawn in the app's appearance
// whatever appearance it asks for; there is no per-view way to change it without changing the app's other
// windows.
class WebKitPreviewPages final : public PreviewPages {
public:
    explicit WebKitPreviewPages(
        std::filesystem::path webExtension = WebKitPageContext::defaultWebExtensionFolder());
    ~WebKitPreviewPages() override;
    WebKitPreviewPages(const WebKitPreviewPages&) = delete;
    WebKitPreviewPages& operator=(const WebKitPreviewPages&) = delete;

    std::unique_ptr<PreviewPage> make(PreviewAppearance, PreviewPage::Handlers) override;

    struct Context;

private:
    std::filesystem::path m_webExtension;
    std::shared_ptr<Context> m_context; // none until the first page
};

} // namespace zembrio
