// Deliveries into the real web process through our extension: the argument arrives as the value it was, in
// order with the script calls, the page's promise jobs run after it, and what is not a delivery to one of
// the runtime's functions in one of the app's pages is refused without harm.
#include "Platform/PageCalls.h"
#include "TestPage.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

const std::string pageURL = "zembrio://app/runtime/index.html";

// A stand-in for the runtime's namespace: records what each function is handed, in the order of arrival.
const std::string runtimePage = R"(<!doctype html><script>
    const post = window.__zembrioPost;
    window.received = [];
    const record = (name) => (value) => {
        window.received.push({ name, type: typeof value, isArray: Array.isArray(value), value });
    };
    window.zembrio = {
        record: record("record"),
        system: { receiveAll: record("receiveAll") },
        notAFunction: 3,
        fails() { throw new Error("widget broke"); },
        later(value) { Promise.resolve().then(() => post(JSON.stringify({ type: "later", value }))); },
    };
    post(JSON.stringify({ type: "ready" }));
    </script>)";

class PageDeliveryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_page = std::make_unique<TestPage>();
        s_page->answerScheme = servingHTML(runtimePage);
    }
    static void TearDownTestSuite() { s_page.reset(); }

    void SetUp() override
    {
        // A handler from an earlier test may refer to that test's own PageCalls, so it is taken
        // off before the load, whose ready message would call it.
        s_page->answerMessage = nullptr;
        ASSERT_TRUE(s_page->loadAndWait(pageURL));
    }

    // Delivers and waits for the page's answer.
    static Status deliver(const std::string& path, const Json& argument)
    {
        // Empty until the callback runs, which keeps "no answer yet" apart from an answer that
        // reports a failure.
        std::optional<Status> answer;
        s_page->host().deliver(path, argument, [&answer](Status status) { answer = std::move(status); });
        // A timeout becomes a failure with its own text. The refusal cases also compare the text,
        // so a delivery that is never answered can't pass there as a refusal.
        if (!waitUntil([&] { return answer.has_value(); }))
            return failure("The delivery was never answered.");
        return *answer;
    }

    static Json received()
    {
        Result<Json> answer = s_page->run("return window.received");
        // An EXPECT, since gtest's ASSERT macros can't be used in a function that returns a value.
        // After a failure the caller gets a null Json, which matches none of the arrays the tests
        // compare with.
        EXPECT_TRUE(answer.ok()) << answer.error();
        return answer.ok() ? answer.value() : Json();
    }

    static std::unique_ptr<TestPage> s_page;
};

std::unique_ptr<TestPage> PageDeliveryTest::s_page;

TEST_F(PageDeliveryTest, TheArgumentArrivesAsTheValueItWas)
{
    // One nested value with the parts likeliest to change on the way: fractions, null, an empty
    // object, text beyond ASCII, quotes and a closing script tag. The last number is 2^53 - 1, the
    // top of the range in which a JavaScript number holds every integer exactly.
    const Json payloads = {
        { "cpu",
            { { "usage", 19.4 }, { "cores", Json::array({ { { "usage", 16 } }, { { "usage", 0.5 } } }) } } },
        { "network",
            { { "interface", nullptr }, { "online", true }, { "addresses", { "192.0.2.2", "fd00::2" } } } },
        { "nowPlaying", { { "title", "Ünïcödé ✓ 日本語 🎵, quotes \" and \\ backslash, </script>" } } },
        { "empty", Json::object() },
        { "big", 9007199254740991 },
    };
    struct Case {
        const char* name;
        Json value;
        const char* type;
        bool isArray;
    };
    const Case cases[] = {
        { "nested object", payloads, "object", false },
        { "array", Json::array({ 1, "two", nullptr, Json::array(), false }), "object", true },
        { "text that reads as JSON", "[1,2]", "string", false },
        { "number", -12.5, "number", false },
        { "false", false, "boolean", false },
        { "null", nullptr, "object", false },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The cases share one document, so the record is emptied first and each comparison expects
        // exactly one entry.
        ASSERT_TRUE(s_page->run("window.received = []; return true;").ok());
        Status delivered = deliver("zembrio.system.receiveAll", testCase.value);
        ASSERT_TRUE(delivered.ok()) << delivered.error();
        EXPECT_EQ(received(),
            Json::array({ { { "name", "receiveAll" }, { "type", testCase.type },
                { "isArray", testCase.isArray }, { "value", testCase.value } } }));
    }
}

// Deliveries keep their place among the calls, without completions as the app makes them, and the ready
// gate drops them as it drops calls.
TEST_F(PageDeliveryTest, DeliveriesAndCallsArriveInTheOrderTheyWereMade)
{
    PageCalls calls(s_page->host());
    s_page->answerMessage = [&calls](PageMessage& message) {
        if (parseJson(message.body) == Json({ { "type", "ready" } }))
            calls.markReady();
        message.reply(PageReply::none());
    };
    std::size_t before = s_page->messages.size();
    calls.load(pageURL);
    // Had this text reached the new page, it would stand among the values compared at the end and
    // break the sequence.
    EXPECT_FALSE(calls.deliver("zembrio.record", "before ready"));
    ASSERT_TRUE(s_page->waitForMessages(before + 1));
    ASSERT_TRUE(calls.isReady());

    int answered = 0;
    auto count = [&answered](Result<Json>) { ++answered; };
    // Calls carry the even numbers and deliveries the odd ones: round 3 sends 6, then 7. If either
    // route overtook the other, the record would no longer run from 0 to 39.
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(calls.call("window.zembrio.record(value)", { { "value", 2 * round } }, count));
        ASSERT_TRUE(calls.deliver("zembrio.record", 2 * round + 1));
    }
    // Only the 20 calls are counted. The last delivery, 39, is made after the last call, so this
    // wait doesn't prove it arrived; the script call that reads the record is made later still and
    // comes after it if order is kept.
    ASSERT_TRUE(waitUntil([&] { return answered == 20; }));
    Json values = Json::array();
    for (const Json& entry : received())
        values.push_back(entry["value"]);
    Json expected = Json::array();
    for (int value = 0; value < 40; ++value)
        expected.push_back(value);
    EXPECT_EQ(values, expected);
}

// The page's promise jobs that a delivered function starts run after it, with nothing else to wake the page.
TEST_F(PageDeliveryTest, WorkTheFunctionQueuesRunsAfterIt)
{
    std::size_t before = s_page->messages.size();
    // No script call is made between the delivery and the wait, as running one could itself set
    // off the pending promise job and hide that the delivery had not.
    s_page->host().deliver("zembrio.later", { { "n", 1 } });
    ASSERT_TRUE(s_page->waitForMessages(before + 1));
    EXPECT_EQ(
        parseJson(s_page->messages.back().body), Json({ { "type", "later" }, { "value", { { "n", 1 } } } }));
}

TEST_F(PageDeliveryTest, WhatIsNoDeliveryToARuntimeFunctionIsRefusedWithoutHarm)
{
    struct Case {
        std::string path;
        Json argument;
        const char* mentions;
    };
    // Paths start at zembrio and are plain names joined by dots, so other spellings are refused,
    // as are paths that end at nothing or at a value that can't be called. The constructor entries
    // exist in the page but are inherited from JavaScript: record.constructor is Function, which
    // turns text into code. The last two name real functions: fails is reached and its error comes
    // back, while record is refused for a text of 5,242,880 characters.
    const Case cases[] = {
        { "", 1, "names no function" },
        { "zembrio", 1, "names no function" },
        { "record", 1, "names no function" },
        { "window.zembrio.record", 1, "names no function" },
        { "zembrio.", 1, "names no function" },
        { "zembrio..record", 1, "names no function" },
        { ".zembrio.record", 1, "names no function" },
        { "zembrio.record()", 1, "names no function" },
        { "zembrio['record']", 1, "names no function" },
        { "zembrio.record;window.received.push(1)", 1, "names no function" },
        { "zembrio.re cord", 1, "names no function" },
        { "zembrio.1record", 1, "names no function" },
        { "zembrio.récord", 1, "names no function" },
        { "zembrio.constructor", "window.received.push(1)", "names no function" },
        { "zembrio.record.constructor", "window.received.push(1)", "names no function" },
        { "zembrio.__proto__.toString", 1, "names no function" },
        { "zembrio.a.b.c.d.e.f.g.h", 1, "names no function" },
        { "zembrio." + std::string(200, 'a'), 1, "names no function" },
        { "zembrio.noSuchFunction", 1, "names no function" },
        { "zembrio.notAFunction", 1, "names no function" },
        { "zembrio.notAFunction.deeper", 1, "names no function" },
        { "zembrio.system.missing.deeper", 1, "names no function" },
        { "zembrio.fails", 1, "widget broke" },
        { "zembrio.record", std::string(5 * 1024 * 1024, 'x'), "too large" },
    };
    for (const Case& testCase : cases) {
        // Cut to 60 characters so that the path with 200 letters doesn't fill the trace.
        SCOPED_TRACE(testCase.path.substr(0, 60));
        Status delivered = deliver(testCase.path, testCase.argument);
        ASSERT_FALSE(delivered.ok());
        EXPECT_NE(delivered.error().find(testCase.mentions), std::string::npos) << delivered.error();
    }
    // Also catches a path run as script: the one with the semicolon would have pushed 1 onto this
    // list.
    EXPECT_EQ(received(), Json::array()) << "a refused delivery reached a function";

    // The page goes on as before.
    Status delivered = deliver("zembrio.record", "after");
    ASSERT_TRUE(delivered.ok()) << delivered.error();
    // The record was empty until now, so the first entry is this delivery.
    EXPECT_EQ(received().at(0)["value"], "after");
}

TEST_F(PageDeliveryTest, APageOutsideTheAppsSchemeTakesNoDeliveries)
{
    // This page has its own zembrio.record, so the path would resolve here; the refusal must come
    // from the page's address.
    ASSERT_TRUE(s_page->loadAndWait("data:text/html,<script>window.zembrio = { record() { "
                                    "document.title = 'reached'; } };</script>"));
    Status delivered = deliver("zembrio.record", 1);
    ASSERT_FALSE(delivered.ok());
    EXPECT_NE(delivered.error().find("takes no deliveries"), std::string::npos) << delivered.error();
    // The page sets no title, so an empty one shows that record never ran. Script calls still work
    // here, unlike deliveries.
    Result<Json> title = s_page->run("return document.title");
    ASSERT_TRUE(title.ok()) << title.error();
    EXPECT_EQ(title.value(), "");
}

} // namespace
} // namespace zembrio::testing
