// The widget page's web view: JSON-text calls, deliveries and checks through our extension, posted messages
// with their frame, navigation decisions and snapshots.
#include "Platform/Linux/WebKitPageHost.h"

#include "Platform/Linux/WebKitDesktopSurface.h"
#include "Support/GLibPtr.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace zembrio {

namespace {

// What one call into the page waits with; owned by the call until WebKit finishes it.
struct CallState {
    WebPage::CallCompletion completion;
};

// What one snapshot waits with, the same way.
struct SnapshotState {
    ScreenRect rect;
    WebPage::SnapshotCompletion completion;
};

// What one message to our extension waits with, the same way.
struct MessageState {
    WebPage::DeliveryCompletion completion;
};

// The address a navigation goes to, and whether the user activated a link for it.
std::pair<std::string, LinkActivated> readAction(WebKitNavigationAction* action)
{
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    bool linkClicked
        = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    return { uri ? uri : "", linkClicked ? LinkActivated::Yes : LinkActivated::No };
}

std::optional<std::string> schemeOf(const std::string& url)
{
    const char* scheme = g_uri_peek_scheme(url.c_str()); // interned, in lower case
    if (!scheme)
        return std::nullopt;
    return std::string(scheme);
}

} // namespace

WebKitPageHost::WebKitPageHost(WebKitPageContext& context, WebKitSettings* settings, Handlers handlers,
    const WebKitPageHost* relatedPage)
    : m_context(context)
    , m_handlers(std::move(handlers))
    , m_cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new()))
{
    auto ownSettings = settings ? GObjectPtr<WebKitSettings>::retain(settings)
                                : GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    applyWidgetPageRendering(ownSettings.get());
    if (relatedPage) {
        m_view = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,
            "settings", ownSettings.get(), "related-view", relatedPage->webView(), nullptr)));
    } else {
        m_view = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_new(
            WEBKIT_TYPE_WEB_VIEW, "settings", ownSettings.get(), "web-context", context.context(), nullptr)));
    }
    GdkRGBA transparent { 0, 0, 0, 0 };
    webkit_web_view_set_background_color(m_view.get(), &transparent);

    m_context.addPage(m_view.get(), m_handlers.answer);
    m_connections.emplace_back(m_view.get(), "user-message-received", G_CALLBACK(receiveMessage), this);
    m_connections.emplace_back(m_view.get(), "decide-policy", G_CALLBACK(decidePolicy), this);
    m_connections.emplace_back(m_view.get(), "create", G_CALLBACK(createWindow), this);
    m_connections.emplace_back(m_view.get(), "load-changed", G_CALLBACK(loadChanged), this);
    m_connections.emplace_back(m_view.get(), "load-failed", G_CALLBACK(loadFailed), this);
    m_connections.emplace_back(
        m_view.get(), "notify::is-web-process-responsive", G_CALLBACK(responsivenessNotified), this);
    m_connections.emplace_back(m_view.get(), "web-process-terminated", G_CALLBACK(processTerminated), this);
}

WebKitPageHost::~WebKitPageHost()
{
    // Calls still running finish with "cancelled" and never reach their completions.
    g_cancellable_cancel(m_cancellable.get());
    m_connections.clear();
    m_context.removePage(m_view.get());
}

void WebKitPageHost::load(const std::string& url)
{
    m_unresolvedNavigation.reset();
    webkit_web_view_load_uri(m_view.get(), url.c_str());
}

void WebKitPageHost::callAsyncFunction(
    const std::string& script, const Json& arguments, CallCompletion completion)
{
    // WebKit's asynchronous call takes no Booleans or arrays, so each argument goes over as JSON text and the
    // body parses it back under the same name before the script runs.
    std::string body;
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    if (arguments.is_object()) {
        for (const auto& [name, value] : arguments.items()) {
            g_variant_builder_add(
                &builder, "{sv}", name.c_str(), g_variant_new_string(compactJson(value).c_str()));
            body += name + " = JSON.parse(" + name + ");\n";
        }
    }
    body += script;
    GUniquePtr<GVariant> variant(g_variant_ref_sink(g_variant_builder_end(&builder)));

    auto state = std::make_unique<CallState>(CallState { std::move(completion) });
    webkit_web_view_call_async_javascript_function(m_view.get(), body.c_str(),
        static_cast<gssize>(body.size()), variant.get(), nullptr, nullptr, m_cancellable.get(), callFinished,
        state.release());
}

void WebKitPageHost::deliver(
    const std::string& functionPath, const Json& argument, DeliveryCompletion completion)
{
    std::string text = compactJson(argument);
    sendToExtension(webkit_user_message_new(
                        deliverMessageName, g_variant_new("(ss)", functionPath.c_str(), text.c_str())),
        std::move(completion));
}

void WebKitPageHost::sendToExtension(WebKitUserMessage* message, DeliveryCompletion completion)
{
    if (!completion) {
        webkit_web_view_send_message_to_page(m_view.get(), message, nullptr, nullptr, nullptr);
        return;
    }
    auto state = std::make_unique<MessageState>(MessageState { std::move(completion) });
    webkit_web_view_send_message_to_page(
        m_view.get(), message, m_cancellable.get(), messageAnswered, state.release());
}

void WebKitPageHost::messageAnswered(GObject* view, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<MessageState> state(static_cast<MessageState*>(data));
    GUniqueOutPtr<GError> error;
    auto reply = GObjectPtr<WebKitUserMessage>::adopt(
        webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return; // the page is gone
    if (error) {
        state->completion(failure(std::string(error->message)));
        return;
    }
    GVariant* parameters = webkit_user_message_get_parameters(reply.get());
    if (g_strcmp0(webkit_user_message_get_name(reply.get()), replyMessageName) != 0 || !parameters
        || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(msms)"))) {
        state->completion(failure("The page's answer is malformed."));
        return;
    }
    const char* valueText = nullptr;
    const char* errorText = nullptr;
    g_variant_get(parameters, "(m&sm&s)", &valueText, &errorText);
    state->completion(errorText ? Status(failure(std::string(errorText))) : Status());
}

void WebKitPageHost::snapshot(const ScreenRect& rect, SnapshotCompletion completion)
{
    // The engine pictures the visible view only; the rectangle is cut from that picture.
    auto state = std::make_unique<SnapshotState>(SnapshotState { rect, std::move(completion) });
    webkit_web_view_get_snapshot(m_view.get(), WEBKIT_SNAPSHOT_REGION_VISIBLE,
        WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, m_cancellable.get(), snapshotTaken, state.release());
}

void WebKitPageHost::snapshotTaken(GObject* view, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<SnapshotState> state(static_cast<SnapshotState*>(data));
    GUniqueOutPtr<GError> error;
    GUniquePtr<cairo_surface_t> picture(
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return; // the page is gone
    if (!state->completion)
        return;
    GtkWidget* widget = GTK_WIDGET(view);
    state->completion(picture ? crop(picture.get(), state->rect, gtk_widget_get_allocated_width(widget),
                          gtk_widget_get_allocated_height(widget))
                              : std::nullopt);
}

std::optional<PagePicture> WebKitPageHost::crop(
    cairo_surface_t* view, const ScreenRect& rect, int viewWidthPoints, int viewHeightPoints)
{
    if (!view || cairo_surface_status(view) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    cairo_surface_t* image = cairo_surface_map_to_image(view, nullptr);
    if (!image)
        return std::nullopt;
    int viewWidth = cairo_image_surface_get_width(image);
    int viewHeight = cairo_image_surface_get_height(image);
    // The engine's picture has the screen's pixels, but it does not always say so in its device scale (it
    // gives 1 on a screen of scale 2): the view's size in points tells.
    double scaleX = 1, scaleY = 1;
    cairo_surface_get_device_scale(view, &scaleX, &scaleY);
    if (viewWidthPoints > 0 && viewHeightPoints > 0) {
        scaleX = static_cast<double>(viewWidth) / viewWidthPoints;
        scaleY = static_cast<double>(viewHeight) / viewHeightPoints;
    }
    if (!(rect.width > 0) || !(rect.height > 0) || !std::isfinite(rect.x) || !std::isfinite(rect.y)) {
        cairo_surface_unmap_image(view, image);
        return std::nullopt;
    }
    int left = std::clamp(static_cast<int>(std::floor(rect.x * scaleX)), 0, viewWidth);
    int top = std::clamp(static_cast<int>(std::floor(rect.y * scaleY)), 0, viewHeight);
    int right = std::clamp(static_cast<int>(std::ceil(rect.maxX() * scaleX)), 0, viewWidth);
    int bottom = std::clamp(static_cast<int>(std::ceil(rect.maxY() * scaleY)), 0, viewHeight);
    std::optional<PagePicture> cropped;
    if (right > left && bottom > top) {
        GUniquePtr<cairo_surface_t> part(
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, right - left, bottom - top));
        {
            GUniquePtr<cairo_t> cr(cairo_create(part.get()));
            cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
            cairo_set_source_surface(cr.get(), image, -left, -top);
            cairo_paint(cr.get());
        }
        std::string png;
        auto write = [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        };
        if (cairo_surface_write_to_png_stream(part.get(), write, &png) == CAIRO_STATUS_SUCCESS)
            cropped = PagePicture { std::move(png), right - left, bottom - top };
    }
    cairo_surface_unmap_image(view, image);
    return cropped;
}

void WebKitPageHost::checkResponsiveness()
{
    if (m_checkPending) {
        m_checkOverdue = true;
        updateResponsiveness();
        return;
    }
    m_checkPending = true;
    unsigned generation = m_checkGeneration;
    // Our extension answers on the web process's main thread, which a page stuck in its script holds. The
    // completion never runs after the host is gone, so it may hold the host.
    sendToExtension(webkit_user_message_new(pingMessageName, nullptr), [this, generation](Status) {
        if (generation != m_checkGeneration)
            return;
        m_checkPending = false;
        m_checkOverdue = false;
        updateResponsiveness();
    });
}

void WebKitPageHost::terminateProcess()
{
    forgetChecks();
    webkit_web_view_terminate_web_process(m_view.get());
}

void WebKitPageHost::processTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data)
{
    static_cast<WebKitPageHost*>(data)->forgetChecks();
}

// The next process starts afresh: checks sent to the one that ended answer for nothing.
void WebKitPageHost::forgetChecks()
{
    ++m_checkGeneration;
    m_checkPending = false;
    m_checkOverdue = false;
    m_engineResponsive = true;
    m_reported = PageResponsiveness::Responsive;
}

void WebKitPageHost::responsivenessNotified(WebKitWebView* view, GParamSpec*, gpointer data)
{
    auto& host = *static_cast<WebKitPageHost*>(data);
    host.m_engineResponsive = webkit_web_view_get_is_web_process_responsive(view);
    host.updateResponsiveness();
}

void WebKitPageHost::updateResponsiveness()
{
    auto now = m_engineResponsive && !m_checkOverdue ? PageResponsiveness::Responsive
                                                     : PageResponsiveness::Unresponsive;
    if (now == m_reported)
        return;
    m_reported = now;
    if (m_handlers.responsivenessChanged)
        m_handlers.responsivenessChanged(now);
}

void WebKitPageHost::callFinished(GObject* view, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<CallState> state(static_cast<CallState*>(data));
    GUniqueOutPtr<GError> error;
    auto value = GObjectPtr<JSCValue>::adopt(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return; // the page is gone
    if (!state->completion)
        return;
    if (error) {
        state->completion(failure(std::string(error->message)));
        return;
    }
    GUniquePtr<char> json(value ? jsc_value_to_json(value.get(), 0) : nullptr); // none for undefined
    std::optional<Json> parsed = json ? parseJson(json.get()) : std::optional<Json>(Json());
    state->completion(parsed ? Result<Json>(std::move(*parsed)) : failure("The page's answer is not JSON."));
}

gboolean WebKitPageHost::receiveMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data)
{
    auto& host = *static_cast<WebKitPageHost*>(data);
    if (g_strcmp0(webkit_user_message_get_name(message), postMessageName) != 0)
        return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sbs)"))) {
        webkit_user_message_send_reply(message, webkit_user_message_new(replyMessageName, nullptr));
        return TRUE;
    }
    const char* body = nullptr;
    gboolean isMainFrame = FALSE;
    const char* frameURL = nullptr;
    g_variant_get(parameters, "(&sb&s)", &body, &isMainFrame, &frameURL);

    // The reply keeps the message alive; the page's promise settles when it is called, once.
    auto pending = GObjectPtr<WebKitUserMessage>::retain(message);
    auto replied = std::make_shared<bool>(false);
    PageReplyHandler reply = [pending, replied](PageReply answer) {
        if (*replied)
            return;
        *replied = true;
        std::string valueText = answer.value ? compactJson(*answer.value) : std::string();
        GVariant* parameters = g_variant_new("(msms)", answer.value ? valueText.c_str() : nullptr,
            answer.error ? answer.error->c_str() : nullptr);
        webkit_user_message_send_reply(pending.get(), webkit_user_message_new(replyMessageName, parameters));
    };
    PageMessage posted { body, FrameIdentity { isMainFrame != FALSE, frameURL }, reply };
    if (host.m_handlers.receive)
        host.m_handlers.receive(std::move(posted));
    else
        reply(PageReply::none());
    return TRUE;
}

NavigationDecision WebKitPageHost::decide(
    const std::string& url, MainFrame mainFrame, LinkActivated linkActivated) const
{
    if (!m_handlers.decide)
        return NavigationDecision::Cancel;
    return m_handlers.decide(NavigationAction {
        url, schemeOf(url), mainFrame == MainFrame::Yes, linkActivated == LinkActivated::Yes });
}

gboolean WebKitPageHost::decidePolicy(
    WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto& host = *static_cast<WebKitPageHost*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response))
            return FALSE;
        const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        if (host.resolveMainFrameLoad(uri ? uri : "") == NavigationDecision::Allow)
            return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        host.decideNewWindow(decision, action);
    else
        host.decideNavigation(decision, action);
    return TRUE;
}

// WebKitGTK does not say whether a navigation targets the main frame or an embedded one. The decision is
// made for both; when they agree it stands. A navigation that only an embedded frame may make is let
// through, and the main frame's own loads are decided again where WebKit does tell the main frame: at its
// response (which is then ignored, so the page stays as it was), at its failure, and at its commit (see
// loadChanged). The one remaining case, a link the user activated to an address that the main frame opens
// outside and an embedded frame may not load (a "mailto" link), is taken as the main frame's: the user
// asked for it.
void WebKitPageHost::decideNavigation(WebKitPolicyDecision* decision, WebKitNavigationAction* action)
{
    auto [url, linkActivated] = readAction(action);
    NavigationDecision asMainFrame = decide(url, MainFrame::Yes, linkActivated);
    NavigationDecision asEmbeddedFrame = decide(url, MainFrame::No, linkActivated);
    NavigationDecision chosen = asMainFrame;
    if (asMainFrame != asEmbeddedFrame && asEmbeddedFrame == NavigationDecision::Allow) {
        m_unresolvedNavigation = UnresolvedNavigation { url, linkActivated };
        chosen = NavigationDecision::Allow;
    }
    switch (chosen) {
    case NavigationDecision::Allow:
        webkit_policy_decision_use(decision);
        return;
    case NavigationDecision::OpenExternally:
        if (m_handlers.openExternally)
            m_handlers.openExternally(url);
        break;
    case NavigationDecision::Cancel:
        break;
    }
    webkit_policy_decision_ignore(decision);
}

void WebKitPageHost::decideNewWindow(WebKitPolicyDecision* decision, WebKitNavigationAction* action)
{
    auto [url, linkActivated] = readAction(action);
    NavigationDecision chosen = decide(url, MainFrame::Yes, linkActivated);
    if (chosen == NavigationDecision::OpenExternally && m_handlers.openExternally)
        m_handlers.openExternally(url);
    // An allowed new window still never opens: "create" makes none.
    if (chosen == NavigationDecision::Allow)
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
}

GtkWidget* WebKitPageHost::createWindow(WebKitWebView*, WebKitNavigationAction* action, gpointer data)
{
    // Script-opened windows reach here without a new-window decision; they are decided the same way.
    auto& host = *static_cast<WebKitPageHost*>(data);
    auto [url, linkActivated] = readAction(action);
    if (host.decide(url, MainFrame::Yes, linkActivated) == NavigationDecision::OpenExternally
        && host.m_handlers.openExternally)
        host.m_handlers.openExternally(url);
    return nullptr;
}

// Loads without a response (an "about" address) reach the main frame without a chance to stop them; the
// widget page it replaced is loaded again, so the page is never left outside the scheme.
void WebKitPageHost::loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    auto& host = *static_cast<WebKitPageHost*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    std::string url = uri ? uri : "";
    if (host.decide(url, MainFrame::Yes, LinkActivated::No) == NavigationDecision::Allow) {
        host.m_lastAllowedURL = url;
        return;
    }
    if (!host.m_lastAllowedURL.empty())
        webkit_web_view_load_uri(view, host.m_lastAllowedURL.c_str());
}

// A main-frame load that was not to happen (ignored at its response, or failing before it had one) never
// puts WebKit's error page in place of the widget page.
gboolean WebKitPageHost::loadFailed(
    WebKitWebView*, WebKitLoadEvent, const char* failingURI, GError*, gpointer data)
{
    auto& host = *static_cast<WebKitPageHost*>(data);
    return host.resolveMainFrameLoad(failingURI ? failingURI : "") != NavigationDecision::Allow;
}

NavigationDecision WebKitPageHost::resolveMainFrameLoad(const std::string& url)
{
    auto linkActivated = m_unresolvedNavigation && m_unresolvedNavigation->url == url
        ? m_unresolvedNavigation->linkActivated
        : LinkActivated::No;
    if (m_unresolvedNavigation && m_unresolvedNavigation->url == url)
        m_unresolvedNavigation.reset();
    NavigationDecision decision = decide(url, MainFrame::Yes, linkActivated);
    if (decision == NavigationDecision::OpenExternally && m_handlers.openExternally)
        m_handlers.openExternally(url);
    return decision;
}

} // namespace zembrio
