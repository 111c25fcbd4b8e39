// The model HTTP layer against a scripted loopback server: headers, hints, answers read as JSON, retries on
// the virtual clock, unreachable, slow and dropped servers, cancelling, and model lists.
#include "AI/AIClients.h"

#include "AI/AnthropicClient.h"
#include "AI/OpenAIClient.h"
#include "ModelServerFixture.h"
#include "Platform/Linux/GLibMainQueue.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zembrio {
namespace {

using testing::ModelServerTest;
using testing::runUntil;
using testing::testAPIKey;

using Headers = std::vector<std::pair<std::string, std::string>>;

// The lists are compared as vectors, so the order of the headers counts as well as their content.
// A missing key leaves its header out altogether; it isn't sent empty.
TEST(AIClientsHeaders, AreEachProvidersOwn)
{
    auto endpoint = [](AIProvider provider, std::optional<std::string> key) {
        return AIEndpoint { provider, "https://example.test/v1", "m", std::move(key), false };
    };
    const Headers json { { "Content-Type", "application/json" } };
    EXPECT_EQ(AIClients::headers(endpoint(AIProvider::Anthropic, "k1")),
        (Headers { json[0], { "anthropic-version", "2023-06-01" }, { "x-api-key", "k1" } }));
    EXPECT_EQ(AIClients::headers(endpoint(AIProvider::Anthropic, std::nullopt)),
        (Headers { json[0], { "anthropic-version", "2023-06-01" } }));
    EXPECT_EQ(AIClients::headers(endpoint(AIProvider::OpenAI, "k2")),
        (Headers { json[0], { "Authorization", "Bearer k2" } }));
    EXPECT_EQ(AIClients::headers(endpoint(AIProvider::Ollama, std::nullopt)), json);
    // OpenRouter gets the same bearer header as OpenAI and, after it, two that name the app.
    EXPECT_EQ(AIClients::headers(endpoint(AIProvider::OpenRouter, "k3")),
        (Headers { json[0], { "Authorization", "Bearer k3" }, { "HTTP-Referer", AIClients::productAddress },
            { "X-Title", "Zembrio" } }));
}

// A hint is the tail appended to an error's sentence, so each begins with its own space and dash,
// and an empty one adds nothing.
TEST(AIClientsHint, FollowsTheStatusAndOpenRoutersMessages)
{
    const std::string privacy = " — Free models need “Enable free endpoints that may publish prompts” at "
                                "openrouter.ai/settings/privacy.";
    const std::string tools
        = " — This model has no provider that supports tools right now; pick another model.";
    struct Case {
        int status;
        const char* message;
        std::optional<std::string> host;
        std::string hint;
    };
    // The rows fix which rule wins. A 429 from openrouter.ai that speaks of the data policy gets
    // the privacy hint, not the rate limit one. A 404 gets the model hint only if its message
    // mentions the model, in whatever case, so "Not found" gets none. The endpoint messages count
    // only for openrouter.ai: the same tool message from api.openai.com gives nothing.
    const Case cases[] = {
        { 401, "bad key", "api.openai.com", " — Check the API key in Settings › AI." },
        { 403, "", std::nullopt, " — Check the API key in Settings › AI." },
        { 402, "pay up", "api.anthropic.com", " — Your account is out of credits." },
        { 404, "The MoDeL gpt-9 does not exist", "api.openai.com",
            " — Check the model name in Settings › AI." },
        { 404, "Not found", "api.openai.com", "" },
        { 429, "slow down", "openrouter.ai",
            " — Free models are rate-limited (about 20 a minute and 50 a day without credits). Wait a minute "
            "or "
            "pick a paid model." },
        { 429, "slow down", "api.openai.com", " — Rate limited. Wait a minute and try again." },
        { 429, "No endpoints matching your Data Policy", "openrouter.ai", privacy },
        { 404, "No endpoints found matching your data polic", "openrouter.ai", privacy },
        { 400, "NO ENDPOINTS FOUND that support TOOL use", "openrouter.ai", tools },
        { 400, "No endpoints found that support tool use", "api.openai.com", "" },
        { 500, "boom", "openrouter.ai", "" },
        // The host is compared as given.
        { 429, "slow down", "OpenRouter.ai", " — Rate limited. Wait a minute and try again." },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::to_string(testCase.status) + " " + testCase.message);
        EXPECT_EQ(AIClients::hint(testCase.status, testCase.message, testCase.host), testCase.hint);
    }
}

TEST(AIClientsObject, GivesAnEmptyObjectForAnythingButAnObject)
{
    EXPECT_EQ(AIClients::object(R"({"a":[1]})"), (Json { { "a", { 1 } } }));
    // Covers valid JSON of other types, empty text, plain words and an object cut short. All give
    // an empty object, so a caller can look up keys without first checking for failure.
    for (const char* text : { "[1,2]", "", "nope", "3", "{\"a\":", "null" })
        EXPECT_EQ(AIClients::object(text), Json::object()) << text;
}

// Adds the two steps that most of the tests below share: building a chat request to the scripted
// server, and sending a request and waiting for its result.
class AIClientsExchange : public ModelServerTest {
protected:
    // The body is a bare "{}", since the scripted server's answers don't depend on what is sent.
    AIHTTPRequest post(double timeout = 30)
    {
        return { AIHTTPRequest::Method::Post, server.url("/v1/chat/completions"),
            AIClients::headers(endpoint(AIProvider::OpenAI)), "{}", timeout };
    }

    // Turns the callback into a return value. The callback writes to a local, so this must not
    // return before the answer is in; the call's handle stays in scope until then too.
    Result<Json, AIClientError> exchange(AIHTTPRequest request)
    {
        std::optional<Result<Json, AIClientError>> result;
        AICall call
            = AIClients::json(std::move(request), testAPIKey, session, [&](auto answer) { result = answer; });
        return await(result);
    }
};

TEST_F(AIClientsExchange, ReadsAnswersAndErrorsIntoSentences)
{
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::optional<std::string> description; // none for an answer read as JSON
    };
    // Longer than both cuts, so the cases can show them: an error status quotes 300 characters of
    // the body, an unexpected answer 200.
    const std::string longText(400, 'x');
    // The error's message is sought first as error.message, then as error itself when that is
    // text; failing both, the body is quoted. Bytes that aren't UTF-8 are never quoted: a 400 then
    // ends after the colon, and a 200 says "not JSON". In the last row the service repeats the API
    // key, which must come out as three bullets before the hint is added.
    const Case cases[] = {
        { "an object", 200, R"({"ok":true})", std::nullopt },
        { "an error object", 401, R"({"error":{"message":"Invalid key","type":"auth"}})",
            "The AI service answered 401: Invalid key — Check the API key in Settings › AI." },
        { "an error text", 402, R"({"error":"No credits left"})",
            "The AI service answered 402: No credits left — Your account is out of credits." },
        { "a model error", 404, R"({"error":{"message":"Unknown Model"}})",
            "The AI service answered 404: Unknown Model — Check the model name in Settings › AI." },
        { "another 404", 404, R"({"error":{"message":"No such route"}})",
            "The AI service answered 404: No such route" },
        { "an error without a message", 500, R"({"error":{"code":1}})",
            "The AI service answered 500: {\"error\":{\"code\":1}}" },
        { "no JSON", 500, longText, "The AI service answered 500: " + longText.substr(0, 300) },
        { "no UTF-8", 400, "\xff\xfe\xfd", "The AI service answered 400: " },
        { "an array", 200, "[1,2]", "Unexpected answer from the AI service: [1,2]" },
        { "a long text", 200, longText, "Unexpected answer from the AI service: " + longText.substr(0, 200) },
        { "bytes that are no text", 200, "\xff\xfe", "Unexpected answer from the AI service: not JSON" },
        { "the key repeated", 401,
            R"({"error":{"message":"Incorrect API key provided: )" + testAPIKey + R"(. Check it."}})",
            "The AI service answered 401: Incorrect API key provided: •••. Check it. — Check the API key in "
            "Settings › AI." },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        script({ json(testCase.status, testCase.body) });
        auto result = exchange(post());
        // No description means success, and the value must equal the body parsed as it was sent.
        if (!testCase.description) {
            ASSERT_TRUE(result.ok()) << result.error().description();
            EXPECT_EQ(result.value(), Json::parse(testCase.body));
            continue;
        }
        // Fatal, because error() is read next and a successful result has none.
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().description(), *testCase.description);
    }
}

// Steps the virtual clock through each delay, so the waits cost no real time. Two delays allow
// three requests at most: 503, 503, 200 ends well on the third, while 529 three times uses them up
// and reports 529. A 500 or a 400 fails on the first.
TEST_F(AIClientsExchange, RetriesTheRetriedStatusesAfterThreeAndEightSeconds)
{
    struct Case {
        std::vector<int> statuses;
        std::size_t requests; // made in all
        std::optional<int> failure; // the status it fails with, or none for the object
    };
    const Case cases[] = {
        { { 503, 503, 200 }, 3, std::nullopt },
        { { 529, 529, 529 }, 3, 529 },
        { { 429, 200 }, 2, std::nullopt },
        { { 500 }, 1, 500 },
        { { 400 }, 1, 400 },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.statuses.front());
        std::vector<Response> responses;
        for (int status : testCase.statuses)
            responses.push_back(json(status, status == 200 ? R"({"done":1})" : R"({"error":"busy"})"));
        script(responses);
        // The server's list keeps growing from case to case, so the counts below are taken
        // relative to this one.
        const std::size_t before = server.requests().size();
        std::optional<Result<Json, AIClientError>> result;
        AICall call = AIClients::json(post(), testAPIKey, session, [&](auto answer) { result = answer; });
        // One pass for each expected retry, which is one fewer than the requests; a case with a
        // single request skips the loop.
        for (std::size_t attempt = 1; attempt < testCase.requests; ++attempt) {
            awaitRequests(before + attempt);
            // The server having seen the request doesn't mean the client has handled the answer.
            // Advancing the clock before the retry is scheduled would move time past nothing, and
            // the retry would then come due later than the test expects.
            ASSERT_TRUE(runUntil(queue, [&] { return queue.scheduledCount() == 1; }));
            const double delay = AIClients::retryDelays[attempt - 1];
            // Stops a thousandth short of the delay, 2.999 of 3 seconds for the first, to show
            // that nothing is sent early; the second step completes it.
            queue.advance(delay - 0.001);
            EXPECT_EQ(server.requests().size(), before + attempt) << "waits the whole delay";
            queue.advance(0.001);
        }
        auto outcome = await(result);
        EXPECT_EQ(server.requests().size(), before + testCase.requests);
        // Nothing may stay scheduled after the outcome, least of all a further attempt once the
        // retries are used up.
        EXPECT_EQ(queue.scheduledCount(), 0u);
        if (testCase.failure) {
            ASSERT_FALSE(outcome.ok());
            EXPECT_EQ(outcome.error().status, *testCase.failure);
        } else {
            ASSERT_TRUE(outcome.ok());
            EXPECT_EQ(outcome.value(), (Json { { "done", 1 } }));
        }
    }
}

// Cancels in the gap between two attempts, when no request is under way and only the scheduled
// retry is left to stop.
TEST_F(AIClientsExchange, CancellingDuringTheWaitSendsNothingMore)
{
    script({ json(503, "{}") });
    std::optional<Result<Json, AIClientError>> result;
    AICall call = AIClients::json(post(), testAPIKey, session, [&](auto answer) { result = answer; });
    awaitRequests(1);
    // Waits for the retry to be scheduled, so the cancelling falls within the delay and not while
    // the first answer is still being handled.
    ASSERT_TRUE(runUntil(queue, [&] { return queue.scheduledCount() == 1; }));
    call.cancel();
    // Past both delays together, 3 + 8 = 11 seconds, so a surviving retry would have come due.
    queue.advance(20);
    queue.runPending();
    EXPECT_EQ(server.requests().size(), 1u);
    // A cancelled call stays silent: its callback gets no error either.
    EXPECT_FALSE(result.has_value());
}

// Uses a session of its own, because it has to be destroyed halfway through the call.
TEST_F(AIClientsExchange, ARetryFindsTheSessionGoneAndSendsNothing)
{
    script({ json(503, "{}") });
    // Declared before the session, which refers to it, so that the pool is destroyed after the
    // session even if an assertion ends the test early.
    WorkerPool oneWorker("ai-test", 1);
    auto shortLived = std::make_unique<AIHTTPSession>(queue, oneWorker);
    bool completed = false;
    // The handle is kept and never cancelled, so it is the session's absence that must stop the
    // retry.
    AICall call = AIClients::json(post(), testAPIKey, *shortLived, [&](auto) { completed = true; });
    awaitRequests(1);
    ASSERT_TRUE(runUntil(queue, [&] { return queue.scheduledCount() == 1; }));
    shortLived.reset();
    // Exactly the first delay: the retry comes due now and must cope with the session it was made
    // for being gone.
    queue.advance(3);
    queue.runPending();
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(completed);
}

// A port on the loopback address with nothing listening.
int closedPort()
{
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port asked for is 0 and the system picks a free one. getsockname() then reads
    // the choice back into the same struct, and closing the socket, which never listened, leaves
    // nothing there to accept a connection.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(socket);
    // The port is stored in network byte order and has to be turned round before it can go into a
    // URL.
    return ntohs(address.sin_port);
}

TEST_F(AIClientsExchange, NamesAServerItCannotReach)
{
    const std::string port = std::to_string(closedPort());
    struct Case {
        std::string url;
        std::string prefix;
        std::string suffix;
    };
    // A server on this computer is named with its port and asked after; any other host is named
    // without the port, followed by the reason. The reason's wording isn't fixed here, so only the
    // start and the final full stop are checked. The empty suffix of the local rows matches any
    // text. Names under .invalid are reserved and never resolve.
    const Case cases[] = {
        { "http://127.0.0.1:" + port + "/v1/models",
            "Couldn't reach the model server at 127.0.0.1:" + port + ". Is it running?", "" },
        { "http://localhost:" + port + "/v1/models",
            "Couldn't reach the model server at localhost:" + port + ". Is it running?", "" },
        { "http://no-such-host.invalid/v1/models", "Couldn't reach no-such-host.invalid: ", "." },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.url);
        // The requests are built by hand, without headers or a body, because post() always aims at
        // the scripted server.
        AIHTTPRequest request { AIHTTPRequest::Method::Get, testCase.url, {}, {}, 10 };
        auto result = exchange(request);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, AIClientError::Kind::Unreachable);
        const std::string text = result.error().description();
        EXPECT_TRUE(text.starts_with(testCase.prefix)) << text;
        EXPECT_TRUE(text.ends_with(testCase.suffix)) << text;
        EXPECT_EQ(queue.scheduledCount(), 0u) << "never retried";
    }
}

TEST_F(AIClientsExchange, ASlowRemoteServerTimesOutAsUnreachable)
{
    // The server takes the connection but keeps its answer back, so the request's own limit of 0.3
    // has to end it.
    holdAnswers();
    // 127.1 is the loopback address written short: a host the layer takes for a remote one.
    AIHTTPRequest request { AIHTTPRequest::Method::Get,
        "http://127.1:" + std::to_string(server.port()) + "/v1/models", {}, {}, 0.3 };
    auto result = exchange(request);
    // Comes before the assertions, since a failed ASSERT leaves the test at once and would skip
    // it.
    releaseAnswers();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, AIClientError::Kind::Unreachable);
    EXPECT_TRUE(result.error().description().starts_with("Couldn't reach 127.1: "))
        << result.error().description();
    EXPECT_NE(result.error().description().find("timed out"), std::string::npos)
        << result.error().description();
}

// Here the server was reached and then hung up, which is a different kind of error from
// Unreachable, with its own sentence.
TEST_F(AIClientsExchange, ADroppedConnectionIsATransportFailureNotRetried)
{
    Response dropped;
    dropped.drop = Response::Drop::Yes;
    script({ dropped });
    auto result = exchange(post());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, AIClientError::Kind::Transport);
    EXPECT_TRUE(result.error().description().starts_with("The connection to the AI service failed: "))
        << result.error().description();
    // A retry would have made a second request; unlike a 503, a dropped connection ends the call
    // at once.
    EXPECT_EQ(server.requests().size(), 1u);
}

// The lists come in two shapes, "data" with ids and "models" with names, and both must give plain
// sorted names.
TEST_F(AIClientsExchange, ListsModelsSortedByCodePoint)
{
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> models;
    };
    // Capitals sort before small letters, so "Zeta" precedes "dropped?". The "models/" prefix is
    // gone from the Gemini name, which therefore sorts under g, before "gpt-5". An entry without
    // an id falls back on its name, and one with neither is left out. A "data" list that holds no
    // objects gives way to "models", and an answer with no list at all is an empty success, not an
    // error.
    const Case cases[] = {
        { "ids",
            R"({"data":[{"id":"gpt-5"},{"id":"models/gemini-2.5-pro"},{"id":"Zeta"},{"name":"dropped?"}]})",
            { "Zeta", "dropped?", "gemini-2.5-pro", "gpt-5" } },
        { "names", R"({"models":[{"name":"qwen2.5-coder:14b"},{"name":"llama3"},{"size":1}]})",
            { "llama3", "qwen2.5-coder:14b" } },
        { "duplicates stay", R"({"data":[{"id":"b"},{"id":"a"},{"id":"b"}]})", { "a", "b", "b" } },
        { "data not objects", R"({"data":["x"],"models":[{"name":"y"}]})", { "y" } },
        { "no list", R"({"object":"list"})", {} },
    };
    // The new variable hides the fixture's method of the same name even within its own
    // initializer, hence this->.
    AIEndpoint endpoint = this->endpoint(AIProvider::Gemini);
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        script({ json(200, testCase.body) });
        std::optional<Result<std::vector<std::string>, AIClientError>> result;
        AICall call = AIClients::models(endpoint, session, [&](auto names) { result = names; });
        auto names = await(result);
        ASSERT_TRUE(names.ok());
        EXPECT_EQ(names.value(), testCase.models);
    }
    auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    // The last request stands for them all, as each case asks for the same list. It is a GET with
    // the key as a bearer token, to /models below the endpoint's base path.
    EXPECT_EQ(requests.back().method, "GET");
    EXPECT_EQ(requests.back().target, "/v1/models");
    EXPECT_EQ(requests.back().header("Authorization"), "Bearer " + testAPIKey);
}

// The sentence and the hint match those of a chat request with the same status, so a settings page
// and a conversation can show one wording.
TEST_F(AIClientsExchange, AModelListFailsLikeAMessage)
{
    script({ json(401, R"({"error":{"message":"no"}})") });
    std::optional<Result<std::vector<std::string>, AIClientError>> result;
    AICall call
        = AIClients::models(endpoint(AIProvider::OpenAI), session, [&](auto names) { result = names; });
    auto names = await(result);
    ASSERT_FALSE(names.ok());
    EXPECT_EQ(
        names.error().description(), "The AI service answered 401: no — Check the API key in Settings › AI.");
}

// The one retry that waits in real time, on the GLib main queue the app uses.
TEST(AIClientsRealTime, RetriesAfterTheFirstDelayOnTheGLibClock)
{
    // Atomic because the handler runs on another thread: this one may be blocked in the main
    // context while the server answers.
    std::atomic<int> answered { 0 };
    testing::LoopbackServer server([&](const testing::LoopbackServer::Request&) {
        // The first request gets the 503 that calls for a retry, and any later one succeeds.
        return ++answered == 1 ? testing::LoopbackServer::Response { 503, {}, R"({"error":"busy"})" }
                               : testing::LoopbackServer::Response { 200, {}, R"({"ok":1})" };
    });
    // A context of its own, so the loop below runs only what this test's queue adds to it and
    // nothing from the default context.
    GUniquePtr<GMainContext> context(g_main_context_new());
    GLibMainQueue queue(context.get());
    WorkerPool workers("ai-test", 1);
    AIHTTPSession session(queue, workers);
    std::optional<Result<Json, AIClientError>> result;
    // Taken before the call, so the time measured at the end includes the whole delay. The clock
    // is steady, so a change to the system's time can't distort it.
    const auto start = std::chrono::steady_clock::now();
    AICall call = AIClients::json({ AIHTTPRequest::Method::Get, server.url("/v1/models"), {}, {}, 10 },
        std::nullopt, session, [&](auto answer) { result = answer; });
    const auto bound = start + std::chrono::seconds(30);
    // Each turn blocks until the context has something to run, so waiting out the delay doesn't
    // spin.
    while (!result && std::chrono::steady_clock::now() < bound)
        g_main_context_iteration(context.get(), TRUE);
    // Fatal, since the lines below look inside the optional, which is still empty if the loop ran
    // into its bound.
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->ok()) << result->error().description();
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "waited the first delay";
}

// No request is made here; the queue, the pool and the session exist only because make() needs a
// session.
TEST(AIClientsMake, ChoosesTheClientByProvider)
{
    VirtualMainQueue queue;
    WorkerPool workers("ai-test", 1);
    AIHTTPSession session(queue, workers);
    // Runs over the full list, so a provider added to it is tested too, and expected to use
    // OpenAIClient unless this test is changed.
    for (AIProvider provider : AIProviders::all) {
        SCOPED_TRACE(AIProviders::rawValue(provider));
        auto client = AIClients::make(
            AIEndpoint { provider, "http://localhost/v1", "m", std::nullopt, false }, session);
        // A dynamic_cast to a pointer gives null when the object is of another class, so a
        // non-null result proves which client was made.
        if (provider == AIProvider::Anthropic)
            EXPECT_NE(dynamic_cast<AnthropicClient*>(client.get()), nullptr);
        else
            EXPECT_NE(dynamic_cast<OpenAIClient*>(client.get()), nullptr);
    }
}

} // namespace
} // namespace zembrio
