// The now-playing helper's cover images: local files and downloads over a local HTTP server, each bounded in
// size, and the addresses it refuses.
#include "System/NowPlayingHelper/ArtworkLoader.h"

#include "Support/FileDescriptor.h"
#include "Support/GLibPtr.h"
#include "TestSupport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace zembrio {
namespace {

// Answers each connection on a loopback port with the same bytes, until it goes.
class FixedAnswerServer {
public:
    // If the socket cannot be set up, the constructor returns with port 0 and no thread, and
    // downloads from the server then fail. The thread starts last, when the socket listens and the
    // port is known; a client that connects before the first accept waits in the queue.
    explicit FixedAnswerServer(std::string answer)
        : m_answer(std::move(answer))
        , m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        // The port stays 0, so the system picks a free one and tests running side by side do not
        // collide. getsockname then reads back which it was.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_socket.get(), reinterpret_cast<sockaddr*>(&address), length) != 0
            || ::listen(m_socket.get(), 4) != 0
            || ::getsockname(m_socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            while (true) {
                FileDescriptor client(::accept(m_socket.get(), nullptr, nullptr));
                // accept fails once the destructor has shut the socket down, and the flag covers a
                // connection that arrives just then.
                if (!client || m_ending)
                    return;
                // One read is enough, because the answer does not depend on what was asked.
                char request[4096];
                (void)::recv(client.get(), request, sizeof request, 0);
                std::string_view rest = m_answer;
                while (!rest.empty()) {
                    // The loader may hang up in the middle of a body that is too large.
                    // MSG_NOSIGNAL turns that into an error return, where a SIGPIPE would end the
                    // whole test program. A send may also take only part of the bytes, hence the
                    // loop.
                    ssize_t sent = ::send(client.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
                    if (sent <= 0)
                        break;
                    rest.remove_prefix(static_cast<std::size_t>(sent));
                }
            }
        });
    }
    ~FixedAnswerServer()
    {
        // The flag is set before the shutdown that wakes the waiting accept, so the thread sees it
        // and ends. It has to be joined before the members go, since it uses the answer and the
        // socket. After a failed setup there is no thread to join.
        m_ending = true;
        ::shutdown(m_socket.get(), SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
    }

    std::string url(const char* scheme = "http") const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(m_port) + "/cover.jpg";
    }

private:
    std::string m_answer;
    FileDescriptor m_socket;
    int m_port { 0 };
    // Written by the test's thread and read by the server's, so it has to be atomic.
    std::atomic<bool> m_ending { false };
    std::thread m_thread;
};

// The announced length matches the body, so the loader can judge the size before the body comes.
// "Connection: close" fits the server, which sends one answer for each connection.
std::string httpAnswer(const std::string& status, const std::string& body)
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: image/jpeg\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

TEST(ArtworkLoader, LocalFilesUpToTheLimit)
{
    testing::TemporaryFolder folder;
    // GLib allocates the text, so it is held in an owning pointer while it is copied. The path has
    // to be absolute, as the temporary folder's is.
    auto uri = [&](const char* name) {
        GUniquePtr<char> text(g_filename_to_uri((folder.path() / name).c_str(), nullptr, nullptr));
        return std::string(text.get());
    };
    testing::writeText(folder.path() / "small.png", "cover");
    // The limit itself is still allowed and one byte more is not. An empty file gives no image,
    // just like a missing one, and not an empty string.
    testing::writeText(folder.path() / "exact.png", std::string(ArtworkLoader::sizeLimit, 'x'));
    testing::writeText(folder.path() / "large.png", std::string(ArtworkLoader::sizeLimit + 1, 'x'));
    testing::writeText(folder.path() / "empty.png", "");
    EXPECT_EQ(ArtworkLoader::load(uri("small.png")), "cover");
    EXPECT_EQ(ArtworkLoader::load(uri("exact.png"))->size(), ArtworkLoader::sizeLimit);
    EXPECT_EQ(ArtworkLoader::load(uri("large.png")), std::nullopt);
    EXPECT_EQ(ArtworkLoader::load(uri("empty.png")), std::nullopt);
    EXPECT_EQ(ArtworkLoader::load(uri("missing.png")), std::nullopt);
    EXPECT_EQ(ArtworkLoader::load(folder.path().native()), std::nullopt) << "a path is not an address";
}

TEST(ArtworkLoader, DownloadsOverHTTPUpToTheLimit)
{
    FixedAnswerServer small(httpAnswer("200 OK", "jpeg bytes"));
    EXPECT_EQ(ArtworkLoader::load(small.url()), "jpeg bytes");
    // The scheme is compared without regard to case, so "HTTP" loads as well.
    EXPECT_EQ(ArtworkLoader::load(small.url("HTTP")), "jpeg bytes");

    FixedAnswerServer large(httpAnswer("200 OK", std::string(ArtworkLoader::sizeLimit + 1, 'x')));
    EXPECT_EQ(ArtworkLoader::load(large.url()), std::nullopt);

    // Without a length given, the cap still holds while the bytes come.
    FixedAnswerServer unannounced(
        "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(ArtworkLoader::sizeLimit + 4096, 'x'));
    EXPECT_EQ(ArtworkLoader::load(unannounced.url()), std::nullopt);

    // The body of an error answer must not be taken for an image, even though it arrives whole and
    // is small.
    FixedAnswerServer missing(httpAnswer("404 Not Found", "no"));
    EXPECT_EQ(ArtworkLoader::load(missing.url()), std::nullopt);
}

TEST(ArtworkLoader, OtherSchemesAreRefused)
{
    // A live server stands behind each refused address, so an empty result does not just mean that
    // nobody was listening.
    FixedAnswerServer server(httpAnswer("200 OK", "bytes"));
    // libcurl would speak these; only http and https are taken.
    for (const char* scheme : { "ftp", "gopher", "dict", "telnet" })
        EXPECT_EQ(ArtworkLoader::load(server.url(scheme)), std::nullopt) << scheme;
    EXPECT_EQ(ArtworkLoader::load("data:image/png;base64,aGk="), std::nullopt);
    EXPECT_EQ(ArtworkLoader::load("not an address"), std::nullopt);

    // A redirect to another scheme is not followed.
    FixedAnswerServer redirect("HTTP/1.1 302 Found\r\nLocation: " + server.url("ftp")
        + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(ArtworkLoader::load(redirect.url()), std::nullopt);
}

} // namespace
} // namespace zembrio
