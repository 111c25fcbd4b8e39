// The widget pages' web contexts, and the scheme task that hands one WebKit request to a page's handler.
#include "Platform/Linux/WebKitPageContext.h"

#include <cstdlib>
#include <libsoup/soup.h>

#ifndef ZEMBRIO_WEB_EXTENSION_FOLDER
#error "ZEMBRIO_WEB_EXTENSION_FOLDER must name the folder the web-process extension is built or installed in"
#endif

namespace zembrio {

namespace {

// Answers one request at most once. It holds its own reference on the request, so a handler may
// keep the task and respond after answerRequest has returned.
class WebKitSchemeTask final : public SchemeTask {
public:
    explicit WebKitSchemeTask(WebKitURISchemeRequest* request)
        : m_request(GObjectPtr<WebKitURISchemeRequest>::retain(request))
        , m_url(webkit_uri_scheme_request_get_uri(request))
    {
    }

    const std::string& url() const override { return m_url; }

    void respond(SchemeResponse answer) override
    {
        // A second answer is dropped, since the request has already been finished. The flag is a
        // plain bool, so calls must not race on several threads.
        if (m_answered)
            return;
        m_answered = true;
        // g_bytes_new copies the body, so the stream stays valid once answer is destroyed on
        // return.
        GUniquePtr<GBytes> bytes(g_bytes_new(answer.body.data(), answer.body.size()));
        auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
        auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
            webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
        webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
        webkit_uri_scheme_response_set_content_type(response.get(), answer.contentType.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", answer.contentType.c_str());
        soup_message_headers_append(headers, "Cache-Control", answer.cacheControl.c_str());
        webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes the headers
        webkit_uri_scheme_request_finish_with_response(m_request.get(), response.get());
    }

private:
    GObjectPtr<WebKitURISchemeRequest> m_request;
    std::string m_url;
    bool m_answered { false };
};

} // namespace

WebKitPageContext::WebKitPageContext(const Folders& folders)
    : m_routes(std::make_shared<Routes>())
{
    auto dataManager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", folders.data.c_str(), "base-cache-directory", folders.cache.c_str(), nullptr));
    // The context keeps its own reference on the data manager, so the local one can go when the
    // constructor ends.
    m_context = GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(dataManager.get()));
    prepare(folders.webExtension);
}

WebKitPageContext::WebKitPageContext(const Ephemeral& ephemeral)
    : m_routes(std::make_shared<Routes>())
{
    // An ephemeral context writes no website data to disk, so only the extension folder is needed.
    m_context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
    prepare(ephemeral.webExtension);
}

// Both constructors call this last, because it needs m_context and m_routes set. It must run
// before any page loads: a web process already started would miss the extension folder.
void WebKitPageContext::prepare(const std::filesystem::path& webExtension)
{
    webkit_web_context_set_web_extensions_directory(m_context.get(), webExtension.c_str());

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);

    // The callback holds the routes through a shared pointer of its own, freed with the context.
    auto callbackRoutes = std::make_unique<std::shared_ptr<Routes>>(m_routes);
    // release() hands the heap-held shared pointer to WebKit, which gives it back to
    // releaseRoutes. The callback never touches this object, so a context that outlives it still
    // finds a valid table.
    webkit_web_context_register_uri_scheme(
        m_context.get(), scheme, answerRequest, callbackRoutes.release(), releaseRoutes);
}

WebKitPageContext::~WebKitPageContext() = default;

std::filesystem::path WebKitPageContext::defaultWebExtensionFolder()
{
    // An unset or empty variable falls through to the folder fixed at build time.
    if (const char* folder = std::getenv("ZEMBRIO_WEB_EXTENSION_FOLDER"); folder && *folder)
        return folder;
    return ZEMBRIO_WEB_EXTENSION_FOLDER;
}

void WebKitPageContext::addPage(WebKitWebView* view, SchemeHandler handler)
{
    // Adding the same view again replaces its handler. Add a page before its first load, or its
    // requests get the 404 in answerRequest.
    m_routes->handlers[view] = std::move(handler);
}

void WebKitPageContext::removePage(WebKitWebView* view)
{
    m_routes->handlers.erase(view);
}

void WebKitPageContext::releaseRoutes(gpointer data)
{
    // Deletes this one shared pointer; the table itself goes only with its last owner.
    std::unique_ptr<std::shared_ptr<Routes>> owned(static_cast<std::shared_ptr<Routes>*>(data));
}

void WebKitPageContext::answerRequest(WebKitURISchemeRequest* request, gpointer data)
{
    Routes& routes = **static_cast<std::shared_ptr<Routes>*>(data);
    auto task = std::make_shared<WebKitSchemeTask>(request);
    auto found = routes.handlers.find(webkit_uri_scheme_request_get_web_view(request));
    if (found == routes.handlers.end() || !found->second) {
        // A view that was never added, was removed, or has an empty handler still gets an answer,
        // so its load does not hang.
        task->respond({ 404, "text/plain", "no-store", {} });
        return;
    }
    // A copy, so that a handler which removes its own page while answering stays alive until it returns.
    SchemeHandler handler = found->second;
    handler(std::move(task));
}

} // namespace zembrio
