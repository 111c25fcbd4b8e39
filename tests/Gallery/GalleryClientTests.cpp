// The classic catalogue read leniently, its addresses held to http and https, and its download from a
// loopback server with the cache of the last good body.
#include "Bridge/Downloader.h"
#include "Bridge/LoopbackServer.h"
#include "Gallery/GalleryClient.h"
#include "GalleryFixtures.h"

namespace zembrio::testing {
namespace {

namespace fs = std::filesystem;

// Checks how GalleryClient turns a JSON body into widgets, and how its fetch brings such a body
// from a loopback server into a cache file. The decode tests work on plain strings; the download
// tests go through GalleryClientTest, whose helper runs the queue until the callback has delivered
// a result. What cached then reads from the file is compared with what the fetch returned, or with
// what was there before a failure.
std::vector<std::string> idsOf(const std::vector<GalleryWidget>& widgets)
{
    std::vector<std::string> ids;
    for (const auto& widget : widgets)
        ids.push_back(widget.id);
    return ids;
}

// Only three fields, so it also shows that the others may be missing. The texts below are built
// around it.
const std::string good = R"({"id":"a","name":"A","downloadUrl":"https://example.com/a.zip"})";

TEST(GalleryClientDecode, SkipsUnreadableEntriesAndKeepsTheOrder)
{
    // The literal needs its json delimiter because alert(1)" holds the two characters that would
    // end a plain raw string. Entry b lacks an address, c has a date as text, d and e use other
    // schemes, f has a null name and h has no real address, so a and g remain.
    auto widgets = GalleryClient::decode(R"json({"other": 1, "widgets": [
        {"id":"a","name":"A","author":"Ann","description":"d","downloadUrl":"https://example.com/a.zip",
         "screenshotUrl":"http://example.com/a.png","repoUrl":"https://example.com/a","modifiedAt":1000,"x":[]},
        {"id":"b","name":"B"},
        {"id":"c","name":"C","downloadUrl":"https://example.com/c.zip","modifiedAt":"yesterday"},
        {"id":"d","name":"D","downloadUrl":"file:///etc/passwd"},
        {"id":"e","name":"E","downloadUrl":"ftp://example.com/e.zip"},
        {"id":"f","name":null,"downloadUrl":"https://example.com/f.zip"},
        "not an object", 7,
        {"id":"g","name":"G","downloadUrl":"https://example.com/g.zip","screenshotUrl":"javascript:alert(1)",
         "repoUrl":"file:///home","author":null},
        {"id":"h","name":"H","downloadUrl":"not an address"}
    ]})json");
    ASSERT_TRUE(widgets) << widgets.error();
    EXPECT_EQ(idsOf(*widgets), (std::vector<std::string> { "a", "g" }));
    const GalleryWidget& a = widgets->front();
    EXPECT_EQ(a.author, "Ann");
    EXPECT_EQ(a.screenshotUrl, "http://example.com/a.png");
    // modifiedAt counts milliseconds: 1000 becomes one second after the epoch.
    EXPECT_EQ(a.modifiedDate(), std::chrono::system_clock::time_point(std::chrono::seconds(1)));
    EXPECT_EQ(GalleryWidget::fromJson(a.json()), a);
    // Addresses of other kinds are hidden, the entry stays.
    EXPECT_FALSE(widgets->back().screenshotUrl);
    EXPECT_FALSE(widgets->back().repoUrl);
    // A null author reads as none, whereas the null name of f cost it the whole entry.
    EXPECT_FALSE(widgets->back().author);
    EXPECT_FALSE(widgets->back().modifiedDate());
}

TEST(GalleryClientDecode, RejectsDocumentsThatAreNoCatalogue)
{
    EXPECT_TRUE(GalleryClient::decode(R"({"widgets": []})"));
    // The first document holds a good entry but as a bare array. Leniency covers single entries,
    // not the outer shape, which must be an object with a "widgets" list.
    for (const std::string& document : { "[" + good + "]", std::string(R"({"items": []})"),
             std::string(R"({"widgets": {}})"), std::string("not json"), std::string("") })
        EXPECT_FALSE(GalleryClient::decode(document)) << document;
}

TEST(GalleryClientDecode, TheAddressIsABuildSetting)
{
    EXPECT_TRUE(Downloader::isWebAddress(GalleryClient::catalogURL()));
    // Stricter than the check above: for the catalogue itself plain http is not enough.
    EXPECT_TRUE(GalleryClient::catalogURL().starts_with("https://"));
}

class GalleryClientTest : public GalleryTest {
protected:
    fs::path cache() const { return root() / "support/gallery-cache.json"; }

    // Makes the asynchronous fetch look synchronous. The callback writes to a local through a
    // reference, so the queue must run until it has been called before this returns.
    Result<std::vector<GalleryWidget>> fetch(const std::string& url)
    {
        std::optional<Result<std::vector<GalleryWidget>>> outcome;
        GalleryClient::fetch(m_downloader, url, cache(),
            [&](Result<std::vector<GalleryWidget>> widgets) { outcome.emplace(std::move(widgets)); });
        EXPECT_TRUE(runUntil(m_queue, [&] { return outcome.has_value(); }));
        // If the wait ran out, the caller gets a failure instead of a read from an empty optional.
        return outcome ? *outcome : Result<std::vector<GalleryWidget>>(failure("no outcome"));
    }

    // Declared before the downloader, which is constructed from it. Members are destroyed in
    // reverse order, so the queue outlives its user.
    VirtualMainQueue m_queue;
    Downloader m_downloader { m_queue };
};

TEST_F(GalleryClientTest, CachesTheBodyAsItCameAndServesItOffline)
{
    // The broken entry and the final newline would be lost if the cache were written from the
    // decoded widgets, so they show that the raw body is stored.
    const std::string body = "{\"widgets\": [" + good + ", {\"broken\": true}]}\n";
    std::optional<LoopbackServer> server;
    // Held in an optional so that the test can stop the server halfway; the address is copied out
    // before that.
    server.emplace([&](const LoopbackServer::Request&) {
        return LoopbackServer::Response { 200, {}, body };
    });
    auto widgets = fetch(server->url("/widgets.json"));
    ASSERT_TRUE(widgets) << widgets.error();
    EXPECT_EQ(idsOf(*widgets), std::vector<std::string> { "a" });
    EXPECT_EQ(contentsOf(cache()), body);
    std::string url = server->url("/widgets.json");
    server.reset();
    // Offline, fetch reports the failure and doesn't fall back to the cache. Whoever wants the old
    // list asks cached for it.
    EXPECT_FALSE(fetch(url));
    EXPECT_EQ(GalleryClient::cached(cache()), *widgets);
}

TEST_F(GalleryClientTest, FailuresLeaveTheCacheAsItWas)
{
    fs::create_directories(cache().parent_path());
    writeText(cache(), "{\"widgets\": [" + good + "]}");
    LoopbackServer server([&](const LoopbackServer::Request& request) {
        // The body is a valid catalogue, so the status alone must keep it out of the cache.
        if (request.target == "/missing")
            return LoopbackServer::Response { 404, {}, "{\"widgets\": []}" };
        if (request.target == "/array")
            return LoopbackServer::Response { 200, {}, "[" + good + "]" };
        return LoopbackServer::Response { 200, {}, "{\"items\": []}" };
    });
    auto missing = fetch(server.url("/missing"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), Downloader::badStatusText(404));
    // Both answers arrive with status 200 and are refused for their shape. "/object" has no branch
    // of its own and gets the last response.
    for (const char* path : { "/array", "/object" }) {
        auto rejected = fetch(server.url(path));
        ASSERT_FALSE(rejected) << path;
        EXPECT_EQ(rejected.error(), GalleryClient::notACatalogText);
    }
    EXPECT_EQ(contentsOf(cache()), "{\"widgets\": [" + good + "]}");
}

TEST_F(GalleryClientTest, AnEmptyCatalogueIsCachedAndAMissingCacheIsNone)
{
    EXPECT_FALSE(GalleryClient::cached(cache()));
    LoopbackServer server([](const LoopbackServer::Request&) {
        return LoopbackServer::Response { 200, {}, "{\"widgets\": []}" };
    });
    auto widgets = fetch(server.url("/widgets.json"));
    ASSERT_TRUE(widgets);
    EXPECT_TRUE(widgets->empty());
    auto cached = GalleryClient::cached(cache());
    // An empty list in the cache is a value and differs from no cache, which is what a missing or
    // unreadable file gives.
    ASSERT_TRUE(cached);
    EXPECT_TRUE(cached->empty());
    writeText(cache(), "garbage");
    EXPECT_FALSE(GalleryClient::cached(cache()));
}

} // namespace
} // namespace zembrio::testing
