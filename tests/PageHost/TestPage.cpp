// The test display's widget page and the main-context wait.
#include "TestPage.h"

namespace zembrio::testing {

// Hosts a real web view in a window and turns its callbacks into calls that a test can wait for.
// The host's handlers pass each event to the test's own function if one is set and otherwise fall
// back to a default, and messages, navigation questions and responsiveness changes are also
// recorded. loadAndWait and run start work in the view and then turn the main context until it
// finishes or time runs out.
bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds bound)
{
    bool givenUp = false;
    guint timer = g_timeout_add_seconds(
        static_cast<guint>(bound.count()),
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &givenUp);
    // Each turn blocks until some source runs; the timer guarantees one, so the wait ends even if
    // nothing else happens.
    while (!condition() && !givenUp)
        g_main_context_iteration(nullptr, TRUE);
    // A timer that fired has already removed itself. One that hasn't must go now, as it points at
    // a local variable.
    if (!givenUp)
        g_source_remove(timer);
    return condition();
}

TestPage::TestPage()
{
    std::filesystem::create_directories(folder() / "data");
    std::filesystem::create_directories(folder() / "cache");
    m_context = std::make_unique<WebKitPageContext>(
        WebKitPageContext::Folders { folder() / "data", folder() / "cache" });

    WebKitPageHost::Handlers handlers;
    handlers.receive = [this](PageMessage message) {
        if (answerMessage)
            answerMessage(message);
        else
            message.reply(PageReply::none());
        // Stored last, because the move empties the message that the reply needs.
        messages.push_back(std::move(message));
    };
    handlers.answer = [this](std::shared_ptr<SchemeTask> task) {
        if (answerScheme)
            answerScheme(std::move(task));
        else
            task->respond({ 404, "text/plain", "no-store", {} });
    };
    handlers.decide = [this](const NavigationAction& action) {
        navigationQuestions.push_back(action);
        return decide ? decide(action) : NavigationDecision::Allow;
    };
    handlers.openExternally = [this](const std::string& url) {
        if (openExternally)
            openExternally(url);
    };
    handlers.responsivenessChanged
        = [this](PageResponsiveness responsiveness) { responsivenessChanges.push_back(responsiveness); };
    m_host = std::make_unique<WebKitPageHost>(*m_context, nullptr, std::move(handlers));

    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(m_window), 800, 600);
    gtk_container_add(GTK_CONTAINER(m_window), m_host->widget());
    gtk_widget_show_all(m_window);
    m_loadConnection = SignalConnection(m_host->webView(), "load-changed", G_CALLBACK(loadChanged), this);
}

TestPage::~TestPage()
{
    // Disconnected while the web view still exists, so no load signal reaches a page being taken
    // down.
    m_loadConnection.disconnect();
    gtk_widget_destroy(m_window);
    m_host.reset();
    m_context.reset();
}

void TestPage::loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer page)
{
    if (event == WEBKIT_LOAD_FINISHED)
        ++static_cast<TestPage*>(page)->m_finishedLoads;
}

bool TestPage::loadAndWait(const std::string& url)
{
    // Read before the load starts, so only a load that finishes afterwards counts.
    int before = m_finishedLoads;
    m_host->load(url);
    return waitForFinishedLoads(before + 1);
}

Result<Json> TestPage::run(const std::string& script, const Json& arguments)
{
    // Shared with the callback, so an answer that comes after the wait gave up still has somewhere
    // to go.
    auto answer = std::make_shared<std::optional<Result<Json>>>();
    m_host->callAsyncFunction(
        script, arguments, [answer](Result<Json> result) { *answer = std::move(result); });
    if (!waitUntil([&] { return answer->has_value(); }))
        return failure("The call was never answered.");
    return std::move(**answer);
}

} // namespace zembrio::testing
