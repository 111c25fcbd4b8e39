// The loopback HTTP server of the fetch tests: one thread accepting, one thread per connection.
#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zembrio::testing {

namespace {

// Plays an HTTP server for tests with plain sockets and threads. The constructor binds a free
// loopback port and starts the accept loop, which gives each connection a thread running serve: it
// reads one request, records it, calls the handler and sends the answer. The mutex guards the
// recorded requests, the connection threads and the set of open descriptors, and it isn't held
// while a handler runs. The destructor has to stop the accept loop before it joins the connection
// threads. The last functions help a test wait, for a condition on a virtual queue or for a gate
// to open.
constexpr std::size_t maximumHead = 64 * 1024;
// Compared with the declared Content-Length before the rest of the body is read, so a larger
// request is dropped without an answer.
constexpr std::size_t maximumBody = 16 * 1024 * 1024;

const char* reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

// A send may take only part of the bytes, so this goes on with the rest until none are left. False
// means that the peer is gone or the send limit has passed.
bool sendAll(int socket, std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could
        // end the test process.
        ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Reads until the text holds `length` bytes or the peer stops; false when it stopped early.
bool receiveUntil(int socket, std::string& text, std::size_t length)
{
    char buffer[16384];
    while (text.size() < length) {
        ssize_t received = ::recv(socket, buffer, sizeof buffer, 0);
        if (received <= 0)
            return false;
        // The last read can take the text beyond `length`, so the caller has to cut off the
        // surplus.
        text.append(buffer, static_cast<std::size_t>(received));
    }
    return true;
}

} // namespace

std::optional<std::string> LoopbackServer::Request::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        // The sizes are compared first because a string_view need not end in a null byte; the
        // comparison is then bounded by that shared size.
        if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0)
            return value;
    }
    return std::nullopt;
}

// When a step of the setup fails, no thread is started and the port stays 0, or the descriptors
// stay -1, which the destructor allows for.
LoopbackServer::LoopbackServer(Handler handler, std::size_t maxConnections, double lifetimeSeconds)
    : m_handler(std::move(handler))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one, so servers in parallel tests don't collide;
    // getsockname then reads back which it was.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 64) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || ::pipe2(m_wakeUp, O_CLOEXEC) != 0)
        return;
    m_port = ntohs(address.sin_port);
    // Started last, because the loop reads the listener and the pipe as soon as it runs.
    m_acceptor = std::thread(
        [this, maxConnections, lifetimeSeconds] { acceptLoop(maxConnections, lifetimeSeconds); });
}

// The order matters: wake the accept loop, join it, unblock the connections, join them, and only
// then close the listener and the pipe that the loop was polling.
LoopbackServer::~LoopbackServer()
{
    if (m_wakeUp[1] >= 0) {
        char byte = 0;
        [[maybe_unused]] auto written = ::write(m_wakeUp[1], &byte, 1);
    }
    if (m_acceptor.joinable())
        m_acceptor.join();
    {
        // A connection on which no request comes (one a browser opened ahead) would hold its thread until
        // its receive limit.
        std::lock_guard lock(m_mutex);
        // Only the reading side is shut, so a pending recv returns at once while an answer being
        // sent can still go out.
        for (int descriptor : m_open)
            ::shutdown(descriptor, SHUT_RD);
    }
    // The lock must be released by now, since each connection thread takes it to close its
    // descriptor. The vector can be walked without it because the accept loop has ended and adds
    // nothing more.
    for (auto& connection : m_connections)
        connection.join();
    for (int descriptor : { m_listener, m_wakeUp[0], m_wakeUp[1] }) {
        if (descriptor >= 0)
            ::close(descriptor);
    }
}

std::string LoopbackServer::url(std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

std::vector<LoopbackServer::Request> LoopbackServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t LoopbackServer::connectionCount() const
{
    std::lock_guard lock(m_mutex);
    // Finished threads stay in the vector until the destructor joins them, so its size counts past
    // connections too.
    return m_connections.size();
}

std::size_t LoopbackServer::count(std::string_view target) const
{
    std::lock_guard lock(m_mutex);
    std::size_t count = 0;
    // The target is compared whole, query included: "/a" doesn't count a request for "/a?x=1".
    for (const auto& request : m_requests)
        count += request.target == target;
    return count;
}

void LoopbackServer::acceptLoop(std::size_t maxConnections, double lifetimeSeconds)
{
    const auto end = std::chrono::steady_clock::now()
        + std::chrono::milliseconds(static_cast<long>(lifetimeSeconds * 1000));
    for (std::size_t accepted = 0; accepted < maxConnections;) {
        auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        pollfd descriptors[] = { { m_listener, POLLIN, 0 }, { m_wakeUp[0], POLLIN, 0 } };
        // The wait is capped by the remaining lifetime. When it runs out, no descriptor is ready,
        // the loop starts again and the check on `left` ends it.
        if (::poll(descriptors, 2, static_cast<int>(left.count())) < 0 || descriptors[1].revents)
            return;
        if (!(descriptors[0].revents & POLLIN))
            continue;
        int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        ++accepted;
        // Ten seconds for each blocking receive or send, so a silent peer can't hold its thread
        // for good.
        timeval limit { 10, 0 };
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        // Held until the thread is stored, so the new thread can't erase its descriptor or finish
        // its cleanup before both records exist.
        std::lock_guard lock(m_mutex);
        m_open.insert(connection);
        m_connections.emplace_back([this, connection] {
            serve(connection);
            // Erasing and closing happen under one lock. Otherwise the destructor could shut down
            // a number that was already closed and handed out again for something else.
            std::lock_guard closing(m_mutex);
            m_open.erase(connection);
            ::close(connection);
        });
    }
}

void LoopbackServer::serve(int connection)
{
    std::string text;
    std::size_t headEnd;
    char buffer[16384];
    while ((headEnd = text.find("\r\n\r\n")) == std::string::npos) {
        ssize_t received = ::recv(connection, buffer, sizeof buffer, 0);
        // Checked before appending, so the text may pass the limit by up to one buffer before the
        // connection is dropped.
        if (received <= 0 || text.size() > maximumHead)
            return;
        text.append(buffer, static_cast<std::size_t>(received));
    }
    Request request;
    // Keeps the line break of the last header, so the loop below finds an end for each line.
    request.head = text.substr(0, headEnd + 2);
    std::size_t lineEnd = request.head.find("\r\n");
    std::string requestLine = request.head.substr(0, lineEnd);
    std::size_t firstSpace = requestLine.find(' ');
    std::size_t secondSpace = requestLine.find(' ', firstSpace + 1);
    if (firstSpace == std::string::npos || secondSpace == std::string::npos)
        return;
    request.method = requestLine.substr(0, firstSpace);
    // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
    // index 4.
    request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    std::size_t contentLength = 0;
    for (std::size_t start = lineEnd + 2; start < request.head.size();) {
        std::size_t end = request.head.find("\r\n", start);
        std::string line = request.head.substr(start, end - start);
        start = end + 2;
        std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        request.headers.emplace_back(line.substr(0, colon), value);
        if (::strcasecmp(line.substr(0, colon).c_str(), "Content-Length") == 0)
            contentLength = std::stoul(value);
    }
    // Reading the head may already have brought in part of the body, so receiving goes on from
    // those bytes.
    request.body = text.substr(headEnd + 4);
    if (contentLength > maximumBody || !receiveUntil(connection, request.body, contentLength))
        return;
    request.body.resize(contentLength);
    {
        // Recorded before the handler runs, so a test can see a request whose handler is still
        // waiting at a gate.
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }

    Response response = m_handler(request);
    if (response.drop == Response::Drop::Yes) {
        ::shutdown(connection, SHUT_RDWR);
        return;
    }
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n";
    // A HEAD request gets the Content-Length of the body but not the body itself.
    if (sendAll(connection, head) && request.method != "HEAD")
        sendAll(connection, response.body);
    ::shutdown(connection, SHUT_WR);
}

bool runUntil(VirtualMainQueue& queue, const std::function<bool()>& done)
{
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (true) {
        // Callbacks run before `done` is asked, so a condition they fulfil is seen in the same
        // round.
        queue.runPending();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > bound)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void Gate::open()
{
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
    }
    m_opened.notify_all();
}

void Gate::wait()
{
    std::unique_lock lock(m_mutex);
    // The predicate lets a wait that begins after open() return at once, and it ignores spurious
    // wake-ups. The result isn't used: after 20 seconds the handler simply goes on.
    m_opened.wait_for(lock, std::chrono::seconds(20), [this] { return m_open; });
}

} // namespace zembrio::testing
