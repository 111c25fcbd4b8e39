// A widget page in a WebKit2GTK web view: loads, calls into the page with JSON-text arguments, delivers data
// to the page's functions through our web-process extension, hands every message posted through the page's
// posting function to its owner with the posting frame's identity, answers the page's scheme requests
// through the owner's handler, has every navigation decided and tells when the page's web process stops
// answering.
#pragma once

#include "Platform/Linux/SignalConnection.h"
#include "Platform/Linux/WebKitPageContext.h"
#include "Platform/PageNavigation.h"
#include "Platform/WebPage.h"
#include "Support/GLibPtr.h"

#include <optional>
#include <vector>
#include <webkit2/webkit2.h>

namespace zembrio {

class WebKitPageHost final : public WebPage {
public:
    struct Handlers {
        PageMessageHandler receive; // without one, every message gets no reply value
        SchemeHandler answer; // without one, every request is answered 404
        NavigationDecider decide; // without one, every navigation is cancelled
        std::function<void(const std::string& url)> openExternally;
        PageResponsivenessHandler responsivenessChanged;
    };

    // Makes the web view in the context with the settings given, turning hardware acceleration on in them
    // first, so that every page is composited alike (switching it on views that share a web process crashes
    // that process); a new settings object when none is given. The view draws no background. A related page
    // shares its web process. Main thread only; the context must outlive the page.
    WebKitPageHost(
        WebKitPageContext&, WebKitSettings*, Handlers, const WebKitPageHost* relatedPage = nullptr);
    ~WebKitPageHost() override;
    WebKitPageHost(const WebKitPageHost&) = delete;
    WebKitPageHost& operator=(const WebKitPageHost&) = delete;

    WebKitWebView* webView() const { return m_view.get(); }
    GtkWidget* widget() const { return GTK_WIDGET(m_view.get()); }

    void load(const std::string& url) override;
    void callAsyncFunction(const std::string& script, const Json& arguments, CallCompletion) override;
    void deliver(const std::string& functionPath, const Json& argument, DeliveryCompletion = {}) override;
    void snapshot(const ScreenRect&, SnapshotCompletion) override;
    void checkResponsiveness() override;
    void terminateProcess() override;

    // The part of a picture of the whole view that the rectangle (view points) covers, at the picture's
    // scale, as PNG; none when the rectangle holds no whole pixel of it or it cannot be encoded. The scale is
    // the picture's pixels over the view's size in points; the picture's own device scale when the size is
    // not known (0).
    static std::optional<PagePicture> crop(
        cairo_surface_t* view, const ScreenRect&, int viewWidthPoints, int viewHeightPoints);

    // The names of the user messages between our web-process extension and the page host.
    static constexpr const char* postMessageName = "zembrio.post";
    static constexpr const char* replyMessageName = "zembrio.reply";
    static constexpr const char* deliverMessageName = "zembrio.deliver";
    static constexpr const char* pingMessageName = "zembrio.ping";

private:
    // A navigation let through before it was known whether it loads the main frame or an embedded frame.
    struct UnresolvedNavigation {
        std::string url;
        LinkActivated linkActivated { LinkActivated::No };
    };

    static gboolean receiveMessage(WebKitWebView*, WebKitUserMessage*, gpointer host);
    static gboolean decidePolicy(
        WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer host);
    static GtkWidget* createWindow(WebKitWebView*, WebKitNavigationAction*, gpointer host);
    static void loadChanged(WebKitWebView*, WebKitLoadEvent, gpointer host);
    static gboolean loadFailed(
        WebKitWebView*, WebKitLoadEvent, const char* failingURI, GError*, gpointer host);
    static void callFinished(GObject* view, GAsyncResult*, gpointer state);
    static void snapshotTaken(GObject* view, GAsyncResult*, gpointer state);
    static void messageAnswered(GObject* view, GAsyncResult*, gpointer state);
    static void responsivenessNotified(WebKitWebView*, GParamSpec*, gpointer host);
    static void processTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer host);

    NavigationDecision decide(const std::string& url, MainFrame, LinkActivated) const;
    void decideNavigation(WebKitPolicyDecision*, WebKitNavigationAction*);
    void decideNewWindow(WebKitPolicyDecision*, WebKitNavigationAction*);
    NavigationDecision resolveMainFrameLoad(const std::string& url);
    // Sends the message to our web-process extension; the completion, when given, gets the reply's verdict.
    void sendToExtension(WebKitUserMessage*, DeliveryCompletion);
    void updateResponsiveness();
    void forgetChecks();

    WebKitPageContext& m_context;
    Handlers m_handlers;
    GObjectPtr<WebKitWebView> m_view;
    GObjectPtr<GCancellable> m_cancellable;
    std::vector<SignalConnection> m_connections;
    std::optional<UnresolvedNavigation> m_unresolvedNavigation;
    std::string m_lastAllowedURL; // of the main frame's last committed load
    // WebKit checks its web process only on input and loads, so an idle page is checked with a message that
    // only the web process's main thread answers.
    bool m_engineResponsive { true };
    bool m_checkPending { false };
    bool m_checkOverdue { false };
    unsigned m_checkGeneration { 0 }; // a check sent before the process was ended answers for nothing
    PageResponsiveness m_reported { PageResponsiveness::Responsive };
};

} // namespace zembrio
