// Calls into the page through the real web view: arguments travel as JSON text and arrive parsed, answers
// and failures come back, and the ready gate drops calls made before "ready".
#include "Platform/PageCalls.h"
#include "TestPage.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

const std::string pageURL = "zembrio://app/runtime/index.html";

// A stand-in for the runtime: a namespace that records each call's argument and reports "ready".
const std::string runtimePage = R"(<!doctype html><script>
    window.received = [];
    window.zembrio = {
        setPaused(paused) { window.received.push({ name: "setPaused", type: typeof paused, value: paused }); },
        setWidgets(widgets) { window.received.push({ name: "setWidgets", isArray: Array.isArray(widgets), value: widgets }); },
    };
    window.__zembrioPost(JSON.stringify({ type: "ready" }));
    </script>)";

class PageCallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_page = std::make_unique<TestPage>();
        // Set before the first load: the address has the app's own scheme, so this handler
        // supplies the HTML.
        s_page->answerScheme = servingHTML(runtimePage);
    }
    // Ends the page while the program still runs; otherwise the static pointer would destroy it
    // during exit.
    static void TearDownTestSuite() { s_page.reset(); }

    // A new document also means an empty window.received. If the load fails, the assertion here
    // keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(s_page->loadAndWait(pageURL)); }

    static std::unique_ptr<TestPage> s_page;
};

std::unique_ptr<TestPage> PageCallTest::s_page;

TEST_F(PageCallTest, ArgumentsArriveAsTheValuesTheyWere)
{
    struct Case {
        const char* name;
        Json value;
        const char* type;
    };
    // The type column holds what JavaScript's typeof gives, which is "object" for arrays and null
    // as well. It also catches text parsed twice: "[1,2]" would then arrive as an array and report
    // "object" instead of "string".
    const Case cases[] = {
        { "true", true, "boolean" },
        { "false", false, "boolean" },
        { "number", 12.5, "number" },
        { "text", "quotes \" and \\ backslash, ünïcödé, </script>", "string" },
        { "text that reads as JSON", "[1,2]", "string" },
        { "array", Json::array({ 1, "two", nullptr, Json::array() }), "object" },
        { "object", { { "nested", { { "list", { true } } } }, { "empty", Json::object() } }, "object" },
        { "null", nullptr, "object" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Result<Json> answer
            = s_page->run("return { type: typeof value, value: value }", { { "value", testCase.value } });
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(answer.value(), Json({ { "type", testCase.type }, { "value", testCase.value } }));
    }
}

TEST_F(PageCallTest, SeveralArgumentsAreEachALocalName)
{
    // The avoid argument is a list holding one object, so its length in the page is 1.
    Result<Json> answer = s_page->run("return [mode, anchor, avoid.length]",
        { { "mode", "bento" }, { "anchor", "top-left" }, { "avoid", Json::array({ { { "x", 1 } } }) } });
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), Json({ "bento", "top-left", 1 }));
}

TEST_F(PageCallTest, AnswersComeBackAsJsonAndFailuresAsTheirDescription)
{
    // The promise settles from a timer, so the answer exists only in a later turn of the page's
    // loop and run has to wait for it.
    Result<Json> awaited
        = s_page->run("return await new Promise(resolve => setTimeout(() => resolve({ n: 3 }), 0))");
    ASSERT_TRUE(awaited.ok()) << awaited.error();
    EXPECT_EQ(awaited.value(), Json({ { "n", 3 } }));

    // A script that returns nothing still succeeds, with null as its value.
    Result<Json> nothing = s_page->run("window.zembrio.setPaused(true)");
    ASSERT_TRUE(nothing.ok()) << nothing.error();
    EXPECT_TRUE(nothing.value().is_null());

    struct Case {
        const char* script;
        const char* mentions;
    };
    // A thrown error, a call to a missing function and a rejected promise all have to end as
    // failures. Only a fragment is compared, as the engine may word the rest its own way.
    const Case failures[] = {
        { "throw new Error('widget broke')", "widget broke" },
        { "window.zembrio.noSuchFunction(1)", "noSuchFunction" },
        { "await Promise.reject(new Error('rejected inside'))", "rejected inside" },
    };
    for (const Case& testCase : failures) {
        SCOPED_TRACE(testCase.script);
        Result<Json> answer = s_page->run(testCase.script);
        ASSERT_FALSE(answer.ok());
        EXPECT_NE(answer.error().find(testCase.mentions), std::string::npos) << answer.error();
    }
}

// Calls before "ready" never reach the page, and loading again closes the gate until the next "ready".
TEST_F(PageCallTest, CallsBeforeReadyAreDropped)
{
    PageCalls calls(s_page->host());
    int completions = 0;
    auto count = [&completions](Result<Json>) { ++completions; };
    s_page->answerMessage = [&calls](PageMessage& message) {
        if (parseJson(message.body) == Json({ { "type", "ready" } }))
            calls.markReady();
        message.reply(PageReply::none());
    };

    // Counted before the load, so before + 1 means one new message, however many earlier loads
    // left in the list.
    std::size_t before = s_page->messages.size();
    calls.load(pageURL);
    EXPECT_FALSE(calls.isReady());
    // Dropped calls pass true and the accepted one below passes false, so a call that slipped
    // through would show in window.received.
    EXPECT_FALSE(calls.call("window.zembrio.setPaused(paused)", { { "paused", true } }, count));
    ASSERT_TRUE(s_page->waitForMessages(before + 1));
    ASSERT_TRUE(calls.isReady());

    EXPECT_TRUE(calls.call("window.zembrio.setPaused(paused)", { { "paused", false } }, count));
    EXPECT_TRUE(calls.call("window.zembrio.setWidgets(widgets)",
        { { "widgets", Json::array({ { { "id", "Clock-jsx" }, { "scale", 1 } } }) } }, count));
    // Acceptance only means the call was handed on; its completion arrives later, while waitUntil
    // runs.
    ASSERT_TRUE(waitUntil([&] { return completions == 2; }));
    Result<Json> received = s_page->run("return window.received");
    ASSERT_TRUE(received.ok()) << received.error();
    EXPECT_EQ(received.value(), Json::parse(R"([
        { "name": "setPaused", "type": "boolean", "value": false },
        { "name": "setWidgets", "isArray": true, "value": [{ "id": "Clock-jsx", "scale": 1 }] }
    ])"));

    // The gate must close as soon as the load is asked for, not when the new page arrives.
    calls.load(pageURL);
    EXPECT_FALSE(calls.call("window.zembrio.setPaused(paused)", { { "paused", true } }, count));
    // The handler holds a reference to the local calls, and this load's ready message may still
    // come, so it is taken off before calls goes away.
    s_page->answerMessage = nullptr;
    EXPECT_EQ(completions, 2);
}

} // namespace
} // namespace zembrio::testing
