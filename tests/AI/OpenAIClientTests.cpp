// The chat-completions client: the "messages" array built from the conversation, the answer's first choice,
// and one whole exchange with the scripted server for each kind of provider's headers.
#include "AI/OpenAIClient.h"

#include "AI/AIClients.h"
#include "ModelServerFixture.h"

namespace zembrio {
namespace {

using testing::ModelServerTest;
using testing::testAPIKey;

// Tests the client in three layers: body(), which turns a conversation and tools into the
// request's JSON; parse(), which turns an answer's JSON into a message; and send(), which does the
// whole exchange over HTTP. The first two work on values alone, with no server in play. The last
// scripts an answer, runs the queue until the callback has filled a slot, and then inspects the
// request the server recorded.
const std::string png = "PNGDATA1";
// The data URL expected for png, so the two constants have to change together.
const std::string preview = "data:image/png;base64,UE5HREFUQTE=";

AIMessage user(std::vector<AIPart> parts)
{
    return { AIMessage::Role::User, std::move(parts), std::nullopt };
}

AIMessage assistant(std::vector<AIPart> parts)
{
    return { AIMessage::Role::Assistant, std::move(parts), std::nullopt };
}

// Builds request bodies for a fixed endpoint without a key, so that the cases vary only in
// conversation, tools and image support.
class OpenAIClientBody : public ::testing::Test {
protected:
    // The body's "messages" after the system entry.
    Json messages(const std::vector<AIMessage>& conversation, bool sendsImages = true)
    {
        // The local variable hides the method of the same name, even in its own initializer, hence
        // the explicit this.
        Json body = this->body(conversation, {}, sendsImages);
        // Checked here once for each conversation, so the expected arrays in the cases can leave
        // the system entry out.
        EXPECT_EQ(body["messages"][0], (Json { { "role", "system" }, { "content", "Be brief." } }));
        Json rest = body["messages"];
        rest.erase(rest.begin());
        return rest;
    }

    Json body(
        const std::vector<AIMessage>& conversation, const std::vector<AITool>& tools, bool sendsImages = true)
    {
        AIEndpoint endpoint { AIProvider::Ollama, "http://localhost:11434/v1", "qwen", std::nullopt,
            sendsImages };
        return OpenAIClient(endpoint, session).body("Be brief.", conversation, tools);
    }

    // Members are built in this order and destroyed in reverse: the session takes the queue and
    // the workers, so it has to come after both.
    VirtualMainQueue queue;
    WorkerPool workers { "ai-test", 1 };
    AIHTTPSession session { queue, workers };
};

TEST_F(OpenAIClientBody, BuildsTheMessagesArray)
{
    struct Case {
        const char* name;
        std::vector<AIMessage> conversation;
        bool sendsImages;
        const char* expected;
    };
    // A named string and not a temporary, since a case keeps only the c_str() pointer; the same
    // goes for the next one.
    const std::string withImage
        = R"([{"role":"user","content":[{"type":"text","text":"Look"},{"type":"image_url","image_url":{"url":")"
        + preview + R"("}}]}])";
    // The two tool entries stay next to each other, and the images of both results follow in a
    // single user message with a caption, instead of one message after each result.
    const std::string previews
        = R"([{"role":"tool","tool_call_id":"a","content":"Rendered."},{"role":"tool","tool_call_id":"b","content":"Also."},{"role":"user","content":[{"type":"text","text":"The widget preview:"},{"type":"image_url","image_url":{"url":")"
        + preview + R"("}},{"type":"image_url","image_url":{"url":")" + preview + R"("}}]}])";
    // Content is a plain string, with texts joined by a newline, until an image has to be sent;
    // then it becomes an array of typed parts. A blind endpoint gets the same messages with the
    // images left out. A failed result is marked by the prefix "Error: ". Parts that do not fit
    // the role are dropped: "A", an image, a result and "B" from the assistant become "A\nB". Tool
    // calls without text still carry an empty content, and calls nobody answered are sent as they
    // are.
    const Case cases[] = {
        { "two texts", { user({ AITextPart { "one" }, AITextPart { "two" } }) }, true,
            R"([{"role":"user","content":"one\ntwo"}])" },
        { "a text and an image", { user({ AITextPart { "Look" }, AIImagePart { png } }) }, true,
            withImage.c_str() },
        { "an image to a blind endpoint", { user({ AITextPart { "Look" }, AIImagePart { png } }) }, false,
            R"([{"role":"user","content":"Look"}])" },
        { "two results with previews",
            { user({ AIToolResultPart { "a", "Rendered.", png, false },
                AIToolResultPart { "b", "Also.", png, false } }) },
            true, previews.c_str() },
        { "the same results, blind",
            { user({ AIToolResultPart { "a", "Rendered.", png, false },
                AIToolResultPart { "b", "Also.", png, false } }) },
            false,
            R"([{"role":"tool","tool_call_id":"a","content":"Rendered."},{"role":"tool","tool_call_id":"b","content":"Also."}])" },
        { "a failed result", { user({ AIToolResultPart { "c", "No such source.", std::nullopt, true } }) },
            true, R"([{"role":"tool","tool_call_id":"c","content":"Error: No such source."}])" },
        { "tool calls without text",
            { assistant({ AIToolCallPart { "c1", "list_sources", "{}" },
                AIToolCallPart { "c2", "sample_source", "{\"source\":\"cpu\"}" } }) },
            true,
            R"([{"role":"assistant","content":"","tool_calls":[{"id":"c1","type":"function","function":{"name":"list_sources","arguments":"{}"}},{"id":"c2","type":"function","function":{"name":"sample_source","arguments":"{\"source\":\"cpu\"}"}}]}])" },
        { "an assistant text with an image and a result",
            { assistant({ AITextPart { "A" }, AIImagePart { png },
                AIToolResultPart { "x", "y", std::nullopt, false }, AITextPart { "B" } }) },
            true, R"([{"role":"assistant","content":"A\nB"}])" },
        { "a tool call in a user message",
            { user({ AIToolCallPart { "z", "n", "{}" }, AITextPart { "hi" } }) }, true,
            R"([{"role":"user","content":"hi"}])" },
        { "unanswered tool calls",
            { assistant({ AIToolCallPart { "c1", "list_sources", "{}" } }),
                user({ AITextPart { "Stop." } }) },
            true,
            R"([{"role":"assistant","content":"","tool_calls":[{"id":"c1","type":"function","function":{"name":"list_sources","arguments":"{}"}}]},{"role":"user","content":"Stop."}])" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Parsing the expected text makes this a comparison of JSON values, so spacing in the
        // literals does not matter.
        EXPECT_EQ(messages(testCase.conversation, testCase.sendsImages), Json::parse(testCase.expected));
    }
}

TEST_F(OpenAIClientBody, OffersToolsOnlyWhenThereAreSome)
{
    // Without tools the field has to be absent, not an empty array; the size check also catches
    // any other field that slips in.
    Json none = body({}, {});
    EXPECT_FALSE(none.contains("tools"));
    EXPECT_EQ(none.size(), 2u) << "only model and messages";
    EXPECT_EQ(none["model"], "qwen");

    // A tool's schema arrives as text and is embedded as JSON, not as a string. The second one,
    // "x", does not parse, and its parameters become an empty object while the tool itself is
    // still offered.
    Json some = body({},
        { { "write_widget", "Writes.", R"({"type":"object","required":["code"]})" }, { "b", "B.", "x" } });
    EXPECT_EQ(some["tools"], Json::parse(R"([
        {"type":"function","function":{"name":"write_widget","description":"Writes.","parameters":{"type":"object","required":["code"]}}},
        {"type":"function","function":{"name":"b","description":"B.","parameters":{}}}])"));
}

TEST(OpenAIClientParse, ReadsTheFirstChoice)
{
    struct Case {
        const char* name;
        const char* answer;
        std::vector<AIPart> parts;
        std::optional<std::string> reasoning;
    };
    // A call without an id is named after its position in the answer's array, counting skipped
    // entries: of three calls, the first has no name and is dropped, the second keeps "a", and the
    // third becomes "call_2", not "call_1". Arguments given as an object are turned into text, and
    // missing ones become "{}". An entry that is not an object discards the whole list, even the
    // well-formed call after it. Answer text keeps its outer spaces, while reasoning is trimmed
    // and counts as none when nothing remains.
    const Case cases[] = {
        { "text", R"({"choices":[{"message":{"content":"  Hi  "}},{"message":{"content":"second"}}]})",
            { AITextPart { "  Hi  " } }, std::nullopt },
        { "a null content and a call without an id",
            R"({"choices":[{"message":{"content":null,"tool_calls":[{"type":"function","function":{"name":"list_sources","arguments":"{}"}}]}}]})",
            { AIToolCallPart { "call_0", "list_sources", "{}" } }, std::nullopt },
        { "calls with ids, object and missing arguments, a malformed one skipped",
            R"({"choices":[{"message":{"content":"","tool_calls":[{"id":"x","function":{"arguments":"{}"}},{"id":"a","function":{"name":"n","arguments":{"k":1}}},{"function":{"name":"m"}}]}}]})",
            { AIToolCallPart { "a", "n", R"({"k":1})" }, AIToolCallPart { "call_2", "m", "{}" } },
            std::nullopt },
        { "reasoning_content when reasoning is no text",
            R"({"choices":[{"message":{"content":"ok","reasoning":5,"reasoning_content":"\n  thought  \n"}}]})",
            { AITextPart { "ok" } }, "thought" },
        { "reasoning first", R"({"choices":[{"message":{"reasoning":"r","reasoning_content":"rc"}}]})", {},
            "r" },
        { "blank reasoning", R"({"choices":[{"message":{"reasoning":" \n\t "}}]})", {}, std::nullopt },
        { "tool_calls not objects",
            R"({"choices":[{"message":{"tool_calls":[1,{"function":{"name":"n"}}]}}]})", {}, std::nullopt },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto reply = OpenAIClient::parse(Json::parse(testCase.answer));
        // Stops the test on a failure, because the lines below read the message inside the result.
        ASSERT_TRUE(reply.ok());
        EXPECT_EQ(reply->role, AIMessage::Role::Assistant);
        EXPECT_EQ(reply->parts, testCase.parts);
        EXPECT_EQ(reply->reasoning, testCase.reasoning);
    }
}

TEST(OpenAIClientParse, FailsWithoutAUsableFirstChoice)
{
    // An empty list, a missing one, a choice without a message, a message that is no object and a
    // choice that is no object all end in the same error, so callers see one text for each of
    // them.
    for (const char* answer : { R"({"choices":[]})", R"({"object":"chat.completion"})",
             R"({"choices":[{"text":"x"}]})", R"({"choices":[{"message":"x"}]})", R"({"choices":["x"]})" }) {
        auto reply = OpenAIClient::parse(Json::parse(answer));
        ASSERT_FALSE(reply.ok()) << answer;
        EXPECT_EQ(reply.error().description(), "Unexpected answer from the AI service: no choices");
    }
}

class OpenAIClientExchange : public ModelServerTest { };

TEST_F(OpenAIClientExchange, PostsToChatCompletionsWithEachProvidersHeaders)
{
    struct Case {
        AIProvider provider;
        std::optional<std::string> key;
        std::optional<std::string> authorization;
        std::optional<std::string> referer;
    };
    // None in the last two columns means that the header must be missing, not empty. Only the
    // OpenRouter case expects the product's address, and the Ollama case, having no key, expects
    // no Authorization at all.
    const Case cases[] = {
        { AIProvider::OpenAI, testAPIKey, "Bearer " + testAPIKey, std::nullopt },
        { AIProvider::OpenRouter, testAPIKey, "Bearer " + testAPIKey, AIClients::productAddress },
        { AIProvider::Ollama, std::nullopt, std::nullopt, std::nullopt },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(AIProviders::rawValue(testCase.provider));
        // Replaces the script for each case, so every exchange starts with exactly one answer
        // waiting.
        script({ json(200, R"({"choices":[{"message":{"content":"Hello."}}]})") });
        OpenAIClient client(endpoint(testCase.provider, testCase.key), session);
        std::vector<AIMessage> conversation { user({ AITextPart { "Hi" } }) };
        std::optional<Result<AIMessage, AIClientError>> result;
        AICall call = client.send("Be brief.", conversation, {}, [&](auto reply) { result = reply; });
        // The callback fills the slot while await runs the queue; nothing can be read from it
        // before that.
        auto reply = await(result);
        ASSERT_TRUE(reply.ok()) << reply.error().description();
        EXPECT_EQ(reply->text(), "Hello.");

        // The server is shared by all the cases and keeps earlier requests, so the one just sent
        // is the last.
        auto request = server.requests().back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/v1/chat/completions");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("Authorization"), testCase.authorization);
        EXPECT_EQ(request.header("x-api-key"), std::nullopt);
        EXPECT_EQ(request.header("HTTP-Referer"), testCase.referer);
        // The title is expected exactly when the referer is, so the two headers are checked as a
        // pair.
        EXPECT_EQ(request.header("X-Title"),
            testCase.referer ? std::optional<std::string>("Zembrio") : std::nullopt);
        // The content of the body is pinned by the tests above; this shows that send() transmits
        // the same JSON that body() builds, as text.
        EXPECT_EQ(request.body, AIClients::string(client.body("Be brief.", conversation, {})));
    }
}

} // namespace
} // namespace zembrio
