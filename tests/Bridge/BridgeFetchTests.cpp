// The bridge handler's fetch path end to end: page messages through the governor and the fetcher to a
// loopback HTTP server and back as replies, with the governor's clock the queue's virtual one.
#include "Bridge/BridgeHandler.h"

#include "LoopbackServer.h"
#include "Platform/Testing/EmptySystemHub.h"
#include "Platform/Testing/RecordingWorkspace.h"

#include <gtest/gtest.h>

using namespace zembrio;
using zembrio::testing::Gate;
using zembrio::testing::LoopbackServer;

namespace {

// The frame every fetch here is posted from: a main frame with the runtime page's address. The
// handler refuses other frames before it looks at the body, so with anything else no message would
// get as far as the fetch checks.
const FrameIdentity runtimeFrame { true, "zembrio://app/runtime/index.html" };

// An owner that may use the network though not run commands.
class NetworkOnlyOwner final : public BridgeDelegate {
public:
    void bridge(const BridgeMessage&) override { }
    std::filesystem::path commandDirectory() const override { return "/"; }
    bool allowsCommands() const override { return false; }
    bool allowsNetwork() const override { return true; }
};

class BridgeFetchTest : public ::testing::Test {
protected:
    BridgeFetchTest()
        : m_shell(queue, [] { return ShellRunner::Environment {}; })
        , handler({ m_hub, network, m_shell, m_workspace, m_fetches, m_fetcher, queue })
    {
        // Without an owner that allows the network, each fetch would be refused before the
        // declared hosts are looked at. The fixture holds the owner in m_owner for the whole test.
        handler.setDelegate(m_owner);
        // Only this address is declared, and only for "news". The same server reached as
        // localhost, or asked for by "weather", must be refused.
        network.declare("news", Json { { "network", { "127.0.0.1" } } });
    }

    // The server answers with the handler; it is made before the requests and gone before the queue.
    void serve(LoopbackServer::Handler handler)
    {
        server = std::make_unique<LoopbackServer>(std::move(handler));
        // An ASSERT returns from the function it stands in, which is why serve returns void and
        // the check comes last.
        ASSERT_NE(server->port(), 0);
    }

    // Posts a fetch message; the returned index names its reply.
    std::size_t postFetch(Json fetch)
    {
        fetch["type"] = "fetch";
        // The slot is made before the message is handed over, since a refusal may call back inside
        // handle. The callback keeps the index and not a reference, as later posts can move the
        // vector's elements.
        std::size_t index = m_replies.size();
        m_replies.emplace_back();
        handler.handle({ fetch.dump(), runtimeFrame, [this, index](PageReply reply) {
                            EXPECT_FALSE(m_replies[index]) << "a second reply";
                            m_replies[index] = std::move(reply);
                        } });
        return index;
    }

    const std::optional<PageReply>& reply(std::size_t index) const { return m_replies[index]; }
    std::optional<PageReply> awaitReply(std::size_t index)
    {
        // If the reply never comes, this fails the test and the empty optional returned then
        // differs from any expected reply as well.
        EXPECT_TRUE(zembrio::testing::runUntil(queue, [&] { return m_replies[index].has_value(); }));
        return m_replies[index];
    }
    std::optional<PageReply> fetch(Json message) { return awaitReply(postFetch(std::move(message))); }

    // Members are built in the order they are declared and destroyed in reverse, so the queue is
    // there before the shell and the fetcher that take it, and goes after them and the server.
    VirtualMainQueue queue;
    NetworkAccess network;
    std::unique_ptr<LoopbackServer> server;

private:
    EmptySystemHub m_hub;
    RecordingWorkspace m_workspace;
    ShellRunner m_shell;
    FetchGovernor m_fetches;
    WidgetFetcher m_fetcher { queue };
    std::shared_ptr<NetworkOnlyOwner> m_owner = std::make_shared<NetworkOnlyOwner>();
    std::vector<std::optional<PageReply>> m_replies;

protected:
    // Last, so that the services passed to its constructor are already built and outlive it.
    BridgeHandler handler;
};

// What a page gets for any answer the server gave: a 404 or a 302 is a value with its status, not
// a failure. The content type is empty when the server sent none.
PageReply answer(int status, std::string text, std::string url, std::string contentType)
{
    return PageReply::withValue(Json { { "status", status }, { "text", std::move(text) },
        { "url", std::move(url) }, { "contentType", std::move(contentType) } });
}

// Reaches the same server and port under a name that isn't declared, so only the host check can
// tell the two addresses apart.
std::string localhostURL(const LoopbackServer& server, const std::string& path)
{
    return "http://localhost:" + std::to_string(server.port()) + path;
}

} // namespace

TEST_F(BridgeFetchTest, AnswersFetchesFromDeclaredHostsOnly)
{
    serve([](const LoopbackServer::Request& request) {
        // The redirect leads to an undeclared host. The page is expected to get the 302 itself,
        // with its body, so the redirect is not followed.
        if (request.target == "/moved")
            return LoopbackServer::Response { 302, { { "Location", "http://localhost/today" } },
                "see there" };
        return LoopbackServer::Response { request.target == "/missing" ? 404 : 200,
            { { "Content-Type", "application/json" } },
            Json { { "method", request.method }, { "accept", request.header("Accept").value_or("") },
                { "body", request.body } }
                .dump() };
    });
    struct Case {
        Json fetch;
        PageReply reply;
    };
    const std::string today = server->url("/today");
    // The declaration for "news" also covers its copy "news~2". The last three cases must fail
    // before anything is sent, for the host, the owner and the header in turn.
    const Case cases[] = {
        { { { "owner", "news~2" }, { "url", today }, { "headers", { { "Accept", "application/json" } } } },
            answer(200, R"({"accept":"application/json","body":"","method":"GET"})", today,
                "application/json") },
        { { { "owner", "news" }, { "url", today }, { "method", "post" }, { "body", "q=1" } },
            answer(200, R"({"accept":"*/*","body":"q=1","method":"POST"})", today, "application/json") },
        { { { "owner", "news" }, { "url", server->url("/missing") } },
            answer(404, R"({"accept":"*/*","body":"","method":"GET"})", server->url("/missing"),
                "application/json") },
        { { { "owner", "news" }, { "url", server->url("/moved") } },
            answer(302, "see there", server->url("/moved"), "") },
        { { { "owner", "news" }, { "url", localhostURL(*server, "/today") } },
            PageReply::failure(
                "localhost isn't in the widget's meta.network, so it can't load from there.") },
        { { { "owner", "weather" }, { "url", today } },
            PageReply::failure(
                "127.0.0.1 isn't in the widget's meta.network, so it can't load from there.") },
        { { { "owner", "news" }, { "url", today }, { "headers", { { "X-Key", "a\r\nX-Injected: 1" } } } },
            PageReply::failure(
                "The header X-Key can't be sent: it holds a line break or a control character.") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(fetch(c.fetch), c.reply) << c.fetch.dump();
    // Of seven fetches three are refused unsent, which leaves two for /today, one for /missing and
    // one for /moved.
    EXPECT_EQ(server->requests().size(), 4u);
    EXPECT_EQ(server->count("/today"), 2u);
}

TEST_F(BridgeFetchTest, SharesReadsBetweenCopiesWithTheSameHeaders)
{
    Gate gate;
    serve([&](const LoopbackServer::Request& request) {
        // Holds every answer back, so that the later fetches are posted while the first is still
        // under way.
        gate.wait();
        return LoopbackServer::Response { 200, { { "Content-Type", "text/plain" } },
            request.target + " " + request.header("X-Key").value_or("none") };
    });
    const std::string url = server->url("/shared");
    auto first = postFetch({ { "owner", "news~1" }, { "url", url }, { "headers", { { "X-Key", "a" } } } });
    // The first request must have reached the server before the copy asks, or the test would not
    // show a copy joining a read in flight.
    ASSERT_TRUE(zembrio::testing::runUntil(queue, [&] { return server->count("/shared") == 1; }));
    // The method in lower case makes no difference: this is still the same read as the first,
    // which gave no method.
    auto second = postFetch(
        { { "owner", "news~2" }, { "url", url }, { "method", "get" }, { "headers", { { "X-Key", "a" } } } });
    auto otherKey = postFetch({ { "owner", "news~3" }, { "url", url }, { "headers", { { "X-Key", "b" } } } });
    // The second request is the one with key "b". The other copy's fetch adds none, since its
    // address and headers match the first.
    ASSERT_TRUE(zembrio::testing::runUntil(queue, [&] { return server->count("/shared") == 2; }));
    gate.open();

    EXPECT_EQ(awaitReply(first), answer(200, "/shared a", url, "text/plain"));
    EXPECT_EQ(awaitReply(second), answer(200, "/shared a", url, "text/plain"));
    EXPECT_EQ(awaitReply(otherKey), answer(200, "/shared b", url, "text/plain"));

    // 3 seconds later another copy gets the same answer without a request; 10 seconds after the request, the
    // read goes out again.
    queue.advance(3);
    EXPECT_EQ(fetch({ { "owner", "news~4" }, { "url", url }, { "headers", { { "X-Key", "b" } } } }),
        answer(200, "/shared b", url, "text/plain"));
    EXPECT_EQ(server->count("/shared"), 2u);
    queue.advance(7);
    EXPECT_EQ(fetch({ { "owner", "news" }, { "url", url }, { "headers", { { "X-Key", "b" } } } }),
        answer(200, "/shared b", url, "text/plain"));
    EXPECT_EQ(server->count("/shared"), 3u);
    server.reset(); // before the gate goes
}

TEST_F(BridgeFetchTest, RefusesAWidgetsSixtyFirstRequestInAMinute)
{
    serve([](const LoopbackServer::Request&) { return LoopbackServer::Response { 200, {}, "ok" }; });
    const std::string url = server->url("/count");
    // POSTs are not shared as reads are, so each one counts. The four copies draw on one limit,
    // that of "news". At half a second apart they go out from 0 to 29.5 seconds, and the loop ends
    // at 30 with all 60 inside the last minute.
    for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(
            fetch({ { "owner", "news~" + std::to_string(i % 4) }, { "url", url }, { "method", "POST" } }),
            answer(200, "ok", url, ""))
            << i;
        queue.advance(0.5);
    }
    const auto tooMany = PageReply::failure(
        "This widget is sending too many requests (the limit is 60 a minute). Ask for data less often.");
    EXPECT_EQ(fetch({ { "owner", "news" }, { "url", url }, { "method", "POST" } }), tooMany);
    EXPECT_EQ(server->count("/count"), 60u);

    // A minute after the first request, one more may go.
    queue.advance(30);
    EXPECT_EQ(
        fetch({ { "owner", "news" }, { "url", url }, { "method", "POST" } }), answer(200, "ok", url, ""));
    // At 60 seconds only the request made at 0 has left the minute; the one made at 0.5 still
    // counts. The single free place was taken just above.
    EXPECT_EQ(fetch({ { "owner", "news" }, { "url", url }, { "method", "POST" } }), tooMany);
    EXPECT_EQ(server->count("/count"), 61u);
}
