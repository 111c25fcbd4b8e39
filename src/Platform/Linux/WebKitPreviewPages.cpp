// The preview pages: the offline content filter compiled once, and each page's offscreen window and web view.
#include "Platform/Linux/WebKitPreviewPages.h"

#include "Platform/Linux/SignalConnection.h"
#include "Platform/Linux/WebKitPageHost.h"
#include "Support/GLibPtr.h"
#include "Support/Log.h"
#include "Support/Signal.h"
#include "Support/WeakHandle.h"

#include <gtk/gtk.h>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace zembrio {

namespace {

// Block everything, then let the local schemes through again: the rules are read in order, and
// "ignore-previous-rules" undoes the block for the addresses it matches.
constexpr std::string_view offlineRules = R"([
    { "trigger": { "url-filter": ".*" }, "action": { "type": "block" } },
    { "trigger": { "url-filter": "^zembrio:" }, "action": { "type": "ignore-previous-rules" } },
    { "trigger": { "url-filter": "^data:" }, "action": { "type": "ignore-previous-rules" } },
    { "trigger": { "url-filter": "^blob:" }, "action": { "type": "ignore-previous-rules" } },
    { "trigger": { "url-filter": "^about:" }, "action": { "type": "ignore-previous-rules" } }
])";

constexpr const char* offlineFilterName = "zembrio-offline";

// The compiled offline rules, or the reason there are none. Made with the context; its temporary folder goes
// with it.
class OfflineContentFilter {
public:
    enum class State { Compiling, Ready, Failed };

    OfflineContentFilter()
        : m_cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new()))
    {
        GUniqueOutPtr<GError> error;
        GUniquePtr<char> folder(g_dir_make_tmp("zembrio-preview-XXXXXX", error.out()));
        if (!folder) {
            fail(error ? error->message : "");
            return;
        }
        m_folder = folder.get();
        m_store = GObjectPtr<WebKitUserContentFilterStore>::adopt(
            webkit_user_content_filter_store_new(m_folder.c_str()));
        GUniquePtr<GBytes> rules(g_bytes_new_static(offlineRules.data(), offlineRules.size()));
        webkit_user_content_filter_store_save(m_store.get(), offlineFilterName, rules.get(),
            m_cancellable.get(), saved, new WeakHandle<OfflineContentFilter>(m_weakFactory.handle()));
    }

    ~OfflineContentFilter()
    {
        m_weakFactory.revokeAll();
        g_cancellable_cancel(m_cancellable.get());
        if (!m_folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }
    }

    OfflineContentFilter(const OfflineContentFilter&) = delete;
    OfflineContentFilter& operator=(const OfflineContentFilter&) = delete;

    State state() const { return m_state; }
    // Only when ready.
    WebKitUserContentFilter* filter() const { return m_filter.get(); }

    // Once, when the state leaves Compiling.
    Signal<> settled;

private:
    static void saved(GObject* store, GAsyncResult* result, gpointer data)
    {
        std::unique_ptr<WeakHandle<OfflineContentFilter>> self(
            static_cast<WeakHandle<OfflineContentFilter>*>(data));
        GUniqueOutPtr<GError> error;
        GUniquePtr<WebKitUserContentFilter> compiled(webkit_user_content_filter_store_save_finish(
            WEBKIT_USER_CONTENT_FILTER_STORE(store), result, error.out()));
        auto* filter = self->get();
        if (!filter)
            return;
        if (!compiled) {
            filter->fail(error ? error->message : "");
            return;
        }
        filter->m_filter = std::move(compiled);
        filter->m_state = State::Ready;
        filter->settled.emit();
    }

    void fail(std::string_view reason)
    {
        logLine("Previews load nothing: their offline filter could not be compiled: ", reason);
        m_state = State::Failed;
        settled.emit();
    }

    State m_state { State::Compiling };
    std::filesystem::path m_folder;
    GObjectPtr<GCancellable> m_cancellable;
    GObjectPtr<WebKitUserContentFilterStore> m_store;
    GUniquePtr<WebKitUserContentFilter> m_filter;
    WeakHandleFactory<OfflineContentFilter> m_weakFactory { *this };
};

} // namespace

// The one context of the previews, and what its pages share: the offline filter, and the clearing of what
// earlier previews stored, which every page made while it runs waits for.
struct WebKitPreviewPages::Context {
    enum class Storage { Clear, Clearing, Failed };

    explicit Context(const std::filesystem::path& webExtension)
        : pages(WebKitPageContext::Ephemeral { webExtension })
        , cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new()))
    {
    }

    ~Context()
    {
        weakFactory.revokeAll();
        g_cancellable_cancel(cancellable.get());
    }

    // A page is made: when no other lives and one lived before, everything stored in the context (storage,
    // databases, cookies, caches) goes before the new page loads.
    void pageMade()
    {
        if (livePages == 0 && anyPageMade && storage != Storage::Clearing) {
            storage = Storage::Clearing;
            webkit_website_data_manager_clear(webkit_web_context_get_website_data_manager(pages.context()),
                WEBKIT_WEBSITE_DATA_ALL, 0, cancellable.get(), storageCleared,
                new WeakHandle<Context>(weakFactory.handle()));
        }
        ++livePages;
        anyPageMade = true;
    }

    static void storageCleared(GObject* manager, GAsyncResult* result, gpointer data)
    {
        std::unique_ptr<WeakHandle<Context>> self(static_cast<WeakHandle<Context>*>(data));
        GUniqueOutPtr<GError> error;
        bool cleared = webkit_website_data_manager_clear_finish(
            WEBKIT_WEBSITE_DATA_MANAGER(manager), result, error.out());
        auto* context = self->get();
        if (!context)
            return;
        if (!cleared) {
            // What an earlier preview left could reach the waiting pages: they load nothing.
            logLine("A preview loads nothing: the storage of earlier previews could not be cleared: ",
                error ? error->message : "");
        }
        context->storage = cleared ? Storage::Clear : Storage::Failed;
        context->storageSettled.emit();
        // The next preview tries again.
        if (context->storage == Storage::Failed)
            context->storage = Storage::Clear;
    }

    WebKitPageContext pages;
    OfflineContentFilter filter;
    int livePages { 0 };
    bool anyPageMade { false };
    Storage storage { Storage::Clear };
    // The clearing ended; `storage` tells how, while the signal is emitted.
    Signal<> storageSettled;
    GObjectPtr<GCancellable> cancellable;
    WeakHandleFactory<Context> weakFactory { *this };
};

namespace {

// The page of a preview, and its own web page as its owner drives it: everything goes to the page host,
// except that a load waits until the offline filter is in place and the storage of earlier previews is gone,
// and never happens without the filter.
class WebKitPreviewPage final : public PreviewPage, public WebPage {
public:
    WebKitPreviewPage(std::shared_ptr<WebKitPreviewPages::Context> context, Handlers handlers)
        : m_context(std::move(context))
        , m_receive(std::move(handlers.receive))
        , m_processEnded(std::move(handlers.processEnded))
    {
        WebKitPageHost::Handlers hostHandlers;
        hostHandlers.receive = [this](PageMessage message) {
            if (m_receiving == Receiving::No || !m_receive) {
                message.reply(PageReply::none());
                return;
            }
            m_receive(std::move(message));
        };
        hostHandlers.answer = std::move(handlers.answer);
        hostHandlers.decide = std::move(handlers.decide);
        // The settings every widget page has, hardware acceleration included; nothing opens outside.
        m_host = std::make_unique<WebKitPageHost>(m_context->pages, nullptr, std::move(hostHandlers));
        m_connections.emplace_back(m_host->webView(), "web-process-terminated",
            G_CALLBACK(&WebKitPreviewPage::processTerminated), this);

        // An offscreen window is mapped as far as GTK and WebKit can tell while it is shown, so its page is
        // not throttled, yet it never reaches the screen. It is shown only while the owner orders it in.
        m_holder = GObjectPtr<GtkWidget>::retain(gtk_offscreen_window_new());
        m_window = GTK_WINDOW(m_holder.get());
        int width = static_cast<int>(PreviewPage::width);
        int height = static_cast<int>(PreviewPage::height);
        gtk_window_set_default_size(m_window, width, height);
        gtk_widget_set_size_request(m_host->widget(), width, height);
        gtk_container_add(GTK_CONTAINER(m_window), m_host->widget());
        gtk_widget_show(m_host->widget());

        m_context->pageMade();
        if (m_context->storage == WebKitPreviewPages::Context::Storage::Clearing) {
            m_storage = Storage::Clearing;
            m_storageSettled = m_context->storageSettled.connect([this] { storageSettled(); });
        }
        switch (m_context->filter.state()) {
        case OfflineContentFilter::State::Compiling:
            m_filterSettled = m_context->filter.settled.connect([this] { filterSettled(); });
            break;
        case OfflineContentFilter::State::Ready:
        case OfflineContentFilter::State::Failed:
            filterSettled();
            break;
        }
    }

    ~WebKitPreviewPage() override
    {
        m_filterSettled.reset();
        m_storageSettled.reset();
        m_connections.clear();
        // A page stuck in its script never handles the closing of its view, and its process would go on
        // running as long as the context lives: a preview's process ends with its page.
        m_host->terminateProcess();
        m_host.reset();
        gtk_widget_destroy(GTK_WIDGET(m_window));
        --m_context->livePages;
    }

    WebKitPreviewPage(const WebKitPreviewPage&) = delete;
    WebKitPreviewPage& operator=(const WebKitPreviewPage&) = delete;

    // PreviewPage
    WebPage& page() override { return *this; }
    void orderIn() override { gtk_widget_show(GTK_WIDGET(m_window)); }
    void orderOut() override { gtk_widget_hide(GTK_WIDGET(m_window)); }
    void removeMessageHandler() override { m_receiving = Receiving::No; }

    // WebPage
    void load(const std::string& url) override
    {
        if (m_protection == Protection::Failed)
            return;
        m_waitingLoad = url;
        loadWhenReady();
    }
    void callAsyncFunction(
        const std::string& script, const Json& arguments, CallCompletion completion) override
    {
        m_host->callAsyncFunction(script, arguments, std::move(completion));
    }
    void deliver(
        const std::string& functionPath, const Json& argument, DeliveryCompletion completion) override
    {
        m_host->deliver(functionPath, argument, std::move(completion));
    }
    void snapshot(const ScreenRect& rect, SnapshotCompletion completion) override
    {
        m_host->snapshot(rect, std::move(completion));
    }
    void checkResponsiveness() override { m_host->checkResponsiveness(); }
    void terminateProcess() override { m_host->terminateProcess(); }

private:
    enum class Protection { Waiting, Protected, Failed };
    enum class Storage { Clearing, Clear };
    enum class Receiving { No, Yes };

    void loadWhenReady()
    {
        if (m_protection != Protection::Protected || m_storage != Storage::Clear)
            return;
        if (auto url = std::exchange(m_waitingLoad, std::nullopt))
            m_host->load(*url);
    }

    void filterSettled()
    {
        m_filterSettled.reset();
        if (m_protection == Protection::Failed)
            return;
        if (m_context->filter.state() != OfflineContentFilter::State::Ready) {
            m_protection = Protection::Failed;
            m_waitingLoad.reset();
            return;
        }
        webkit_user_content_manager_add_filter(
            webkit_web_view_get_user_content_manager(m_host->webView()), m_context->filter.filter());
        m_protection = Protection::Protected;
        loadWhenReady();
    }

    void storageSettled()
    {
        m_storageSettled.reset();
        if (m_context->storage == WebKitPreviewPages::Context::Storage::Failed) {
            m_protection = Protection::Failed;
            m_waitingLoad.reset();
            return;
        }
        m_storage = Storage::Clear;
        loadWhenReady();
    }

    static void processTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data)
    {
        auto* page = static_cast<WebKitPreviewPage*>(data);
        if (page->m_processEnded) {
            auto handler = page->m_processEnded; // the owner may drop the page from it
            handler();
        }
    }

    // Declared first, so that it goes last: the page host needs the context.
    std::shared_ptr<WebKitPreviewPages::Context> m_context;
    PageMessageHandler m_receive;
    std::function<void()> m_processEnded;
    Receiving m_receiving { Receiving::Yes };
    Protection m_protection { Protection::Waiting };
    Storage m_storage { Storage::Clear };
    std::optional<std::string> m_waitingLoad;
    std::unique_ptr<WebKitPageHost> m_host;
    GObjectPtr<GtkWidget> m_holder;
    GtkWindow* m_window { nullptr };
    std::vector<SignalConnection> m_connections;
    Connection m_filterSettled;
    Connection m_storageSettled;
};

} // namespace

WebKitPreviewPages::WebKitPreviewPages(std::filesystem::path webExtension)
    : m_webExtension(std::move(webExtension))
{
}

WebKitPreviewPages::~WebKitPreviewPages() = default;

std::unique_ptr<PreviewPage> WebKitPreviewPages::make(PreviewAppearance, PreviewPage::Handlers handlers)
{
    // The appearance cannot be set for one view (see the header): every preview has the app's.
    if (!m_context)
        m_context = std::make_shared<Context>(m_webExtension);
    return std::make_unique<WebKitPreviewPage>(m_context, std::move(handlers));
}

} // namespace zembrio
