// Navigation inside the real web view, decided by the widget page rules: every main-frame, embedded-frame and
// new-window navigation is put to them, and what is not allowed neither loads nor replaces the widget page.
#include "Bridge/WidgetPageNavigation.h"
#include "Platform/Testing/RecordingWorkspace.h"
#include "TestPage.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

const std::string mainURL = "zembrio://app/runtime/index.html";
const std::string frameURL = "zembrio://app/runtime/frame.html";

// The links carry ids for the tests to click. The marker lets expectPageStayed tell that this
// page's own script ran in the current document.
const std::string mainPage = R"(<!doctype html>
    <a id="https" href="https://zembrio-test.invalid/page">https</a>
    <a id="mailto" href="mailto:someone@zembrio-test.invalid">mailto</a>
    <a id="file" href="file:///etc/hostname">file</a>
    <a id="blank" href="https://zembrio-test.invalid/new" target="_blank">new window</a>
    <iframe id="frame" src=")"
    + frameURL + R"("></iframe>
    <script>window.marker = "still here";</script>)";

// Each document loaded into the embedded frame says where it is.
const std::string framePage = R"(<!doctype html><script>
    window.__zembrioPost(JSON.stringify({ type: "loaded", where: location.href }));</script>)";

// One web view and one recording workspace serve the whole suite. SetUp loads the widget page
// afresh for each test, but the recorded messages and opened addresses keep growing, so the tests
// take a count first and look at what came after it.
class PageNavigationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_workspace = std::make_unique<RecordingWorkspace>();
        s_page = std::make_unique<TestPage>();
        s_page->decide = WidgetPageNavigation::decide;
        s_page->openExternally = WidgetPageNavigation::opener(*s_workspace);
        s_page->answerScheme = [](std::shared_ptr<SchemeTask> task) {
            if (task->url() == mainURL)
                task->respond({ 200, "text/html; charset=utf-8", "no-store", mainPage });
            else if (task->url() == frameURL)
                task->respond({ 200, "text/html; charset=utf-8", "no-store", framePage });
            else
                task->respond({ 404, "text/plain", "no-store", {} });
        };
    }
    static void TearDownTestSuite()
    {
        // The page holds an opener made from the workspace, so it has to go before the workspace
        // does.
        s_page.reset();
        s_workspace.reset();
    }

    void SetUp() override
    {
        // Messages from earlier tests are still in the list. With 3 there already, the frame's
        // report is the fourth, and waiting for a fixed number would return at once.
        std::size_t before = s_page->messages.size();
        ASSERT_TRUE(s_page->loadAndWait(mainURL));
        ASSERT_TRUE(s_page->waitForMessages(before + 1)); // the frame has loaded
        s_page->navigationQuestions.clear();
    }

    // What the workspace was asked to open after the first given number of addresses.
    static std::vector<std::string> openedSince(std::size_t count)
    {
        const std::vector<std::string>& opened = s_workspace->opened();
        // The count is clamped to the list's length, so a count past the end gives an empty list
        // instead of an iterator beyond it. With three addresses opened, a count of 1 gives the
        // last two.
        return { opened.begin() + static_cast<std::ptrdiff_t>(std::min(count, opened.size())), opened.end() };
    }

    // Whether the widget page is still the one loaded, with its state.
    static void expectPageStayed()
    {
        // A reload of the widget page sets the marker again, so this also holds after the
        // about:blank case, where the page is loaded anew. It fails when another document has
        // taken the page's place.
        Result<Json> state = s_page->run("return [location.href, window.marker]");
        ASSERT_TRUE(state.ok()) << state.error();
        EXPECT_EQ(state.value(), Json({ mainURL, "still here" }));
        EXPECT_EQ(webkit_web_view_get_uri(s_page->host().webView()), mainURL);
    }

    static bool asked(const NavigationAction& action)
    {
        return std::ranges::find(s_page->navigationQuestions, action) != s_page->navigationQuestions.end();
    }

    static std::unique_ptr<RecordingWorkspace> s_workspace;
    static std::unique_ptr<TestPage> s_page;
};

std::unique_ptr<RecordingWorkspace> PageNavigationTest::s_workspace;
std::unique_ptr<TestPage> PageNavigationTest::s_page;

TEST_F(PageNavigationTest, TheMainFrameLeavesTheSchemeOnlyThroughTheUsersDefaultApplication)
{
    // How an attempt shows that it is over, which decides what the loop waits for before it
    // checks: a recorded question, a finished load as well, the widget page back in place, or
    // nothing at all.
    enum class Ends { WithAQuestion, WithAStoppedLoad, WithTheWidgetPageLoadedAgain, ByItself };
    struct Case {
        const char* name;
        const char* script;
        Ends ends;
        std::vector<std::string> opened;
    };
    // The expected addresses draw the line between clicks and scripts: an https address reaches
    // the workspace from a clicked link but not from location.href or window.open.
    const Case cases[] = {
        { "script navigation to https", "location.href = 'https://zembrio-test.invalid/script'",
            Ends::WithAStoppedLoad, {} },
        { "script navigation to data", "location.href = 'data:text/html,<p>replaced</p>'",
            Ends::WithAStoppedLoad, {} },
        { "script navigation to about:blank", "location.href = 'about:blank'",
            Ends::WithTheWidgetPageLoadedAgain, {} },
        { "link to https", "document.getElementById('https').click()", Ends::WithAStoppedLoad,
            { "https://zembrio-test.invalid/page" } },
        { "link to mailto", "document.getElementById('mailto').click()", Ends::WithAQuestion,
            { "mailto:someone@zembrio-test.invalid" } },
        { "link asking for a new window", "document.getElementById('blank').click()", Ends::WithAQuestion,
            { "https://zembrio-test.invalid/new" } },
        { "script asking for a new window", "window.open('https://zembrio-test.invalid/opened')",
            Ends::WithAQuestion, {} },
        // The engine itself refuses file addresses to a page of another scheme; the owner is not asked.
        { "link to a file", "document.getElementById('file').click()", Ends::ByItself, {} },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The workspace's list runs on from case to case. The mailto case starts after the https
        // link has been recorded, and must find its own address alone.
        std::size_t openedBefore = s_workspace->opened().size();
        s_page->navigationQuestions.clear();
        // Taken before the script runs, because the load it causes may finish before run()
        // returns.
        int loadsBefore = s_page->finishedLoads();
        Result<Json> done = s_page->run(testCase.script);
        ASSERT_TRUE(done.ok()) << done.error();
        if (testCase.ends == Ends::WithAStoppedLoad) {
            ASSERT_TRUE(s_page->waitForFinishedLoads(loadsBefore + 1));
        }
        if (testCase.ends == Ends::WithTheWidgetPageLoadedAgain) {
            // All three conditions are needed. The address is already right before the navigation
            // begins, and a finished load by itself doesn't say which document finished or whether
            // another is under way.
            ASSERT_TRUE(waitUntil([&] {
                return s_page->finishedLoads() > loadsBefore
                    && !webkit_web_view_is_loading(s_page->host().webView())
                    && webkit_web_view_get_uri(s_page->host().webView()) == mainURL;
            }));
        }
        // The file link puts no question, so waiting for one would last until waitUntil gives up.
        if (testCase.ends != Ends::ByItself) {
            ASSERT_TRUE(waitUntil([&] { return !s_page->navigationQuestions.empty(); }));
        }
        EXPECT_EQ(openedSince(openedBefore), testCase.opened);
        expectPageStayed();
    }
}

TEST_F(PageNavigationTest, EmbeddedFramesLoadWhatTheirListAllows)
{
    std::size_t openedBefore = s_workspace->opened().size();
    std::size_t before = s_page->messages.size();
    const std::string dataURL
        = "data:text/html,<script>window.__zembrioPost(JSON.stringify({type:'loaded',where:'data'}))</"
          "script>";
    Result<Json> done = s_page->run("document.getElementById('frame').src = url", { { "url", dataURL } });
    ASSERT_TRUE(done.ok()) << done.error();
    ASSERT_TRUE(s_page->waitForMessages(before + 1));
    EXPECT_EQ(parseJson(s_page->messages.back().body)->at("where"), "data");
    EXPECT_FALSE(s_page->messages.back().frame.isMainFrame);
    EXPECT_TRUE(asked({ dataURL, "data", false, false }));
    expectPageStayed();

    // A file address never loads in the frame (the engine refuses it before asking): its next document is
    // the zembrio one loaded after it.
    before = s_page->messages.size();
    // The timeout lets the file address take effect before the second one is set; set in the same
    // turn, the second could simply replace it.
    done = s_page->run("const frame = document.getElementById('frame'); frame.src = 'file:///etc/hostname';"
                       "await new Promise(resolve => setTimeout(resolve, 0)); frame.src = url;",
        { { "url", frameURL } });
    ASSERT_TRUE(done.ok()) << done.error();
    ASSERT_TRUE(s_page->waitForMessages(before + 1));
    EXPECT_EQ(parseJson(s_page->messages.back().body)->at("where"), frameURL);
    EXPECT_EQ(s_page->messages.size(), before + 1);
    // openedBefore dates from the start of the test, so this covers the data address and the file
    // address together.
    EXPECT_EQ(openedSince(openedBefore), std::vector<std::string>());
}

TEST_F(PageNavigationTest, PagesAreMadeCompositedOnATransparentBackground)
{
    WebKitWebView* view = s_page->host().webView();
    EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view)),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
    GdkRGBA background {};
    webkit_web_view_get_background_color(view, &background);
    // The colour channels are left out, since they cannot show at zero alpha.
    EXPECT_EQ(background.alpha, 0);
}

} // namespace
} // namespace zembrio::testing
