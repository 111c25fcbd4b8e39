// The tool-host socket: listening, the accept loop and one connection thread per peer, each handing its tool
// calls to the main thread and waiting for their results.
#include "MCP/MCPToolHost.h"

#include "MCP/LineBuffer.h"
#include "MCP/WriteAll.h"
#include "Support/AppPaths.h"
#include "Support/FileDescriptor.h"
#include "Support/Log.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

namespace zembrio {

namespace {

// One tool call handed to the main thread, and its result handed back.
struct Exchange {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Json> result;
    bool abandoned { false };
};

} // namespace

struct MCPToolHost::Connections {
    MainQueue& queue;
    std::function<std::optional<uid_t>(int)> peerUser;
    std::chrono::milliseconds callLimit;
    WeakHandle<MCPToolHost> host;
    std::mutex mutex;
    std::set<int> open;
    std::set<std::shared_ptr<Exchange>> waiting;
    bool ending { false };

    // Takes the descriptor into the set of open connections, unless the host is going.
    bool admit(int descriptor)
    {
        std::lock_guard lock(mutex);
        if (ending)
            return false;
        open.insert(descriptor);
        return true;
    }
    void release(int descriptor)
    {
        std::lock_guard lock(mutex);
        open.erase(descriptor);
    }

    // Runs the call on the main thread and waits for its result, or the no-answer result once the limit
    // passed; none once the host is going.
    std::optional<Json> callOnMain(std::string name, Json arguments)
    {
        auto exchange = std::make_shared<Exchange>();
        {
            std::lock_guard lock(mutex);
            if (ending)
                return std::nullopt;
            waiting.insert(exchange);
        }
        queue.post([host = host, exchange, name, arguments = std::move(arguments)] {
            auto* toolHost = host.get();
            if (!toolHost) {
                std::lock_guard lock(exchange->mutex);
                exchange->abandoned = true;
                exchange->done.notify_all();
                return;
            }
            toolHost->call(name, arguments, [exchange](MCPToolResult result) {
                std::lock_guard lock(exchange->mutex);
                exchange->result = result.json();
                exchange->done.notify_all();
            });
        });
        std::optional<Json> result;
        bool answered = false;
        {
            std::unique_lock lock(exchange->mutex);
            answered = exchange->done.wait_for(
                lock, callLimit, [&] { return exchange->result || exchange->abandoned; });
            result = std::move(exchange->result);
        }
        // The tool's late answer, if it ever comes, goes to the exchange alone.
        if (!answered) {
            logLine("MCP socket: a tool call got no answer in time: ", name);
            result = MCPToolResult::noAnswer().json();
        }
        std::lock_guard lock(mutex);
        waiting.erase(exchange);
        return result;
    }

    // Ends every connection: their reads see the end and their waits are given up.
    void end()
    {
        std::lock_guard lock(mutex);
        ending = true;
        for (int descriptor : open)
            ::shutdown(descriptor, SHUT_RDWR);
        for (const auto& exchange : waiting) {
            std::lock_guard exchangeLock(exchange->mutex);
            exchange->abandoned = true;
            exchange->done.notify_all();
        }
    }

    // One connection, on its own thread, until the peer closes: each request line is answered with one reply
    // line, in turn.
    void serve(FileDescriptor connection)
    {
        int descriptor = connection.get();
        auto user = peerUser(descriptor);
        if (!user || *user != ::getuid()) {
            logLine("MCP socket: refused a connection from another user ",
                user ? "(uid " + std::to_string(*user) + ")" : "(unknown)");
            return;
        }
        if (!admit(descriptor))
            return;
        LineBuffer lines;
        char chunk[64 * 1024];
        bool open = true;
        while (open) {
            ssize_t count = ::read(descriptor, chunk, sizeof chunk);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            lines.append(std::string_view(chunk, static_cast<std::size_t>(count)));
            while (auto item = lines.take()) {
                if (item->kind == LineBuffer::Item::Kind::TooLong) {
                    logLine("MCP socket: closed a connection whose request was too long");
                    open = false;
                    break;
                }
                auto request = parseJson(item->text);
                if (!request || !request->is_object())
                    continue;
                Json id = request->contains("id") ? (*request)["id"] : Json(nullptr);
                auto name = request->find("name");
                auto arguments = request->find("arguments");
                auto result
                    = callOnMain(name != request->end() && name->is_string() ? name->get<std::string>() : "",
                        arguments != request->end() && arguments->is_object() ? *arguments : Json::object());
                if (!result) {
                    open = false;
                    break;
                }
                Json reply { { "id", std::move(id) }, { "result", std::move(*result) } };
                if (!writeAll(descriptor, compactJson(reply) + "\n", DescriptorKind::Socket)) {
                    open = false;
                    break;
                }
            }
        }
        release(descriptor);
    }
};

// The accept loop owns the listening socket and closes it once stop() asked, never before: until then the
// descriptor's number is the loop's, so stop() can never shut down a socket that reused it.
struct MCPToolHost::Listener {
    // How long the loop waits after an error that may pass, like a full descriptor table.
    static constexpr std::chrono::milliseconds errorPause { 100 };

    explicit Listener(int descriptor)
        : descriptor(descriptor)
    {
    }

    const int descriptor;
    std::mutex mutex;
    std::condition_variable stopped;
    bool stopping { false };

    // Wakes the loop from its accept or its pause, for good. Called once.
    void stop()
    {
        std::lock_guard lock(mutex);
        stopping = true;
        ::shutdown(descriptor, SHUT_RDWR);
        stopped.notify_all();
    }
    bool isStopping()
    {
        std::lock_guard lock(mutex);
        return stopping;
    }
    // Waits out the pause; true when stop() asked meanwhile.
    bool pause()
    {
        std::unique_lock lock(mutex);
        return stopped.wait_for(lock, errorPause, [&] { return stopping; });
    }

    // Hands each connection to the pool until stop() asks. A connection the pool drops (it stopped, or it
    // was still waiting when it stopped) is closed with its job.
    void acceptUntilStopped(const std::shared_ptr<Connections>& connections, WorkerPool& threads)
    {
        FileDescriptor listening(descriptor);
        bool failing = false;
        for (;;) {
            int accepted = ::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted >= 0) {
                failing = false;
                auto connection = std::make_shared<FileDescriptor>(accepted);
                threads.async([connections, connection] { connections->serve(std::move(*connection)); });
                continue;
            }
            int error = errno;
            if (error == EINTR || error == ECONNABORTED)
                continue;
            if (isStopping())
                return;
            // Out of descriptors, buffers or memory for now: the pending connection waits for the next try.
            if (!failing)
                logLine("MCP socket: couldn't accept a connection: ",
                    std::error_code(error, std::system_category()).message());
            failing = true;
            if (pause())
                return;
        }
    }
};

MCPToolHost::MCPToolHost(MCPToolHostServices services)
    : m_services(std::move(services))
{
    if (!m_services.peerUser)
        m_services.peerUser = socketPeerUser;
    m_connections = std::shared_ptr<Connections>(new Connections { m_services.queue, m_services.peerUser,
        m_services.callLimit, m_weakFactory.handle(), {}, {}, {}, false });
}

MCPToolHost::~MCPToolHost()
{
    m_weakFactory.revokeAll();
    stop();
    m_connections->end();
    m_connectionThreads.stop();
}

bool MCPToolHost::isEnabled(UserDefaults& defaults)
{
    defaults.reload();
    return !defaults.has(enabledKey) || defaults.boolValue(enabledKey);
}

void MCPToolHost::setEnabled(bool enabled)
{
    if (auto stored = m_services.defaults.set(enabledKey, enabled); !stored)
        logLine("couldn't store whether the MCP server is on: ", stored.error());
    if (enabled)
        start();
    else
        stop();
}

bool MCPToolHost::bindUnix(int descriptor, const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() > maximumSocketPath)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

std::optional<uid_t> MCPToolHost::socketPeerUser(int descriptor)
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

void MCPToolHost::start()
{
    if (m_listener || !isEnabled(m_services.defaults))
        return;
    auto path = m_services.socketPath();
    // Only the user may enter the folder; a failure shows in the bind below.
    (void)AppPaths::ensureDirectory(path.parent_path(), 0700);
    ::unlink(path.c_str());
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    bool bound = false;
    if (socket.get() >= 0) {
        // The file is the user's alone from the moment it exists, not only once the mode is set below.
        mode_t previous = ::umask(0177);
        bound = bindUnix(socket.get(), path.string());
        ::umask(previous);
    }
    if (!bound || ::listen(socket.get(), 4) != 0) {
        logLine("MCP socket unavailable");
        return;
    }
    ::chmod(path.c_str(), 0600);
    m_listener = std::make_shared<Listener>(socket.release());
    m_acceptor.async([listener = m_listener, connections = m_connections, &threads = m_connectionThreads] {
        listener->acceptUntilStopped(connections, threads);
    });
}

void MCPToolHost::stop()
{
    if (!m_listener)
        return;
    m_listener->stop();
    m_listener.reset();
    ::unlink(m_services.socketPath().c_str());
}

} // namespace zembrio
