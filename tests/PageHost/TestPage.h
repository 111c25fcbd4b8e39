// A widget page on the test display for the page host tests: one web view in a window, in a web context
// with temporary folders, recording what the page posts and asks; each test says how it is answered.
#pragma once

#include "Platform/Linux/SignalConnection.h"
#include "Platform/Linux/WebKitPageContext.h"
#include "Platform/Linux/WebKitPageHost.h"
#include "TestSupport.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembrio::testing {

// Runs the default main context until the condition holds; false when it still does not hold after the
// safety bound, which only a broken page would reach.
bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds bound = std::chrono::seconds(60));

class TestPage {
public:
    TestPage();
    ~TestPage();
    TestPage(const TestPage&) = delete;
    TestPage& operator=(const TestPage&) = delete;

    WebKitPageHost& host() { return *m_host; }
    const std::filesystem::path& folder() const { return m_folder.path(); }

    // Loads the address and waits until the load has finished.
    bool loadAndWait(const std::string& url);
    // Waits until the main frame's loads have finished the given number of times in all.
    bool waitForFinishedLoads(int count)
    {
        return waitUntil([&] { return m_finishedLoads >= count; });
    }
    int finishedLoads() const { return m_finishedLoads; }
    // Runs the script through the page host's call and waits for its answer.
    Result<Json> run(const std::string& script, const Json& arguments = Json::object());
    // Waits until the page has posted that many messages in all.
    bool waitForMessages(std::size_t count)
    {
        return waitUntil([&] { return messages.size() >= count; });
    }

    // How the page is answered; each may be replaced by a test. By default messages get no reply value,
    // scheme requests get 404, every navigation is allowed and nothing is opened outside.
    std::function<void(PageMessage&)> answerMessage;
    SchemeHandler answerScheme;
    NavigationDecider decide;
    std::function<void(const std::string& url)> openExternally;

    std::vector<PageMessage> messages; // every message posted, in order (after answerMessage saw it)
    std::vector<NavigationAction> navigationQuestions;
    std::vector<PageResponsiveness> responsivenessChanges; // every change the host reported, in order

private:
    static void loadChanged(WebKitWebView*, WebKitLoadEvent, gpointer page);

    TemporaryFolder m_folder;
    std::unique_ptr<WebKitPageContext> m_context;
    std::unique_ptr<WebKitPageHost> m_host;
    GtkWidget* m_window { nullptr };
    SignalConnection m_loadConnection;
    int m_finishedLoads { 0 };
};

// Answers every scheme request with the HTML.
inline SchemeHandler servingHTML(std::string html)
{
    return [html = std::move(html)](std::shared_ptr<SchemeTask> task) {
        task->respond({ 200, "text/html; charset=utf-8", "no-store", html });
    };
}

} // namespace zembrio::testing
