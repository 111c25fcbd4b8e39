// The app's tool host: its socket (framing, file mode, stale files, long paths, other users, stopping) and
// the dispatcher's answers, over a real widget store in temporary folders on a virtual clock.
#include "MCP/MCPToolHost.h"

#include "MCP/LineBuffer.h"
#include "MCP/MCPServer.h"
#include "Platform/Testing/EmptySystemHub.h"
#include "Support/FileDescriptor.h"
#include "Widgets/WidgetStoreTestSupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zembrio;
using namespace zembrio::testing;

namespace {

class ToolHostHarness : public StoreHarness {
public:
    ToolHostHarness()
    {
        std::filesystem::create_directories(resources);
        writeText(resources / "llms.txt", "# Guide\n");
        make();
    }

    MCPToolHost& host()
    {
        if (!m_host) {
            m_host = std::make_unique<MCPToolHost>(MCPToolHostServices {
                .queue = queue,
                .defaults = defaults,
                .store = *store,
                .hub = hub,
                .resources = resources,
                .socketPath = [this] { return socketPath; },
                .peerUser = peerUser,
                .callLimit = callLimit,
            });
        }
        return *m_host;
    }
    // Ends the host, and with it every connection thread.
    void endHost() { m_host.reset(); }

    MCPToolResult call(const std::string& name, const Json& arguments)
    {
        std::optional<MCPToolResult> answer;
        host().call(name, arguments, [&](MCPToolResult result) { answer = std::move(result); });
        queue.runPending();
        if (!answer)
            throw std::runtime_error("the tool never answered");
        return *answer;
    }

    // Connects to the host's socket; -1 when nobody listens.
    int connect() { return MCPServer::openSocket(socketPath); }

    // Writes the pieces one after another and reads until `lines` reply lines came or the host closed,
    // running the main queue meanwhile for the calls the connection thread hands it.
    struct Exchange {
        std::vector<Json> replies;
        bool closed { false };
    };
    Exchange exchange(int connection, const std::vector<std::string>& pieces, std::size_t lines)
    {
        Exchange result;
        std::string received;
        for (const auto& piece : pieces) {
            (void)::send(connection, piece.data(), piece.size(), MSG_NOSIGNAL);
            // Each piece arrives on its own.
            for (int i = 0; i < 5; ++i)
                queue.runPending(), ::usleep(1000);
        }
        // A bound on waiting only against a broken host; a working one answers at once.
        for (int turn = 0; turn < 20000 && result.replies.size() < lines && !result.closed; ++turn) {
            queue.runPending();
            pollfd readable { connection, POLLIN, 0 };
            if (::poll(&readable, 1, 1) <= 0)
                continue;
            char chunk[65536];
            auto count = ::read(connection, chunk, sizeof chunk);
            if (count <= 0) {
                result.closed = true;
                break;
            }
            received.append(chunk, static_cast<std::size_t>(count));
            std::size_t end;
            while ((end = received.find('\n')) != std::string::npos) {
                result.replies.push_back(Json::parse(received.substr(0, end)));
                received.erase(0, end + 1);
            }
        }
        return result;
    }

    std::filesystem::path resources { temporary.path() / "resources" };
    std::filesystem::path socketPath { temporary.path() / "support" / "mcp.sock" };
    EmptySystemHub hub;
    std::function<std::optional<uid_t>(int)> peerUser;
    std::chrono::milliseconds callLimit { mcpCallLimit };

private:
    std::unique_ptr<MCPToolHost> m_host;
};

std::string request(int id, const std::string& name, const Json& arguments = Json::object())
{
    return compactJson(Json { { "id", id }, { "name", name }, { "arguments", arguments } }) + "\n";
}

// Log lines written on any thread, to wait for.
class ThreadLogCapture {
public:
    ThreadLogCapture()
    {
        setLogSink([this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        });
    }
    ~ThreadLogCapture() { setLogSink({}); }

    // Whether a line came that starts with the text, waiting a bound only against a broken host.
    bool waitFor(const std::string& start)
    {
        for (int turn = 0; turn < 10000; ++turn) {
            {
                std::lock_guard lock(m_mutex);
                for (const auto& line : m_lines) {
                    if (line.starts_with(start))
                        return true;
                }
            }
            ::usleep(1000);
        }
        return false;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Whether the peer closed the connection, waiting a bound only against a broken host.
bool closedByPeer(int connection)
{
    pollfd readable { connection, POLLIN, 0 };
    if (::poll(&readable, 1, 10000) <= 0)
        return false;
    char byte;
    return ::read(connection, &byte, 1) <= 0;
}

} // namespace

TEST(MCPToolHostSocket, ListensOnAFileOnlyTheUserMayUse)
{
    ToolHostHarness harness;
    auto& host = harness.host();
    EXPECT_FALSE(host.isRunning());
    host.start();
    ASSERT_TRUE(host.isRunning());
    EXPECT_EQ(modeOf(harness.socketPath), 0600u);
    EXPECT_EQ(modeOf(harness.socketPath.parent_path()), 0700u);
    // Starting again changes nothing.
    host.start();
    EXPECT_TRUE(host.isRunning());
    host.stop();
    EXPECT_FALSE(host.isRunning());
    EXPECT_FALSE(std::filesystem::exists(harness.socketPath));
    EXPECT_EQ(harness.connect(), -1);
}

TEST(MCPToolHostSocket, ReplacesAStaleSocketFile)
{
    ToolHostHarness harness;
    std::filesystem::create_directories(harness.socketPath.parent_path());
    // What a crashed app leaves: a socket file nobody listens on.
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_TRUE(MCPToolHost::bindUnix(stale, harness.socketPath.string()));
    ::close(stale);
    ASSERT_EQ(harness.connect(), -1);
    harness.host().start();
    FileDescriptor connection(harness.connect());
    ASSERT_GE(connection.get(), 0);
    auto answer = harness.exchange(connection.get(), { request(1, "list_sources") }, 1);
    ASSERT_EQ(answer.replies.size(), 1u);
}

TEST(MCPToolHostSocket, AnswersEachLineInTurnHoweverTheBytesArrive)
{
    ToolHostHarness harness;
    harness.host().start();
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::vector<Json> ids;
    };
    std::string both = request(1, "read_docs") + request(2, "list_sources");
    std::string one = request(3, "read_docs");
    const std::vector<Case> cases {
        { "two requests in one write", { both }, { 1, 2 } },
        { "a request split over writes", { one.substr(0, 10), one.substr(10, 7), one.substr(17) }, { 3 } },
        { "lines that are no object are skipped", { "nonsense\n[1]\n" + one }, { 3 } },
        { "a request without id", { "{\"name\":\"read_docs\"}\n" }, { nullptr } },
    };
    for (const auto& c : cases) {
        FileDescriptor connection(harness.connect());
        ASSERT_GE(connection.get(), 0) << c.name;
        auto answer = harness.exchange(connection.get(), c.pieces, c.ids.size());
        ASSERT_EQ(answer.replies.size(), c.ids.size()) << c.name;
        for (std::size_t i = 0; i < c.ids.size(); ++i) {
            EXPECT_EQ(answer.replies[i]["id"], c.ids[i]) << c.name;
            EXPECT_EQ(answer.replies[i]["result"]["isError"], false) << c.name;
            EXPECT_FALSE(answer.replies[i].contains("jsonrpc")) << c.name;
        }
    }
    FileDescriptor connection(harness.connect());
    auto unnamed = harness.exchange(connection.get(), { "{\"id\":5}\n" }, 1);
    ASSERT_EQ(unnamed.replies.size(), 1u);
    EXPECT_EQ(unnamed.replies[0]["result"]["content"][0]["text"], "Unknown tool ");
}

TEST(MCPToolHostSocket, ClosesAConnectionWhoseLineIsTooLong)
{
    ToolHostHarness harness;
    harness.host().start();
    FileDescriptor connection(harness.connect());
    std::string huge(LineBuffer::standardLimit + 1, 'x');
    auto answer = harness.exchange(connection.get(), { huge, "\n" + request(1, "read_docs") }, 1);
    EXPECT_TRUE(answer.replies.empty());
    EXPECT_TRUE(answer.closed);
    // The host goes on with other connections.
    FileDescriptor next(harness.connect());
    EXPECT_EQ(harness.exchange(next.get(), { request(2, "read_docs") }, 1).replies.size(), 1u);
}

TEST(MCPToolHostSocket, LogsASocketPathOverTheLimit)
{
    ToolHostHarness harness;
    std::string deep = harness.temporary.path().string();
    deep += "/" + std::string(MCPToolHost::maximumSocketPath - deep.size() - 8, 'a');
    harness.socketPath = std::filesystem::path(deep) / "mcp.sock";
    ASSERT_GT(harness.socketPath.string().size(), MCPToolHost::maximumSocketPath);
    LogCapture log;
    harness.host().start();
    EXPECT_FALSE(harness.host().isRunning());
    EXPECT_EQ(log.lines(), std::vector<std::string> { "[Zembrio] MCP socket unavailable" });
    // The server process then cannot reach the app.
    MCPServer::Road road { harness.socketPath, [] {}, [] {}, 2 };
    EXPECT_EQ(MCPServer::forward(road, "list_widgets", Json::object())["content"][0]["text"],
        "Couldn't reach the Zembrio app. Is it installed and allowed to open?");
}

TEST(MCPToolHostSocket, RefusesAnotherUsersConnectionUnanswered)
{
    ToolHostHarness harness;
    harness.peerUser = [](int) { return std::optional<uid_t>(::getuid() + 1); };
    LogCapture log;
    harness.host().start();
    FileDescriptor connection(harness.connect());
    auto answer = harness.exchange(connection.get(), { request(1, "read_docs") }, 1);
    EXPECT_TRUE(answer.replies.empty());
    EXPECT_TRUE(answer.closed);
    harness.endHost();
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].starts_with("[Zembrio] MCP socket: refused a connection from another user"));
}

TEST(MCPToolHostSocket, RefusesARealPeerOfAnotherUser)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "only root can be another user here";
    ToolHostHarness harness;
    LogCapture log;
    harness.host().start();
    // Opened up so that the other user can connect at all: the peer check is what refuses them.
    std::filesystem::permissions(harness.temporary.path(), std::filesystem::perms::all);
    std::filesystem::permissions(harness.socketPath.parent_path(), std::filesystem::perms::all);
    std::filesystem::permissions(harness.socketPath, std::filesystem::perms::all);
    int pipes[2];
    ASSERT_EQ(::pipe(pipes), 0);
    // Made before the fork: the child of a process with threads only makes system calls.
    const std::string line = request(1, "read_docs");
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipes[0]);
        char outcome = 'x';
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            int connection = MCPServer::openSocket(harness.socketPath);
            if (connection >= 0) {
                // The host may close the connection before the line goes out: a refused send is the same
                // refusal.
                bool sent = ::send(connection, line.data(), line.size(), MSG_NOSIGNAL) > 0;
                char byte;
                outcome = !sent || ::read(connection, &byte, 1) <= 0 ? 'c' : 'a';
            }
        }
        (void)::write(pipes[1], &outcome, 1);
        ::_exit(0);
    }
    ::close(pipes[1]);
    char outcome = 0;
    // The refusal needs nothing of the main queue, so the child's read ends by itself.
    ASSERT_EQ(::read(pipes[0], &outcome, 1), 1);
    ::close(pipes[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(outcome, 'c') << "closed without an answer";
    harness.endHost();
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "[Zembrio] MCP socket: refused a connection from another user (uid 65534)");
}

TEST(MCPToolHostSocket, TheSwitchKeepsTheSocketClosed)
{
    ToolHostHarness harness;
    // The other process turned it off in the shared document.
    UserDefaults other(harness.defaults.file());
    ASSERT_TRUE(other.set(MCPToolHost::enabledKey, false));
    harness.host().start();
    EXPECT_FALSE(harness.host().isRunning());
    harness.host().setEnabled(true);
    EXPECT_TRUE(harness.host().isRunning());
    EXPECT_TRUE(MCPToolHost::isEnabled(other));
    harness.host().setEnabled(false);
    EXPECT_FALSE(harness.host().isRunning());
    EXPECT_FALSE(std::filesystem::exists(harness.socketPath));
}

TEST(MCPToolHostSocket, ConnectionsOpenAtTheEndDoNotHoldItUp)
{
    ToolHostHarness harness;
    harness.host().start();
    FileDescriptor idle(harness.connect());
    FileDescriptor waiting(harness.connect());
    std::string line = request(1, "read_docs");
    (void)::send(waiting.get(), line.data(), line.size(), MSG_NOSIGNAL);
    ::usleep(20000);
    // The call waits on the main queue, which never runs it: ending the host ends both connections.
    harness.endHost();
    char byte;
    EXPECT_EQ(::read(idle.get(), &byte, 1), 0);
    EXPECT_EQ(::read(waiting.get(), &byte, 1), 0);
}

TEST(MCPToolHostSocket, GoesOnAcceptingOnceDescriptorsAreFreeAgain)
{
    ToolHostHarness harness;
    harness.host().start();
    ThreadLogCapture log;
    // The client's socket is made first: connecting takes no descriptor of its own.
    FileDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_GE(connection.get(), 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::string path = harness.socketPath.string();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.data(), path.size());
    // The process's descriptor table is filled, under a lowered limit so that filling it is quick.
    rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlimit lowered = limit;
    lowered.rlim_cur = std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(connection.get()) + 64);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<FileDescriptor> filling;
    for (int descriptor; (descriptor = ::dup(connection.get())) >= 0;)
        filling.emplace_back(descriptor);
    ASSERT_EQ(::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    bool logged = log.waitFor("[Zembrio] MCP socket: couldn't accept a connection: ");
    filling.clear();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_TRUE(logged);
    // The connection that waited meanwhile is served.
    auto answer = harness.exchange(connection.get(), { request(1, "read_docs") }, 1);
    ASSERT_EQ(answer.replies.size(), 1u);
    EXPECT_EQ(answer.replies[0]["result"]["isError"], false);
    harness.host().stop();
    EXPECT_FALSE(harness.host().isRunning());
    EXPECT_EQ(harness.connect(), -1);
}

TEST(MCPToolHostSocket, ConnectionsWaitingForAThreadAreClosedAtTheEnd)
{
    ToolHostHarness harness;
    harness.host().start();
    // Every thread serves an idle connection, so the last ones wait in the pool.
    std::vector<FileDescriptor> connections;
    for (std::size_t i = 0; i < MCPToolHost::connectionThreads + 2; ++i) {
        connections.emplace_back(harness.connect());
        ASSERT_GE(connections.back().get(), 0);
    }
    ::usleep(20000);
    harness.endHost();
    for (std::size_t i = 0; i < connections.size(); ++i)
        EXPECT_TRUE(closedByPeer(connections[i].get())) << "connection " << i;
}

TEST(MCPToolHostSocket, ACallWithoutAnAnswerInTimeIsAnsweredThatTheAppDidNot)
{
    ToolHostHarness harness;
    // Long enough that the second call, answered while the late first one runs, is in time on a loaded
    // machine.
    harness.callLimit = std::chrono::milliseconds(1500);
    ThreadLogCapture log;
    harness.host().start();
    FileDescriptor connection(harness.connect());
    ASSERT_GE(connection.get(), 0);
    // The main queue never runs, so the tool's answer never comes.
    std::string line = request(1, "read_docs");
    ASSERT_EQ(::send(connection.get(), line.data(), line.size(), MSG_NOSIGNAL), ssize_t(line.size()));
    std::string received;
    pollfd readable { connection.get(), POLLIN, 0 };
    char chunk[4096];
    while (received.find('\n') == std::string::npos && ::poll(&readable, 1, 10000) > 0) {
        auto count = ::read(connection.get(), chunk, sizeof chunk);
        if (count <= 0)
            break;
        received.append(chunk, static_cast<std::size_t>(count));
    }
    ASSERT_NE(received.find('\n'), std::string::npos);
    auto reply = Json::parse(received.substr(0, received.find('\n')));
    EXPECT_EQ(reply["id"], 1);
    EXPECT_EQ(reply["result"], MCPToolResult::noAnswer().json());
    EXPECT_TRUE(log.waitFor("[Zembrio] MCP socket: a tool call got no answer in time: read_docs"));
    // The connection goes on; the late answer of the first call goes nowhere.
    auto next = harness.exchange(connection.get(), { request(2, "read_docs") }, 1);
    ASSERT_EQ(next.replies.size(), 1u);
    EXPECT_EQ(next.replies[0]["id"], 2);
    EXPECT_EQ(next.replies[0]["result"]["isError"], false);
}
