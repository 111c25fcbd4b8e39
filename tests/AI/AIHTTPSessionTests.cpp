// The model requests' HTTP session against the loopback server: what it sends, what it refuses to send or
// follow, the answer's bound, a dropped connection, and stopping a transfer.
#include "AI/AIHTTPSession.h"

#include "ModelServerFixture.h"

namespace zembrio {
namespace {

using testing::ModelServerTest;
using testing::runUntil;

// Sends real requests to a local server and checks both ends: the result the caller gets and what
// the server recorded. Answers reach the caller later, through the queue, so tests wait with
// exchange() or runUntil(). The last two tests use a pool with a single worker, because a transfer
// that is not stopped would keep that worker busy and be noticed.
class AIHTTPSessionTest : public ModelServerTest {
protected:
    Result<AIHTTPResponse, AIHTTPFailure> exchange(AIHTTPRequest request)
    {
        std::optional<Result<AIHTTPResponse, AIHTTPFailure>> result;
        // The callback writes to a local variable by reference, so the answer has to arrive before
        // this method returns.
        session.send(
            std::move(request), std::make_shared<AICall::State>(), [&](auto answer) { result = answer; });
        // An answer given inside send would reach callers that have not finished their own setup.
        EXPECT_FALSE(result.has_value()) << "never inside send";
        return await(result);
    }
};

TEST_F(AIHTTPSessionTest, SendsTheRequestAsGiven)
{
    script({ json(201, R"({"id":1})") });
    const std::string body(100'000, 'b'); // large enough that libcurl would otherwise ask to continue
    auto result = exchange({ AIHTTPRequest::Method::Post, server.url("/v1/messages"),
        { { "Content-Type", "application/json" }, { "x-api-key", "k" } }, body, 10 });
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->status, 201);
    EXPECT_EQ(result->body, R"({"id":1})");
    auto request = server.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/messages");
    EXPECT_EQ(request.header("x-api-key"), "k");
    // The header must be missing altogether; with it, libcurl would wait for the server's go-ahead
    // before sending the body.
    EXPECT_EQ(request.header("Expect"), std::nullopt);
    EXPECT_EQ(request.header("User-Agent"), "Zembrio");
    EXPECT_EQ(request.body, body);

    // The same session sends again, so this also shows that neither the method nor the large body
    // of the first request carries over.
    auto get = exchange({ AIHTTPRequest::Method::Get, server.url("/v1/models"), {}, {}, 10 });
    ASSERT_TRUE(get.ok());
    EXPECT_EQ(server.requests().at(1).method, "GET");
    EXPECT_EQ(server.requests().at(1).body, "");
}

TEST_F(AIHTTPSessionTest, FollowsNoRedirectSoTheKeyStaysWithItsHost)
{
    script({ { 302, { { "Location", "http://127.0.0.2:9/steal" } }, "" } });
    auto result = exchange(
        { AIHTTPRequest::Method::Get, server.url("/v1/models"), { { "x-api-key", "k" } }, {}, 10 });
    ASSERT_TRUE(result.ok());
    // The redirect is handed back as an ordinary answer. The status is the proof here: the
    // redirect points to another address, so this server's request count would not show a followed
    // one.
    EXPECT_EQ(result->status, 302);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(AIHTTPSessionTest, SpeaksOnlyHTTPAndHTTPS)
{
    // Aimed at the server's own port, so that an attempt to connect would appear in its connection
    // count.
    auto result = exchange({ AIHTTPRequest::Method::Get,
        "ftp://127.0.0.1:" + std::to_string(server.port()) + "/models", {}, {}, 10 });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, AIHTTPFailure::Kind::Other);
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(AIHTTPSessionTest, RefusesAHeaderWithALineBreakWithoutNamingItsValue)
{
    // The "\r\n" would end this header and start a second one. The request is refused before a
    // connection is opened, and the message names the header but leaves out the key in its value.
    auto result = exchange({ AIHTTPRequest::Method::Post, server.url("/v1/messages"),
        { { "Authorization", "Bearer sk-one\r\nX-Injected: yes" } }, "{}", 10 });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().description,
        "The header Authorization can't be sent: it holds a line break or a control character.");
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(AIHTTPSessionTest, FailsAnAnswerLargerThanTheBound)
{
    // Ten bytes over the bound are enough; the answer fails as a whole and is not cut to size.
    script({ json(200, std::string(AIHTTPSession::maximumAnswerSize + 10, ' ')) });
    auto result = exchange({ AIHTTPRequest::Method::Get, server.url("/v1/models"), {}, {}, 30 });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().description, "The answer is larger than 32 MB.");
}

TEST_F(AIHTTPSessionTest, TellsADroppedConnectionAsASentence)
{
    Response dropped;
    dropped.drop = Response::Drop::Yes;
    script({ dropped });
    auto result = exchange({ AIHTTPRequest::Method::Get, server.url("/v1/models"), {}, {}, 10 });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, AIHTTPFailure::Kind::Other);
    // Only the beginning and the full stop are checked, because the middle is the transport's own
    // wording.
    EXPECT_TRUE(result.error().description.starts_with("The connection to the AI service failed: "));
    EXPECT_TRUE(result.error().description.ends_with("."));
}

TEST_F(AIHTTPSessionTest, StopsATransferOnceCancelledAndNeverAnswers)
{
    holdAnswers();
    WorkerPool oneWorker("ai-test", 1);
    // Hides the fixture's session so that its transfer runs on the single worker. It is declared
    // after the pool and therefore destroyed before it.
    AIHTTPSession session(queue, oneWorker);
    auto state = std::make_shared<AICall::State>();
    bool completed = false;
    session.send({ AIHTTPRequest::Method::Get, server.url("/v1/models"), {}, {}, 60 }, state,
        [&](auto) { completed = true; });
    // Cancelling before the request has arrived would test a transfer that never started.
    awaitRequests(1);
    state->cancelled = true;
    // The one worker is free again while the server still holds its answer: the transfer was stopped.
    std::atomic<bool> workerFree { false };
    oneWorker.async([&] { workerFree = true; });
    EXPECT_TRUE(runUntil(queue, [&] { return workerFree.load(); }));
    // Released only after the worker was seen free; earlier, the transfer could have ended through
    // the answer itself.
    releaseAnswers();
    // Gives a completion that was queued by mistake its chance to run before the check.
    queue.runPending();
    EXPECT_FALSE(completed);
}

TEST_F(AIHTTPSessionTest, GoingAwayStopsItsTransfersSoTheWorkersCanEnd)
{
    holdAnswers();
    WorkerPool oneWorker("ai-test", 1);
    // Held by a pointer so that the test can destroy it in the middle of a transfer.
    auto session = std::make_unique<AIHTTPSession>(queue, oneWorker);
    bool completed = false;
    session->send({ AIHTTPRequest::Method::Get, server.url("/v1/models"), {}, {}, 60 },
        std::make_shared<AICall::State>(), [&](auto) { completed = true; });
    awaitRequests(1);
    // Nobody sets the cancelled flag here; destroying the session must stop the transfer and drop
    // its completion by itself.
    session.reset();
    std::atomic<bool> workerFree { false };
    oneWorker.async([&] { workerFree = true; });
    EXPECT_TRUE(runUntil(queue, [&] { return workerFree.load(); }));
    releaseAnswers();
    queue.runPending();
    EXPECT_FALSE(completed);
}

} // namespace
} // namespace zembrio
