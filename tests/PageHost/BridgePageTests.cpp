// A widget page end to end in the real web process: a fixture runtime page served by the scheme handler
// reports "ready" through the bridge handler to its owner, gets its widgets through the ready gate, has its
// shell commands run, and its embedded frames are refused before anything reads what they post.
#include "Bridge/BridgeHandler.h"
#include "Bridge/FetchGovernor.h"
#include "Bridge/WidgetFetcher.h"
#include "Bridge/WidgetPageNavigation.h"
#include "Bridge/WidgetPageSecurity.h"
#include "Bridge/WidgetSchemeHandler.h"
#include "Desktop/WidgetPlacement.h"
#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/PageCalls.h"
#include "Platform/Testing/EmptySystemHub.h"
#include "Platform/Testing/RecordingWorkspace.h"
#include "TestPage.h"

#include <gtest/gtest.h>
#include <set>

namespace zembrio::testing {
namespace {

// Just enough of the runtime: setWidgets keeps what it is given, "ready" goes out once the namespace
// stands, and what the embedded frames report back is kept for the test.
const char* runtimePage = R"(<!doctype html><title>fixture runtime</title><script>
    const post = message => window.__zembrioPost(JSON.stringify(message));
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
    <iframe name="srcdoc" srcdoc="<script src='frame.js'></script>"></iframe>)";

// Each embedded frame posts what the bridge would act on for the page, and tells the page how it settled.
const char* frameScript = R"(
    for (const message of [{ type: "run", command: `touch ran-from-${window.name}` }, { type: "ready" }]) {
        const report = outcome => parent.postMessage({ frame: window.name, type: message.type, ...outcome }, "*");
        window.__zembrioPost(JSON.stringify(message))
            .then(value => report({ value }), error => report({ error: String(error) }));
    })";
const char* framePage = R"(<!doctype html><script src="zembrio://app/runtime/frame.js"></script>)";
const std::string otherOrigin = "zembrio://other/";
constexpr std::size_t frameMessages = 6; // two from each of the three frames

// The page's owner: hears what the bridge hands on and opens the ready gate on "ready".
class PageOwner final : public BridgeDelegate {
public:
    PageOwner(PageCalls& calls, std::filesystem::path commandFolder)
        : m_calls(calls)
        , m_commandFolder(std::move(commandFolder))
    {
    }

    void bridge(const BridgeMessage& message) override
    {
        heard.push_back(message);
        if (message.as<BridgeMessage::Ready>())
            m_calls.markReady();
    }
    std::filesystem::path commandDirectory() const override { return m_commandFolder; }

    std::vector<BridgeMessage> heard;

private:
    PageCalls& m_calls;
    std::filesystem::path m_commandFolder;
};

// Everything one page needs, made in order and taken down in reverse: the page before its bridge.
struct PageSetup {
    PageSetup()
    {
        for (const char* name : { "runtime", "commands", "widgets", "community" })
            std::filesystem::create_directories(folder.path() / name);
        writeText(folder.path() / "runtime/index.html", runtimePage);
        writeText(folder.path() / "runtime/frame.html", framePage);
        writeText(folder.path() / "runtime/frame.js", frameScript);
        bridge.setDelegate(owner);
        page.decide = WidgetPageNavigation::decide;
        page.openExternally = WidgetPageNavigation::opener(workspace);
        page.answerScheme = [this](std::shared_ptr<SchemeTask> task) {
            if (task->url().starts_with(otherOrigin))
                task->respond({ 200, "text/html; charset=utf-8", "no-store", framePage });
            else
                scheme.start(task);
        };
        page.answerMessage = [this](PageMessage& message) { bridge.handle(message); };
    }

    TemporaryFolder folder;
    GLibMainQueue queue;
    // One command at a time, so commands run in the order they were asked for.
    ShellRunner shell { queue, [] { return ShellRunner::Environment { { "PATH", "/usr/bin:/bin" } }; }, 1 };
    EmptySystemHub hub;
    NetworkAccess network;
    RecordingWorkspace workspace;
    FetchGovernor fetches;
    WidgetFetcher fetcher { queue };
    BridgeHandler bridge { BridgeServices { hub, network, shell, workspace, fetches, fetcher, queue } };
    WidgetSchemeHandler scheme { [this] { return folder.path() / "widgets"; },
        [this] { return folder.path() / "community"; }, folder.path() / "runtime" };
    TestPage page;
    PageCalls calls { page.host() };
    std::shared_ptr<PageOwner> owner { std::make_shared<PageOwner>(calls, folder.path() / "commands") };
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
        = { Widget { "Clock-jsx", "Clock.jsx", Widget::Kind::jsx, Widget::Source::user }, "Clock-jsx" };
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
// shell: each of its messages is refused before it is read.
TEST_F(BridgePageTest, MessagesFromEmbeddedFramesAreRefusedUnread)
{
    std::size_t before = s_setup->page.messages.size();
    loadRuntimePage();
    Result<Json> outcomes
        = s_setup->page.run("return await fixture.outcomes(count)", { { "count", frameMessages } });
    ASSERT_TRUE(outcomes.ok()) << outcomes.error();
    std::multiset<Json> expected;
    for (const char* frame : { "other", "app", "srcdoc" }) {
        for (const char* type : { "run", "ready" })
            expected.insert(Json { { "frame", frame }, { "type", type }, { "error", "Not available here" } });
    }
    EXPECT_EQ(std::multiset<Json>(outcomes->begin(), outcomes->end()), expected);

    std::set<std::string> postingFrames;
    for (std::size_t index = before; index < s_setup->page.messages.size(); ++index) {
        const FrameIdentity& frame = s_setup->page.messages[index].frame;
        if (!frame.isMainFrame)
            postingFrames.insert(frame.url);
    }
    EXPECT_EQ(postingFrames,
        std::set<std::string>(
            { "zembrio://other/frame.html", "zembrio://app/runtime/frame.html", "about:srcdoc" }));
    EXPECT_TRUE(heardOnlyReady());

    // Commands run one at a time in the order asked, so any frame command would have run before this one.
    Result<Json> listing = postFromPage({ { "type", "run" }, { "command", "ls -A" } });
    ASSERT_TRUE(listing.ok()) << listing.error();
    EXPECT_EQ(listing.value(), Json({ { "output", "" }, { "error", nullptr } }));
}

} // namespace
} // namespace zembrio::testing
