// The Messages client: the request body's shape, the answer's reading, and one whole exchange with the
// scripted server.
#include "AI/AnthropicClient.h"

#include "AI/AIClients.h"
#include "ModelServerFixture.h"

namespace zembrio {
namespace {

using testing::ModelServerTest;
using testing::testAPIKey;

// The signature is built with an explicit length of 8, its exact byte count, so the fake image is
// 14 bytes in all. The text after it is no real image data, so these tests need only the leading
// bytes to look like a PNG.
const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
// The base64 form of the 14 bytes above: four full groups of three, then two bytes left over,
// hence 20 characters ending in a single "=". Change one constant and the other must follow.
const std::string pngBase64 = "iVBORw0KGgpwaXhlbHM=";

AIEndpoint endpoint(bool sendsImages = true)
{
    return { AIProvider::Anthropic, "https://api.anthropic.com/v1", "claude-sonnet-5", "k", sendsImages };
}

AIMessage user(std::vector<AIPart> parts)
{
    return { AIMessage::Role::User, std::move(parts), std::nullopt };
}

AIMessage assistant(std::vector<AIPart> parts)
{
    return { AIMessage::Role::Assistant, std::move(parts), std::nullopt };
}

// The description is built first because it reads the name, which the return statement then moves
// away.
AITool tool(std::string name, std::string schema = R"({"type":"object"})")
{
    std::string description = "Does " + name;
    return { std::move(name), std::move(description), std::move(schema) };
}

class AnthropicClientBody : public ::testing::Test {
protected:
    // Builds the JSON without sending anything. The client is a temporary, which is fine because
    // the returned Json is a value of its own.
    Json body(
        const std::vector<AIMessage>& messages, const std::vector<AITool>& tools, bool sendsImages = true)
    {
        return AnthropicClient(endpoint(sendsImages), session).body("Be brief.", messages, tools);
    }

    // Order matters here: members are initialised from top to bottom and destroyed in reverse, so
    // the session, built from the queue and the workers, comes last and goes first.
    VirtualMainQueue queue;
    WorkerPool workers { "ai-test", 1 };
    AIHTTPSession session { queue, workers };
};

TEST_F(AnthropicClientBody, HoldsExactlyTheFiveKeysInTheMessagesShape)
{
    // Covers every part kind the body has to translate, with an image both as a part of its own
    // and inside a tool result. The second result answers "toolu_2", which no call here made, and
    // is still expected in the output.
    std::vector<AIMessage> messages {
        user({ AITextPart { "Make a clock." }, AIImagePart { png } }),
        assistant({ AITextPart { "Writing it." },
            AIToolCallPart { "toolu_1", "write_widget", R"({"code":"export const x = 1"})" } }),
        user({ AIToolResultPart { "toolu_1", "Rendered.", png, false },
            AIToolResultPart { "toolu_2", "Failed.", std::nullopt, true } }),
    };
    // The raw string is cut twice to splice in the base64 text; the quote just before each cut and
    // just after it belongs to the JSON. Since parsed values are compared, spacing and key order
    // don't count, but an extra or missing key fails.
    Json expected = Json::parse(R"({
        "model": "claude-sonnet-5",
        "max_tokens": 16000,
        "system": [{"type": "text", "text": "Be brief.", "cache_control": {"type": "ephemeral"}}],
        "tools": [
            {"name": "write_widget", "description": "Does write_widget", "input_schema": {"type": "object"}},
            {"name": "list_sources", "description": "Does list_sources", "input_schema": {},
             "cache_control": {"type": "ephemeral"}}
        ],
        "messages": [
            {"role": "user", "content": [
                {"type": "text", "text": "Make a clock."},
                {"type": "image", "source": {"type": "base64", "media_type": "image/png", "data": ")"
        + pngBase64 + R"("}}
            ]},
            {"role": "assistant", "content": [
                {"type": "text", "text": "Writing it."},
                {"type": "tool_use", "id": "toolu_1", "name": "write_widget", "input": {"code": "export const x = 1"}}
            ]},
            {"role": "user", "content": [
                {"type": "tool_result", "tool_use_id": "toolu_1", "is_error": false, "content": [
                    {"type": "text", "text": "Rendered."},
                    {"type": "image", "source": {"type": "base64", "media_type": "image/png", "data": ")"
        + pngBase64 + R"("}}
                ]},
                {"type": "tool_result", "tool_use_id": "toolu_2", "is_error": true, "content": [
                    {"type": "text", "text": "Failed."}
                ]}
            ]}
        ]
    })");
    // The second schema is not valid JSON, so the expected input_schema falls back to an empty
    // object. Being last, that tool also carries the cache marker.
    EXPECT_EQ(body(messages, { tool("write_widget"), tool("list_sources", "[not an object]") }), expected);
}

TEST_F(AnthropicClientBody, MarksOnlyTheSystemBlockAndTheLastTool)
{
    // With no tools the key stays, as an empty array. Equal first and last positions rule out a
    // second marker; that the system block has one is settled by the exact comparison in the test
    // above.
    Json none = body({ user({ AITextPart { "hi" } }) }, {});
    EXPECT_EQ(none["tools"], Json::array());
    EXPECT_EQ(none.dump().find("cache_control"), none.dump().rfind("cache_control")) << "only one marker";

    Json three = body({}, { tool("a"), tool("b"), tool("c") });
    EXPECT_FALSE(three["tools"][0].contains("cache_control"));
    EXPECT_FALSE(three["tools"][1].contains("cache_control"));
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces.
    EXPECT_EQ(three["tools"][2]["cache_control"], (Json { { "type", "ephemeral" } }));
}

TEST_F(AnthropicClientBody, SendsAToolResultsImageOnlyToAnEndpointThatSeesImages)
{
    std::vector<AIMessage> messages { user(
        { AIImagePart { png }, AIToolResultPart { "t", "ok", png, false } }) };
    // Kept in a named variable because content below is a reference into it.
    Json blind = body(messages, {}, false);
    const Json& content = blind["messages"][0]["content"];
    EXPECT_EQ(content[0]["type"], "image") << "a plain image part is always sent";
    EXPECT_EQ(content[1]["content"], Json::parse(R"([{"type":"text","text":"ok"}])"));
    EXPECT_EQ(content[1]["is_error"], false);
}

// Neither call "a" nor "b" gets a result, yet the two messages must stay two: no result is made up
// and no call is dropped.
TEST_F(AnthropicClientBody, SendsUnansweredToolCallsAsTheyAre)
{
    std::vector<AIMessage> messages {
        assistant({ AIToolCallPart { "a", "list_sources", "{}" },
            AIToolCallPart { "b", "sample_source", "oops" } }),
        user({ AITextPart { "Never mind." } }),
    };
    Json sent = body(messages, {});
    ASSERT_EQ(sent["messages"].size(), 2u);
    EXPECT_EQ(sent["messages"][0]["content"].size(), 2u);
    EXPECT_EQ(sent["messages"][0]["content"][1]["input"], Json::object()) << "arguments that are no object";
    EXPECT_EQ(sent["messages"][1]["content"], Json::parse(R"([{"type":"text","text":"Never mind."}])"));
}

// Text and tool calls become parts in their order, while thinking goes to reasoning, joined by a
// newline and untrimmed: " first " and "second" give " first \nsecond". Tool input is turned back
// into a JSON string, "{}" when absent. Blocks lacking a needed field or of another type are
// skipped, and an empty thinking block leaves reasoning unset rather than empty.
TEST(AnthropicClientParse, ReadsTextToolCallsAndThinking)
{
    struct Case {
        const char* name;
        const char* answer;
        std::vector<AIPart> parts;
        std::optional<std::string> reasoning;
    };
    const Case cases[] = {
        { "empty content", R"({"content":[]})", {}, std::nullopt },
        { "text and a tool call",
            R"({"content":[{"type":"text","text":"Here."},{"type":"tool_use","id":"t1","name":"write_widget","input":{"code":"x"}}],"usage":{}})",
            { AITextPart { "Here." }, AIToolCallPart { "t1", "write_widget", R"({"code":"x"})" } },
            std::nullopt },
        { "two thinking blocks",
            R"({"content":[{"type":"thinking","thinking":" first "},{"type":"thinking","thinking":"second"},{"type":"text","text":"Done."}]})",
            { AITextPart { "Done." } }, " first \nsecond" },
        { "a tool call without input", R"({"content":[{"type":"tool_use","id":"t2","name":"list_sources"}]})",
            { AIToolCallPart { "t2", "list_sources", "{}" } }, std::nullopt },
        { "malformed blocks dropped",
            R"({"content":[{"type":"text"},{"type":"tool_use","name":"x"},{"type":"tool_use","id":"y"},{"text":"no type"},{"type":7},{"type":"redacted_thinking","data":"z"},{"type":"thinking","thinking":""}]})",
            {}, std::nullopt },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto reply = AnthropicClient::parse(Json::parse(testCase.answer));
        // Stops the test before the reply is dereferenced, so later cases don't run after a
        // failure here.
        ASSERT_TRUE(reply.ok());
        EXPECT_EQ(reply->role, AIMessage::Role::Assistant);
        EXPECT_EQ(reply->parts, testCase.parts);
        EXPECT_EQ(reply->reasoning, testCase.reasoning);
    }
}

// Content must be an array of objects. A bare 1 in it fails the whole answer, whereas an object
// block with missing fields is merely dropped and an empty array succeeds.
TEST(AnthropicClientParse, FailsWithoutAContentArray)
{
    for (const char* answer : { R"({"id":"msg"})", R"({"content":"text"})", R"({"content":[1]})" }) {
        auto reply = AnthropicClient::parse(Json::parse(answer));
        ASSERT_FALSE(reply.ok()) << answer;
        EXPECT_EQ(reply.error().description(), "Unexpected answer from the AI service: no content");
    }
}

class AnthropicClientExchange : public ModelServerTest { };

TEST_F(AnthropicClientExchange, PostsTheBodyWithTheProvidersHeadersAndReadsTheReply)
{
    // The answer is queued before sending, so the server has it ready when the request arrives.
    script({ json(200, R"({"content":[{"type":"text","text":"Hello."}]})") });
    AnthropicClient client(endpoint(AIProvider::Anthropic), session);
    std::vector<AIMessage> messages { user({ AITextPart { "Hi" } }) };
    // Declared before the call because the callback writes to it by reference.
    std::optional<Result<AIMessage, AIClientError>> result;
    AICall call
        = client.send("Be brief.", messages, { tool("write_widget") }, [&](auto reply) { result = reply; });
    // The callback must not run before send returns; await then waits for the result to be filled
    // in.
    EXPECT_FALSE(result.has_value()) << "never inside send";
    auto reply = await(result);
    ASSERT_TRUE(reply.ok()) << reply.error().description();
    EXPECT_EQ(reply->text(), "Hello.");

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/messages");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(request.header("x-api-key"), testAPIKey);
    // The key travels in x-api-key alone, not as a bearer token.
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
    EXPECT_EQ(Json::parse(request.body), client.body("Be brief.", messages, { tool("write_widget") }));
    // The comparison above ignores formatting; this one pins the exact bytes, so whitespace or a
    // different key order would fail.
    EXPECT_EQ(request.body, AIClients::string(client.body("Be brief.", messages, { tool("write_widget") })))
        << "compact";
    EXPECT_EQ(client.request("", {}, {}).timeoutSeconds, 600);
}

TEST_F(AnthropicClientExchange, PassesOnTheHTTPLayersFailures)
{
    // The status is 200 and the JSON is valid, so the error comes from reading the answer, which
    // has no content array. It must reach the callback with the same wording that parse gives.
    script({ json(200, R"({"type":"message"})") });
    AnthropicClient client(endpoint(AIProvider::Anthropic), session);
    std::optional<Result<AIMessage, AIClientError>> result;
    AICall call = client.send("s", {}, {}, [&](auto reply) { result = reply; });
    auto reply = await(result);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().description(), "Unexpected answer from the AI service: no content");
}

} // namespace
} // namespace zembrio
