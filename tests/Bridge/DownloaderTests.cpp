// Downloads against a loopback server: bodies in memory and in files, the size cap, redirects held to http
// and https, error statuses as answers, and the end of a download that stops sending.
#include "Bridge/Downloader.h"
#include "Bridge/LoopbackServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

namespace fs = std::filesystem;

// These tests run real downloads against a loopback server whose handler picks the reply from the
// requested path. The fixture's download() starts a request, runs the main queue until the
// completion arrives and hands back its result, so each test reads as a plain call. The temporary
// folder holds the files that downloads write, and the queue is the one the downloader is built
// with.
class DownloaderTest : public ::testing::Test {
protected:
    Result<Downloader::Answer> download(Downloader::Request request)
    {
        std::optional<Result<Downloader::Answer>> outcome;
        // The completion may run once only; a second call fails the check inside it.
        m_downloader.download(std::move(request), [&](Result<Downloader::Answer> answer) {
            EXPECT_FALSE(outcome.has_value());
            outcome.emplace(std::move(answer));
        });
        EXPECT_FALSE(outcome.has_value()); // never inside the call
        EXPECT_TRUE(runUntil(m_queue, [&] { return outcome.has_value(); }));
        // If no answer came, a failure is returned in its place, so the caller's own checks fail
        // instead of reading an empty optional.
        return outcome ? *outcome : Result<Downloader::Answer>(failure("no outcome"));
    }

    TemporaryFolder m_folder;
    VirtualMainQueue m_queue;
    // Declared after the queue it is built with, so it is also destroyed before it.
    Downloader m_downloader { m_queue };
};

TEST_F(DownloaderTest, FollowsRedirectsAndAnswersStatuses)
{
    LoopbackServer server([](const LoopbackServer::Request& request) {
        if (request.target == "/moved")
            return LoopbackServer::Response { 301, { { "Location", "/catalog.json" } }, {} };
        if (request.target == "/missing")
            return LoopbackServer::Response { 404, {}, "no" };
        return LoopbackServer::Response { 200, {}, "{\"widgets\":[]}" };
    });
    // The 301 leads to /catalog.json, which the handler answers with its last reply; status 200
    // therefore shows that the redirect was followed.
    auto answer = download({ server.url("/moved") });
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "{\"widgets\":[]}");
    auto missing = download({ server.url("/missing") });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST_F(DownloaderTest, WritesToANewFileAndRemovesItOnFailure)
{
    LoopbackServer server([](const LoopbackServer::Request& request) {
        return LoopbackServer::Response { 200, {}, std::string(request.target == "/big" ? 5000 : 100, 'z') };
    });
    fs::path file = m_folder.path() / "download.zip";
    auto answer = download({ server.url("/small"), 1000, file });
    ASSERT_TRUE(answer) << answer.error();
    // The bytes went to the file, so the body stays empty.
    EXPECT_EQ(answer->body, "");
    EXPECT_EQ(contentsOf(file), std::string(100, 'z'));
    EXPECT_EQ(modeOf(file), 0600u);

    // An existing file is never written over.
    EXPECT_FALSE(download({ server.url("/small"), 1000, file }));
    // A refused attempt must leave the earlier file in place, although a failed download removes a
    // file it created itself.
    EXPECT_EQ(contentsOf(file), std::string(100, 'z'));

    fs::path big = m_folder.path() / "big.zip";
    auto tooLarge = download({ server.url("/big"), 1000, big });
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.error(), "The download is larger than 1000 bytes.");
    EXPECT_FALSE(fs::exists(big));
}

TEST_F(DownloaderTest, TheCapsAreTheGallerysSizes)
{
    EXPECT_EQ(Downloader::archiveLimit, 50u * 1024 * 1024);
    EXPECT_EQ(Downloader::documentLimit, 10u * 1024 * 1024);
    EXPECT_EQ(Downloader::idleTimeout, 60);
    // One byte over documentLimit, the cap that applies when a request names none.
    LoopbackServer server([](const LoopbackServer::Request&) {
        return LoopbackServer::Response { 200, {}, std::string(Downloader::documentLimit + 1, 'z') };
    });
    auto answer = download({ server.url("/huge") });
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "The download is larger than 10 MB.");
}

TEST_F(DownloaderTest, OnlyHttpAndHttpsAreFetchedAlsoOnRedirects)
{
    LoopbackServer server([](const LoopbackServer::Request& request) {
        return LoopbackServer::Response { 302,
            { { "Location", request.target == "/file" ? "file:///etc/passwd" : "ftp://127.0.0.1/x" } }, {} };
    });
    // The first two addresses are http and fail only at the redirect; the others are refused as
    // given, with the same message.
    for (const std::string& url :
        { server.url("/file"), server.url("/ftp"), std::string("file:///etc/passwd"),
            std::string("javascript:alert(1)"), std::string("https://"), std::string("") }) {
        auto answer = download({ url });
        ASSERT_FALSE(answer) << url;
        EXPECT_EQ(answer.error(), "Only http and https addresses can be downloaded.") << url;
    }
}

TEST_F(DownloaderTest, ADownloadThatStopsSendingEnds)
{
    Gate gate;
    LoopbackServer server([&](const LoopbackServer::Request&) {
        gate.wait();
        return LoopbackServer::Response { 200, {}, "late" };
    });
    Downloader::Request request { server.url("/slow") };
    // Replaces the default of 60 seconds, which the test would otherwise have to wait out.
    request.idleTimeout = 1;
    auto answer = download(request);
    // The handler is held at the gate until the download has ended. Opening it before the
    // assertions matters, because a failed ASSERT returns at once and would leave the handler
    // waiting.
    gate.open();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "The download stopped: no data came for 1 seconds.");
}

} // namespace
} // namespace zembrio::testing
