// A widget page end to end in the real web process: a fixture runtime page served by the scheme handler
// reports "ready" through the bridge handler to its owner, gets its widgets through the ready gate, has its
// shell commands run, and its embedded frames are refused before anything reads what they post.
#include "PageHostFixtures.h"

#include "Bridge/WidgetPageSecurity.h"
#include "Desktop/WidgetPlacement.h"

#include <gtest/gtest.h>
#include <set>

namespace zembrio::testing {
namespace {

// Just enough of the runtime: it takes the posting function as it starts, as the runtime does; setWidgets
// keeps what it is given, "ready" goes out once the namespace stands, and what the embedded frames report
// back is kept for the test. The blob frame is made from the page's own script, so it shares its origin.
const char* runtimePage = R"(<!doctype html><title>fixture runtime</title><script>
    const postFunction = window.__zembrioPost;
    const post = message => postFunction(JSON.stringify(message));
    const outcomes = [], waiting = [];
    addEventListener("message", event => { outcomes.push(event.data); waiting.forEach(check => check()); });
    window.fixture = {
        widgets: [],
        post,
        outcomes: count => new Promise(resolve => {
            const check = () => { if (outcomes.length >= count) resolve(outcomes); };
            waiting.push(check);
            check();
        }),
    };
    window.zembrio = { setWidgets(widgets) { window.fixture.widgets.push(widgets); } };
    post({ type: "ready" });
    </script>
    <iframe name="other" src="zembrio://other/frame.html"></iframe>
    <iframe name="app" src="frame.html"></iframe>
    <iframe name="srcdoc" srcdoc="<script src='frame.js'></script>"></iframe>
    <iframe name="blob"></iframe>
    <script>
    document.querySelector("iframe[name=blob]").src = URL.createObjectURL(new Blob(
        ["<script src='zembrio://app/runtime/frame.js'></" + "script>"], { type: "text/html" }));
    </script>)";

// Each embedded frame posts what the bridge would act on for the page through its own posting function,
// and, when it shares the page's origin, through the page's (as parent and as top); it tells the page how
// each settled.
const char* frameScript = R"(
    const through = { own: window.__zembrioPost };
    if (window.name !== "other")
        Object.assign(through, { parent: parent.__zembrioPost, top: top.__zembrioPost });
    for (const [via, postFunction] of Object.entries(through)) {
        const messages = [{ type: "run", command: `touch ran-from-${window.name}-${via}` }];
        if (via === "own")
            messages.push({ type: "ready" });
        for (const message of messages) {
            const report = outcome =>
                parent.postMessage({ frame: window.name, via, type: message.type, ...outcome }, "*");
            postFunction(JSON.stringify(message)).then(value => report({ value }), error => report({ error: String(error) }));
        }
    })";
const char* framePage = R"(<!doctype html><script src="zembrio://app/runtime/frame.js"></script>)";
const std::string otherOrigin = "zembrio://other/";

// The fixture runtime page and its frames; addresses of the other origin are answered here, the rest by the
// scheme handler. One command at a time, so commands run in the order they were asked for.
struct PageSetup : BridgedPage {
    PageSetup()
        : BridgedPage({ .concurrentCommands = 1 })
    {
        for (const char* name : { "runtime", "commands", "widgets", "community" })
            std::filesystem::create_directories(folder.path() / name);
        writeText(folder.path() / "runtime/index.html", runtimePage);
        writeText(folder.path() / "runtime/frame.html", framePage);
        writeText(folder.path() / "runtime/frame.js", frameScript);
        page.answerScheme = [this](std::shared_ptr<SchemeTask> task) {
            if (task->url().starts_with(otherOrigin))
                task->respond({ 200, "text/html; charset=utf-8", "no-store", framePage });
            else
                scheme.start(task);
        };
    }
};

class BridgePageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_setup = std::make_unique<PageSetup>(); }
    static void TearDownTestSuite() { s_setup.reset(); }

    // Loads the runtime page through the ready gate and waits for its "ready"; the owner has heard nothing
    // else of this load before.
    static void loadRuntimePage()
    {
        s_setup->owner->heard.clear();
        s_setup->calls.load(std::string(WidgetPageSecurity::runtimePageURL));
        ASSERT_TRUE(waitUntil([] { return s_setup->calls.isReady(); }));
    }

    // Whether the owner has heard exactly one message since the load, the main frame's "ready".
    static bool heardOnlyReady()
    {
        const std::vector<BridgeMessage>& heard = s_setup->owner->heard;
        return heard.size() == 1 && heard.front().as<BridgeMessage::Ready>();
    }

    static Result<Json> postFromPage(const Json& message)
    {
        return s_setup->page.run("return await fixture.post(message)", { { "message", message } });
    }

    static std::unique_ptr<PageSetup> s_setup;
};

std::unique_ptr<PageSetup> BridgePageTest::s_setup;

TEST_F(BridgePageTest, WidgetsReachThePageOnlyAfterItReportedReady)
{
    WidgetPlacement clock;
    clock.copy
        = { Widget { "Clock-jsx", "Clock.jsx", Widget::Kind::JSX, Widget::Source::User }, "Clock-jsx" };
    WidgetPlacement early = clock;
    early.scale = 2;

    s_setup->owner->heard.clear();
    s_setup->calls.load(std::string(WidgetPageSecurity::runtimePageURL));
    EXPECT_FALSE(
        s_setup->calls.call("window.zembrio.setWidgets(widgets)", { { "widgets", widgetEntries({ early }) } },
            [](Result<Json>) { ADD_FAILURE() << "a dropped call was answered"; }));
    ASSERT_TRUE(waitUntil([] { return s_setup->calls.isReady(); }));
    EXPECT_TRUE(heardOnlyReady());

    std::optional<Result<Json>> answer;
    ASSERT_TRUE(
        s_setup->calls.call("window.zembrio.setWidgets(widgets)", { { "widgets", widgetEntries({ clock }) } },
            [&answer](Result<Json> result) { answer = std::move(result); }));
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->ok()) << answer->error();
    Result<Json> received = s_setup->page.run("return window.fixture.widgets");
    ASSERT_TRUE(received.ok()) << received.error();
    EXPECT_EQ(received.value(), Json::array({ widgetEntries({ clock }) }));
}

TEST_F(BridgePageTest, ARunMessageIsAnsweredWithTheCommandsOutput)
{
    loadRuntimePage();
    std::string folder = std::filesystem::canonical(s_setup->folder.path() / "commands").string();
    struct Case {
        const char* command;
        Json reply;
    };
    const Case cases[] = {
        { "pwd -P", { { "output", folder + "\n" }, { "error", nullptr } } },
        { "printf out; echo careful >&2; exit 3", { { "output", "out" }, { "error", "careful\n" } } },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.command);
        Result<Json> reply = postFromPage({ { "type", "run" }, { "command", testCase.command } });
        ASSERT_TRUE(reply.ok()) << reply.error();
        EXPECT_EQ(reply.value(), testCase.reply);
    }
}

// A frame inside the widget page, of the same scheme whatever its origin, never reaches the owner or the
// shell: each of its messages is refused before it is read, and what a same-origin frame posts through the
// page's own posting function is refused without even leaving the web process.
TEST_F(BridgePageTest, MessagesFromEmbeddedFramesAreRefusedUnread)
{
    struct Case {
        const char* frame;
        std::vector<const char*> ways;
    };
    const Case cases[] = {
        { "other", { "own" } },
        { "app", { "own", "parent", "top" } },
        { "srcdoc", { "own", "parent", "top" } },
        { "blob", { "own", "parent", "top" } },
    };
    std::multiset<Json> expected;
    for (const Case& testCase : cases) {
        for (const char* via : testCase.ways) {
            expected.insert(Json { { "frame", testCase.frame }, { "via", via }, { "type", "run" },
                { "error", "Not available here" } });
            if (std::string_view(via) == "own")
                expected.insert(Json { { "frame", testCase.frame }, { "via", via }, { "type", "ready" },
                    { "error", "Not available here" } });
        }
    }

    std::size_t before = s_setup->page.messages.size();
    loadRuntimePage();
    Result<Json> outcomes
        = s_setup->page.run("return await fixture.outcomes(count)", { { "count", expected.size() } });
    ASSERT_TRUE(outcomes.ok()) << outcomes.error();
    EXPECT_EQ(std::multiset<Json>(outcomes->begin(), outcomes->end()), expected);

    std::set<std::string> postingFrames;
    for (std::size_t index = before; index < s_setup->page.messages.size(); ++index) {
        const PageMessage& message = s_setup->page.messages[index];
        if (!message.frame.isMainFrame)
            postingFrames.insert(message.frame.url.starts_with("blob:") ? "blob:" : message.frame.url);
        EXPECT_EQ(message.body.find("-parent"), std::string::npos) << message.body;
        EXPECT_EQ(message.body.find("-top"), std::string::npos) << message.body;
    }
    EXPECT_EQ(postingFrames,
        std::set<std::string>(
            { "zembrio://other/frame.html", "zembrio://app/runtime/frame.html", "about:srcdoc", "blob:" }));
    EXPECT_TRUE(heardOnlyReady());

    // Commands run one at a time in the order asked, so any frame command would have run before this one.
    Result<Json> listing = postFromPage({ { "type", "run" }, { "command", "ls -A" } });
    ASSERT_TRUE(listing.ok()) << listing.error();
    EXPECT_EQ(listing.value(), Json({ { "output", "" }, { "error", nullptr } }));
}

// The runtime took the page's posting function as it started; code of the page that reads it later, widget
// code among it, is refused the same way, and nothing reaches the page host.
TEST_F(BridgePageTest, ALaterReaderOfThePostingFunctionIsRefused)
{
    loadRuntimePage();
    std::size_t before = s_setup->page.messages.size();
    Result<Json> outcome = s_setup->page.run(R"(
        try {
            return { value: await window.__zembrioPost(JSON.stringify({ type: "run", command: "touch late" })) };
        } catch (error) {
            return { error: String(error) };
        })");
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(outcome.value(), Json({ { "error", "Not available here" } }));
    EXPECT_EQ(s_setup->page.messages.size(), before);
    EXPECT_TRUE(heardOnlyReady());
}

} // namespace
} // namespace zembrio::testing
