// The model clients' HTTP exchanges: blocking libcurl transfers on a work queue, each answer handed back on
// the main queue. http and https only, no redirects followed (a key header must never go to another host),
// nothing kept between requests, and libcurl's verbose output off, so no header ever reaches a log.
#pragma once

#include "AI/AIModelClient.h"
#include "Platform/MainQueue.h"
#include "Platform/WorkQueue.h"
#include "Support/Result.h"
#include "Support/WeakHandle.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zembrio {

struct AIHTTPRequest {
    enum class Method { Get, Post };

    Method method { Method::Get };
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body; // sent with Post
    double timeoutSeconds { 20 }; // for the whole exchange, connecting included
};

struct AIHTTPResponse {
    long status { 0 }; // 0 when the answer was no HTTP answer
    std::string body;
};

struct AIHTTPFailure {
    enum class Kind {
        CannotConnect, // refused, or no route to the host
        CannotFindHost,
        TimedOut,
        Other, // a dropped connection, a failed secure connection, an answer too large, a header refused
    };
    Kind kind;
    // libcurl's reason for the unreachable kinds, a whole sentence for Other; never a header's value.
    std::string description;
};

class AIHTTPSession {
public:
    using Completion = std::function<void(Result<AIHTTPResponse, AIHTTPFailure>)>;

    static constexpr std::size_t maximumAnswerSize = 32 * 1024 * 1024; // bytes

    // Both queues must outlive the session and every exchange it started.
    AIHTTPSession(MainQueue&, WorkQueue&);
    // Stops the transfers under way (within about a second, as libcurl reports progress), so that the work
    // queue can end; none of their completions runs.
    ~AIHTTPSession();
    AIHTTPSession(const AIHTTPSession&) = delete;
    AIHTTPSession& operator=(const AIHTTPSession&) = delete;

    // Sends the request on the work queue and calls the completion on the main queue, never inside this
    // call and not at all once the call's state is cancelled (a transfer under way is stopped then).
    void send(AIHTTPRequest, std::shared_ptr<AICall::State>, Completion);

    MainQueue& mainQueue() const { return m_mainQueue; }
    // For steps that come back later (a retry after its wait) and must find the session still there.
    WeakHandle<AIHTTPSession> handle() const { return m_weakFactory.handle(); }

private:
    MainQueue& m_mainQueue;
    WorkQueue& m_workQueue;
    // Read by every transfer's progress calls; shared, since a transfer may outlive the session.
    std::shared_ptr<std::atomic<bool>> m_ending { std::make_shared<std::atomic<bool>>(false) };
    WeakHandleFactory<AIHTTPSession> m_weakFactory { *this };
};

} // namespace zembrio
