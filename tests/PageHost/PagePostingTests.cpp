// Messages posted through window.__zembrioPost by the real web process and our extension: the frame
// identity each one carries, how the reply settles the page's promise, and that the function goes to its
// first reader only.
#include "TestPage.h"

#include <gtest/gtest.h>
#include <map>

namespace zembrio::testing {
namespace {

const std::string mainURL = "zembrio://app/runtime/index.html";
// Same scheme but another host, which makes this frame a different origin from the main page.
const std::string otherOriginURL = "zembrio://other/frame.html";

// Every frame takes its posting function once, as the runtime does, and says hello once loaded; the embedded
// frames then post what their own promise settled with. The main page keeps its function for the tests.
const std::map<std::string, std::string> pages = {
    { mainURL,
        R"(<!doctype html><script>
        const post = window.__zembrioPost;
        window.fixture = { post };
        post(JSON.stringify({ type: "hello", from: "main" }));
        </script>
        <iframe src=")"
            + otherOriginURL + R"("></iframe>
        <iframe srcdoc="<script>const post = window.__zembrioPost;
            post(JSON.stringify({ type: 'hello', from: 'srcdoc' }))
            .then(value => post(JSON.stringify({ type: 'settled', from: 'srcdoc', value })));
            </script>"></iframe>)" },
    { otherOriginURL, R"(<!doctype html><script>
        const post = window.__zembrioPost;
        post(JSON.stringify({ type: "hello", from: "other" }))
            .catch(error => post(JSON.stringify({ type: "settled", from: "other", error: String(error) })));
        </script>)" },
};

// The page is loaded once for the suite, and the tests of frame identity and of embedded promises
// read the messages gathered during that load. The remaining tests post bodies of other types, so
// they don't disturb what posted() finds.
class PagePostingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_page = std::make_unique<TestPage>();
        s_page->answerScheme = [](std::shared_ptr<SchemeTask> task) {
            auto found = pages.find(task->url());
            if (found == pages.end())
                task->respond({ 404, "text/plain", "no-store", {} });
            else
                task->respond({ 200, "text/html; charset=utf-8", "no-store", found->second });
        };
        // Hellos from the embedded frames are answered the way the bridge answers sub-frames.
        s_page->answerMessage = [](PageMessage& message) {
            // Only the hellos of the embedded frames get a value or a failure. The rest, bodies
            // that are not JSON among them, get an empty reply, which still settles their promise.
            // The handler is in place before the load, since the hellos are posted while the page
            // loads.
            std::optional<Json> body = parseJson(message.body);
            bool hello = body && body->value("type", "") == "hello";
            if (hello && body->value("from", "") == "srcdoc")
                message.reply(PageReply::withValue({ { "seen", true } }));
            else if (hello && body->value("from", "") == "other")
                message.reply(PageReply::failure("Not available here"));
            else
                message.reply(PageReply::none());
        };
        ASSERT_TRUE(s_page->loadAndWait(mainURL));
        // Five messages: a hello from the main page, the srcdoc frame and the other frame, then a
        // settled message from each of the two frames once its hello has been answered.
        ASSERT_TRUE(s_page->waitForMessages(5)) << s_page->messages.size() << " messages";
    }
    static void TearDownTestSuite() { s_page.reset(); }

    static std::optional<PageMessage> posted(const std::string& type, const std::string& from)
    {
        for (const PageMessage& message : s_page->messages) {
            std::optional<Json> body = parseJson(message.body);
            if (body && body->value("type", "") == type && body->value("from", "") == from)
                return message;
        }
        return std::nullopt;
    }

    static std::unique_ptr<TestPage> s_page;
};

std::unique_ptr<TestPage> PagePostingTest::s_page;

TEST_F(PagePostingTest, EachMessageCarriesTheIdentityOfTheFrameThatPostedIt)
{
    struct Case {
        const char* from;
        FrameIdentity expected;
    };
    // A srcdoc document shares its parent's origin, yet it is reported as about:srcdoc and not
    // under the main page's address.
    const Case cases[] = {
        { "main", { true, mainURL } },
        { "other", { false, otherOriginURL } },
        { "srcdoc", { false, "about:srcdoc" } },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.from);
        std::optional<PageMessage> message = posted("hello", testCase.from);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->frame.isMainFrame, testCase.expected.isMainFrame);
        EXPECT_EQ(message->frame.url, testCase.expected.url);
    }
}

TEST_F(PagePostingTest, EmbeddedFramesPromisesSettleWithTheirReplies)
{
    std::optional<PageMessage> fromSrcdoc = posted("settled", "srcdoc");
    ASSERT_TRUE(fromSrcdoc);
    EXPECT_EQ(parseJson(fromSrcdoc->body)->at("value"), Json({ { "seen", true } }));
    std::optional<PageMessage> fromOther = posted("settled", "other");
    ASSERT_TRUE(fromOther);
    // The text must match exactly. An Error object would turn into text starting with "Error: ",
    // so this also fails if the promise is rejected with one instead of the bare message.
    EXPECT_EQ(parseJson(fromOther->body)->at("error"), "Not available here");
}

TEST_F(PagePostingTest, TheReplySettlesThePromiseWithAValueNothingOrTheFailureText)
{
    struct Case {
        const char* name;
        PageReply reply;
        Json expected;
    };
    const Case cases[] = {
        { "value",
            PageReply::withValue(
                { { "status", 200 }, { "text", "ünïcödé \"quoted\"" }, { "list", { 1, nullptr } } }),
            { { "resolved",
                { { "status", 200 }, { "text", "ünïcödé \"quoted\"" }, { "list", { 1, nullptr } } } } } },
        { "none", PageReply::none(), { { "resolved", "undefined" } } },
        { "failure", PageReply::failure("Not available here"), { { "rejected", "Not available here" } } },
    };
    // JSON has no undefined, so the script names it in a string. It posts through the function the
    // page kept at load, because a new read of the property would give one that refuses.
    const std::string script = R"(
        try {
            const value = await fixture.post(JSON.stringify({ type: "ask" }));
            return { resolved: value === undefined ? "undefined" : value };
        } catch (error) {
            return { rejected: String(error) };
        })";
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The handler refers to the current case, so it is set anew for each one, and run() has
        // the answer before the loop moves on. A later test whose messages reach the host must set
        // its own handler first.
        s_page->answerMessage = [&](PageMessage& message) { message.reply(testCase.reply); };
        Result<Json> answer = s_page->run(script);
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(answer.value(), testCase.expected);
    }
}

// A handler may keep the message and reply after it has returned; the promise waits for it, and a second
// reply changes nothing.
TEST_F(PagePostingTest, ALaterReplySettlesThePromiseOnce)
{
    std::optional<PageMessage> kept;
    s_page->answerMessage = [&](PageMessage& message) { kept = message; };
    std::size_t before = s_page->messages.size();
    // The callback shares ownership of the slot, because the answer may come after a failed
    // assertion has ended the test. The outer optional is empty until the call is answered, which
    // keeps that apart from a call that failed.
    auto answer = std::make_shared<std::optional<Result<Json>>>();
    // run() would wait for an answer that cannot come before the reply below, so the call is
    // started without waiting.
    s_page->host().callAsyncFunction("return await fixture.post(jsonText)",
        { { "jsonText", R"({"type":"later"})" } },
        [answer](Result<Json> result) { *answer = std::move(result); });
    ASSERT_TRUE(s_page->waitForMessages(before + 1));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->body, R"({"type":"later"})");
    EXPECT_FALSE(answer->has_value());

    // Both replies are sent before the test waits again, so an answer of 2 would show that the
    // second had overridden the first.
    kept->reply(PageReply::withValue({ { "n", 1 } }));
    kept->reply(PageReply::withValue({ { "n", 2 } }));
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
    ASSERT_TRUE(answer->value().ok());
    EXPECT_EQ(answer->value().value(), Json({ { "n", 1 } }));
}

// Each read after the first, whichever way it reaches the property, gets a function that refuses without
// posting, and the property can be neither replaced nor listed.
TEST_F(PagePostingTest, OnlyTheFirstReaderGetsThePostingFunction)
{
    std::size_t before = s_page->messages.size();
    // The page took the first read while loading, so all five readers come after it. The last two
    // try to swap the property and then read it again; a successful swap would show up as the
    // value "fake" instead of the refusal. Defining the property anew may throw, which is caught
    // so that the read still happens.
    Result<Json> answer = s_page->run(R"(
        const outcome = async post => {
            try {
                return { value: await post(JSON.stringify({ type: "late" })) };
            } catch (error) {
                return { error: String(error) };
            }
        };
        const readers = {
            window: () => window.__zembrioPost,
            global: () => __zembrioPost,
            getter: () => Object.getOwnPropertyDescriptor(window, "__zembrioPost").get.call(window),
            replaced: () => { window.__zembrioPost = () => Promise.resolve("fake"); return window.__zembrioPost; },
            redefined: () => {
                try { Object.defineProperty(window, "__zembrioPost", { value: () => "fake" }); } catch {}
                return window.__zembrioPost;
            },
        };
        const outcomes = {};
        for (const [name, read] of Object.entries(readers))
            outcomes[name] = await outcome(read());
        outcomes.listed = Object.keys(window).includes("__zembrioPost");
        return outcomes;)");
    ASSERT_TRUE(answer.ok()) << answer.error();
    const Json refused = { { "error", "Not available here" } };
    EXPECT_EQ(answer.value(),
        Json({ { "window", refused }, { "global", refused }, { "getter", refused }, { "replaced", refused },
            { "redefined", refused }, { "listed", false } }));
    // A refusal that had still posted would have added a "late" message to the list.
    EXPECT_EQ(s_page->messages.size(), before);
}

} // namespace
} // namespace zembrio::testing
