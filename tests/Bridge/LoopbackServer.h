// A small HTTP/1.1 server on 127.0.0.1 for fetch and model-client tests: it answers each connection's one
// request with what the test's handler returns (a handler that waits plays a slow server; one that asks to
// drop plays a connection lost before the answer), records every request it received in memory only, and
// stops by itself after a bounded number of connections or a bounded time.
#pragma once

#include "Platform/Testing/VirtualMainQueue.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zembrio::testing {

class LoopbackServer {
public:
    struct Request {
        std::string method;
        std::string target; // path and query
        std::vector<std::pair<std::string, std::string>> headers; // as received, in order
        std::string head; // the request line and header lines as received
        std::string body;

        // The value of the first header of that name (any case).
        std::optional<std::string> header(std::string_view name) const;
    };
    struct Response {
        // Whether to close the connection without sending anything.
        enum class Drop { No, Yes };

        int status { 200 };
        std::vector<std::pair<std::string, std::string>> headers; // Content-Length is added
        std::string body;
        Drop drop { Drop::No };
    };
    // Called on a connection's thread, possibly on several at once.
    using Handler = std::function<Response(const Request&)>;

    explicit LoopbackServer(Handler, std::size_t maxConnections = 200, double lifetimeSeconds = 120);
    // Stops accepting and waits for the connections being answered.
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by the path.
    std::string url(std::string_view path) const;

    std::vector<Request> requests() const;
    // How many requests asked for that target.
    std::size_t count(std::string_view target) const;
    // How many connections were opened, whether or not a request came on them.
    std::size_t connectionCount() const;

private:
    void acceptLoop(std::size_t maxConnections, double lifetimeSeconds);
    void serve(int connection);

    Handler m_handler;
    int m_listener { -1 };
    int m_wakeUp[2] { -1, -1 }; // a pipe that ends the accept loop
    int m_port { 0 };
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::vector<std::thread> m_connections;
    std::set<int> m_open; // the descriptors of the connections being answered
    std::thread m_acceptor;
};

// Holds a handler until the test opens it, or until a bound passes, so that a failing test still ends.
class Gate {
public:
    void open();
    void wait();

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open { false };
};

// Runs the queue's posted callbacks until `done` says so, within a generous bound of real time for work on
// other threads; returns whether it was done.
bool runUntil(VirtualMainQueue&, const std::function<bool()>& done);

} // namespace zembrio::testing
