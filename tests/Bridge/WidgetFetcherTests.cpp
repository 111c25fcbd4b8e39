// WidgetFetcher against a loopback HTTP server of the test's own: the result object and text decoding, what
// is sent (methods, headers, bodies), refused headers, redirects checked hop by hop against the declared
// hosts, the size cap, the answer cache on the queue's virtual clock, and transport failures.
#include "Bridge/WidgetFetcher.h"

#include "LoopbackServer.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

using namespace zembrio;
using zembrio::testing::Gate;
using zembrio::testing::LoopbackServer;

namespace {

using Response = LoopbackServer::Response;
using Outcome = Result<Json, std::string>;

Json resultObject(int status, std::string text, std::string url, std::string contentType)
{
    return Json { { "status", status }, { "text", std::move(text) }, { "url", std::move(url) },
        { "contentType", std::move(contentType) } };
}

class WidgetFetcherTest : public ::testing::Test {
protected:
    // The server answers with the handler; the fetcher is made after it, so it is gone first.
    void serve(LoopbackServer::Handler handler)
    {
        server = std::make_unique<LoopbackServer>(std::move(handler));
        ASSERT_NE(server->port(), 0);
        fetcher = std::make_unique<WidgetFetcher>(queue);
    }

    WidgetFetcher::Request request(const std::string& path, std::string method = "GET",
        std::map<std::string, std::string> headers = {}, std::optional<std::string> body = {})
    {
        return { server->url(path), std::move(method), std::move(headers), std::move(body), { "127.0.0.1" } };
    }

    Outcome fetch(WidgetFetcher::Request request)
    {
        std::optional<Outcome> outcome;
        fetcher->load(std::move(request), [&](Outcome result) { outcome = std::move(result); });
        EXPECT_FALSE(outcome) << "completed before load returned";
        EXPECT_TRUE(zembrio::testing::runUntil(queue, [&] { return outcome.has_value(); }));
        return outcome ? *outcome : Outcome(failure("no completion"));
    }

    VirtualMainQueue queue;
    std::unique_ptr<LoopbackServer> server;
    std::unique_ptr<WidgetFetcher> fetcher;
};

} // namespace

namespace zembrio {

void PrintTo(const Result<Json, std::string>& outcome, std::ostream* stream)
{
    *stream << (outcome ? outcome->dump() : "failure: " + outcome.error());
}

} // namespace zembrio

// libcurl and the TLS, SSH and LDAP libraries it brings cost megabytes: the app pays for them with its first
// fetch, not at its start. (Each test runs in a process of its own.)
TEST_F(WidgetFetcherTest, LoadsLibcurlWithTheFirstFetchOnly)
{
    auto isLoaded = [] {
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
        if (library)
            dlclose(library); // the look-up took a reference of its own
        return library != nullptr;
    };
    serve([](const LoopbackServer::Request&) { return Response { 200, {}, "hello" }; });
    EXPECT_FALSE(isLoaded());
    EXPECT_EQ(fetch(request("/")), Outcome(resultObject(200, "hello", server->url("/"), "")));
    EXPECT_TRUE(isLoaded());
}

TEST_F(WidgetFetcherTest, AnswersWithStatusTextAddressAndContentType)
{
    struct Case {
        const char* path;
        int status;
        std::optional<std::string> contentType;
        std::string body;
        std::string text;
    };
    const Case cases[] = {
        { "/plain", 200, "text/plain; charset=utf-8", "hello", "hello" },
        { "/missing", 404, "text/html", "<p>nope</p>", "<p>nope</p>" },
        { "/failed", 503, "application/json", "{\"error\":1}", "{\"error\":1}" },
        { "/untyped", 200, std::nullopt, "raw", "raw" },
        { "/empty", 204, std::nullopt, "", "" },
        { "/latin", 200, "text/plain; charset=ISO-8859-1", "caf\xe9 cr\xe8me", "caf\u00e9 cr\u00e8me" },
        { "/quoted", 200, "text/plain;charset=\"latin1\"", "\xe0", "\u00e0" },
        { "/invalid-utf8", 200, "text/plain; charset=utf-8",
            "a\xff"
            "b",
            "a\ufffd"
            "b" },
        { "/invalid-sjis", 200, "text/plain; charset=Shift_JIS", "ok\x81 ", "ok\ufffd " },
        { "/unknown-charset", 200, "text/plain; charset=x-no-such-set", "\xc3\xa9", "\u00e9" },
        { "/undeclared-utf8", 200, "application/json", "\"\xe2\x82\xac\"", "\"\u20ac\"" },
    };
    serve([&](const LoopbackServer::Request& request) {
        for (const auto& c : cases) {
            if (request.target == c.path) {
                Response response { c.status, {}, c.body };
                if (c.contentType)
                    response.headers.emplace_back("Content-Type", *c.contentType);
                return response;
            }
        }
        return Response { 500 };
    });
    for (const auto& c : cases) {
        EXPECT_EQ(fetch(request(c.path)),
            Outcome(resultObject(c.status, c.text, server->url(c.path), c.contentType.value_or(""))))
            << c.path;
    }
}

TEST_F(WidgetFetcherTest, GivesHeaderBytesThatAreNoUTF8AsText)
{
    serve([](const LoopbackServer::Request&) {
        return Response { 200, { { "Content-Type", "text/plain; title=caf\xe9" } }, "x" };
    });
    EXPECT_EQ(fetch(request("/")),
        Outcome(resultObject(200, "x", server->url("/"), "text/plain; title=caf\ufffd")));
}

TEST_F(WidgetFetcherTest, SendsTheMethodHeadersAndBody)
{
    serve([](const LoopbackServer::Request&) { return Response { 200, {}, "answer" }; });
    struct Case {
        std::string method;
        std::optional<std::string> body;
        std::string sentMethod;
        std::string text;
    };
    const Case cases[] = {
        { "get", std::nullopt, "GET", "answer" },
        { "patch", "{\"a\":1}", "PATCH", "answer" },
        { "Post", "x=1", "POST", "answer" },
        { "POST", std::nullopt, "POST", "answer" },
        { "put", "\u00e9", "PUT", "answer" },
        { "delete", std::nullopt, "DELETE", "answer" },
        { "head", std::nullopt, "HEAD", "" },
        { "BREW", "ignored?", "GET", "answer" },
        { "OPTIONS", std::nullopt, "GET", "answer" },
    };
    for (const auto& c : cases) {
        auto before = server->requests().size();
        auto outcome = fetch(request("/echo", c.method, {}, c.body));
        ASSERT_TRUE(outcome) << c.method << ": " << outcome.error();
        EXPECT_EQ(outcome->at("text"), c.text) << c.method;
        auto requests = server->requests();
        ASSERT_EQ(requests.size(), before + 1) << c.method;
        EXPECT_EQ(requests.back().method, c.sentMethod) << c.method;
        EXPECT_EQ(requests.back().body, c.body.value_or("")) << c.method;
        EXPECT_EQ(
            requests.back().header("User-Agent"), "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) Zembrio");
    }

    // Every header goes as given: a page's own user agent replaces the fixed one, an empty value is sent as
    // an empty header, and tabs and characters beyond ASCII pass.
    auto outcome = fetch(request("/headers", "GET",
        { { "User-Agent", "MyWidget/1" }, { "X-Empty", "" }, { "X-Blank", "  " }, { "X-Tab", "a\tb" },
            { "X-Text", "caf\u00e9" }, { "Accept", "application/json" } }));
    ASSERT_TRUE(outcome) << outcome.error();
    auto sent = server->requests().back();
    EXPECT_EQ(sent.header("User-Agent"), "MyWidget/1");
    EXPECT_EQ(sent.header("X-Empty"), "");
    EXPECT_EQ(sent.header("X-Blank"), "");
    EXPECT_EQ(sent.header("X-Tab"), "a\tb");
    EXPECT_EQ(sent.header("X-Text"), "caf\u00e9");
    EXPECT_EQ(sent.header("Accept"), "application/json");
    EXPECT_EQ(sent.head.find("Zembrio"), std::string::npos);
}

TEST_F(WidgetFetcherTest, RefusesHeadersThatWouldBreakTheRequest)
{
    serve([](const LoopbackServer::Request&) { return Response { 200, {}, "answer" }; });
    struct Case {
        std::string name;
        std::string value;
    };
    const Case cases[] = {
        { "X-Key", "a\r\nX-Injected: 1" },
        { "X-Key", "a\nX-Injected: 1" },
        { "X-Key", "a\rb" },
        { "X-Key", std::string("a\0b", 3) },
        { "X-Key", "\x01" },
        { "X-Key", "a\x7f" },
        { "X Key", "a" },
        { "X-Key:", "a" },
        { "X-Injected: 1\r\nX-Key", "a" },
        { "(X-Key)", "a" },
        { "X-K\u00e9y", "a" },
        { "", "a" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fetch(request("/refused", "GET", { { "Accept", "*/*" }, { c.name, c.value } })),
            Outcome(failure(
                "The header " + c.name + " can't be sent: it holds a line break or a control character.")))
            << c.name;
    }
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(WidgetFetcherTest, FollowsRedirectsOnlyToDeclaredHosts)
{
    serve([](const LoopbackServer::Request& request) {
        auto redirect = [](int status, std::string location) {
            return Response { status, { { "Location", std::move(location) } }, "moved" };
        };
        std::string host = request.header("Host").value_or("");
        const std::string localhost = "http://localhost:" + host.substr(host.find(':') + 1);
        if (request.target == "/relative")
            return redirect(302, "/final");
        if (request.target == "/absolute")
            return redirect(301, "http://" + host + "/final?from=absolute");
        if (request.target == "/to-localhost")
            return redirect(302, localhost + "/final");
        if (request.target == "/to-other-host")
            return redirect(302, "http://other.invalid/final");
        if (request.target == "/to-ftp")
            return redirect(302, "ftp://127.0.0.1/final");
        if (request.target == "/twice")
            return redirect(307, localhost + "/relative");
        if (request.target == "/see-other")
            return redirect(303, "/final");
        if (request.target == "/temporary")
            return redirect(307, "/final");
        if (request.target.starts_with("/loop"))
            return redirect(302, "/loop" + std::to_string(request.target.size()));
        return Response { 200, { { "Content-Type", "text/plain" } }, request.method + " " + request.body };
    });
    const std::vector<std::string> onlyLoopback { "127.0.0.1" };
    const std::vector<std::string> withLocalhost { "127.0.0.1", "localhost" };
    const std::string localhost = "http://localhost:" + std::to_string(server->port());
    struct Case {
        std::string path;
        std::string method;
        std::optional<std::string> body;
        std::vector<std::string> allowed;
        Json expected;
        std::size_t finalRequests; // requests the final address received
    };
    const Case cases[] = {
        { "/relative", "GET", {}, onlyLoopback,
            resultObject(200, "GET ", server->url("/final"), "text/plain"), 1 },
        { "/absolute", "GET", {}, onlyLoopback,
            resultObject(200, "GET ", server->url("/final?from=absolute"), "text/plain"), 0 },
        { "/to-localhost", "GET", {}, onlyLoopback,
            resultObject(302, "moved", server->url("/to-localhost"), ""), 0 },
        { "/to-localhost", "GET", {}, withLocalhost,
            resultObject(200, "GET ", localhost + "/final", "text/plain"), 1 },
        { "/to-other-host", "GET", {}, withLocalhost,
            resultObject(302, "moved", server->url("/to-other-host"), ""), 0 },
        { "/to-ftp", "GET", {}, { "*" }, resultObject(302, "moved", server->url("/to-ftp"), ""), 0 },
        // Every hop is checked: the second one leads back to an allowed host only through an undeclared one.
        { "/twice", "GET", {}, onlyLoopback, resultObject(307, "moved", server->url("/twice"), ""), 0 },
        { "/twice", "GET", {}, withLocalhost, resultObject(200, "GET ", localhost + "/final", "text/plain"),
            1 },
        { "/see-other", "POST", "b=2", onlyLoopback,
            resultObject(200, "GET ", server->url("/final"), "text/plain"), 1 },
        { "/temporary", "PUT", "b=3", onlyLoopback,
            resultObject(200, "PUT b=3", server->url("/final"), "text/plain"), 1 },
        { "/relative", "POST", "b=4", onlyLoopback,
            resultObject(200, "GET ", server->url("/final"), "text/plain"), 1 },
    };
    for (const auto& c : cases) {
        auto before = server->count("/final");
        auto outcome = fetch({ server->url(c.path), c.method, {}, c.body, c.allowed });
        EXPECT_EQ(outcome, Outcome(c.expected)) << c.method << " " << c.path;
        EXPECT_EQ(server->count("/final") - before, c.finalRequests) << c.method << " " << c.path;
    }
    // At most 16 redirects are followed.
    auto before = server->requests().size();
    EXPECT_EQ(fetch(request("/loop")), Outcome(failure("Number of redirects hit maximum amount")));
    EXPECT_EQ(server->requests().size() - before, 17u);
}

TEST_F(WidgetFetcherTest, FailsAnswersOverTenMegabytes)
{
    serve([](const LoopbackServer::Request& request) {
        std::size_t size = WidgetFetcher::maximumBodySize + (request.target == "/over" ? 1 : 0);
        return Response { 200, { { "Content-Type", "text/plain" } }, std::string(size, 'x') };
    });
    auto exact = fetch(request("/exact"));
    ASSERT_TRUE(exact) << exact.error();
    EXPECT_EQ(exact->at("text").get_ref<const std::string&>().size(), 10'485'760u);
    EXPECT_EQ(fetch(request("/over")), Outcome(failure("The response is larger than 10 MB.")));
}

TEST_F(WidgetFetcherTest, KeepsAnswersWhoseHeadersAllowIt)
{
    serve([](const LoopbackServer::Request& request) {
        std::vector<std::pair<std::string, std::string>> headers;
        if (request.target.starts_with("/max-age"))
            headers = { { "Cache-Control", "public, max-age=60" } };
        else if (request.target == "/expires")
            headers = { { "Date", "Tue, 01 Oct 2024 10:00:00 GMT" },
                { "Expires", "Tue, 01 Oct 2024 10:00:30 GMT" } };
        else if (request.target == "/aged")
            headers = { { "Cache-Control", "max-age=60" }, { "Age", "50" } };
        else if (request.target == "/no-store")
            headers = { { "Cache-Control", "no-store, max-age=60" } };
        else if (request.target == "/no-cache")
            headers = { { "Cache-Control", "max-age=60, no-cache" } };
        else if (request.target == "/pragma")
            headers = { { "Pragma", "no-cache" }, { "Expires", "Tue, 01 Oct 2099 10:00:30 GMT" } };
        else if (request.target == "/vary")
            headers = { { "Cache-Control", "max-age=60" }, { "Vary", "*" } };
        else if (request.target == "/redirect")
            headers = { { "Cache-Control", "max-age=60" }, { "Location", "/max-age-final" } };
        auto key = request.header("X-Key");
        return Response { request.target == "/redirect" ? 301 : 200, headers, key.value_or("") };
    });
    struct Case {
        std::string path;
        std::size_t sentTwice; // requests the address received for two fetches 5 seconds apart
    };
    const Case cases[] = {
        { "/max-age", 1 },
        { "/expires", 1 },
        { "/aged", 1 },
        { "/plain", 2 },
        { "/no-store", 2 },
        { "/no-cache", 2 },
        { "/pragma", 2 },
        { "/vary", 2 },
        { "/redirect", 1 },
    };
    for (const auto& c : cases) {
        auto first = fetch(request(c.path));
        queue.advance(5);
        EXPECT_EQ(fetch(request(c.path)), first) << c.path;
        EXPECT_EQ(server->count(c.path), c.sentTwice) << c.path;
    }
    EXPECT_EQ(server->count("/max-age-final"), 1u);

    // Kept answers go stale on the fetcher's clock: the answer that came 50 seconds old is asked for again
    // 35 seconds after it came, the others only once 60 seconds have passed.
    ASSERT_EQ(queue.now(), 45);
    EXPECT_TRUE(fetch(request("/aged"))); // kept at 10 seconds
    EXPECT_TRUE(fetch(request("/max-age"))); // kept at 0 seconds
    EXPECT_EQ(server->count("/aged"), 2u);
    EXPECT_EQ(server->count("/max-age"), 1u);
    queue.advance(15);
    EXPECT_TRUE(fetch(request("/max-age")));
    EXPECT_EQ(server->count("/max-age"), 2u);

    // Answers are kept per address and headers: another key never gets this key's answer.
    EXPECT_EQ(fetch(request("/max-age-key", "GET", { { "X-Key", "first" } }))->at("text"), "first");
    EXPECT_EQ(fetch(request("/max-age-key", "GET", { { "X-Key", "second" } }))->at("text"), "second");
    EXPECT_EQ(fetch(request("/max-age-key", "GET", { { "X-Key", "first" } }))->at("text"), "first");
    EXPECT_EQ(server->count("/max-age-key"), 2u);

    // Only plain reads are answered from the cache, and a page may ask for a fresh answer.
    const WidgetFetcher::Request others[] = {
        request("/max-age-key", "POST"),
        request("/max-age-key", "GET", { { "X-Key", "first" } }, "body"),
        request("/max-age-key", "GET", { { "X-Key", "first" }, { "Cache-Control", "no-cache" } }),
    };
    for (const auto& other : others)
        EXPECT_TRUE(fetch(other));
    EXPECT_EQ(server->count("/max-age-key"), 5u);
}

TEST_F(WidgetFetcherTest, PassesTransportFailuresOn)
{
    serve([](const LoopbackServer::Request&) { return Response { 200 }; });
    std::string closed = server->url("/");
    server.reset();
    auto outcome = fetch({ closed, "GET", {}, {}, { "127.0.0.1" } });
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().starts_with("Failed to connect to 127.0.0.1 port")) << outcome.error();
}

TEST_F(WidgetFetcherTest, StopsRequestsWhenItIsGone)
{
    Gate gate;
    serve([&](const LoopbackServer::Request&) {
        gate.wait();
        return Response { 200 };
    });
    bool completed = false;
    fetcher->load(request("/held"), [&](Outcome) { completed = true; });
    ASSERT_TRUE(zembrio::testing::runUntil(queue, [&] { return server->count("/held") == 1; }));
    fetcher.reset();
    gate.open();
    server.reset();
    queue.runPending();
    EXPECT_FALSE(completed);
}
