// A WebKit web context for widget pages: the app's one context, with data and cache folders of its own, or
// an ephemeral one (the previews'), which keeps everything in memory and writes nothing to disk. Either has
// the scheme "zembrio" registered on it (secure, CORS-enabled) with each request routed to the page that made
// it, and our web-process extension loaded into every web process it starts.
#pragma once

#include "Platform/SchemeTask.h"
#include "Support/GLibPtr.h"

#include <filesystem>
#include <memory>
#include <unordered_map>
#include <webkit2/webkit2.h>

namespace zembrio {

class WebKitPageContext {
public:
    struct Folders {
        std::filesystem::path data; // never the support folder
        std::filesystem::path cache;
        std::filesystem::path webExtension = defaultWebExtensionFolder();
    };

    // A context whose website data (storage, cookies, caches) lives in memory and goes with it.
    struct Ephemeral {
        std::filesystem::path webExtension = defaultWebExtensionFolder();
    };

    // Main thread only; made before any page of the context.
    explicit WebKitPageContext(const Folders&);
    explicit WebKitPageContext(const Ephemeral&);
    ~WebKitPageContext();
    WebKitPageContext(const WebKitPageContext&) = delete;
    WebKitPageContext& operator=(const WebKitPageContext&) = delete;

    WebKitWebContext* context() const { return m_context.get(); }

    // The folder holding our web-process extension: ZEMBRIO_WEB_EXTENSION_FOLDER when set, else the folder
    // the build (or the install) put it in.
    static std::filesystem::path defaultWebExtensionFolder();

    // Requests of the scheme made by the view go to the handler until the view is removed. A request from a
    // view with no handler (or from no view) is answered 404.
    void addPage(WebKitWebView*, SchemeHandler);
    void removePage(WebKitWebView*);

    static constexpr const char* scheme = "zembrio";

private:
    // Shared with the context's scheme callback, which may outlive this object while views keep the context.
    struct Routes {
        std::unordered_map<WebKitWebView*, SchemeHandler> handlers;
    };
    static void answerRequest(WebKitURISchemeRequest*, gpointer routes);
    static void releaseRoutes(gpointer routes);
    // Loads the extension and registers the scheme on the context just made.
    void prepare(const std::filesystem::path& webExtension);

    GObjectPtr<WebKitWebContext> m_context;
    std::shared_ptr<Routes> m_routes;
};

} // namespace zembrio
