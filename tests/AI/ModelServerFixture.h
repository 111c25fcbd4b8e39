// A scripted model server on the loopback address with the HTTP layer that talks to it: the server answers
// each request with the next scripted response (an empty JSON object once the script runs out) and keeps
// what it received in memory; transfers run on real workers, answers and retry waits on a virtual clock.
#pragma once

#include "AI/AIEndpoint.h"
#include "AI/AIHTTPSession.h"
#include "Bridge/LoopbackServer.h"
#include "Platform/Testing/VirtualMainQueue.h"
#include "Platform/WorkerPool.h"

#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>

namespace zembrio::testing {

// Made up: no provider ever issued it.
inline const std::string testAPIKey = "sk-zembrio-test-4b1f9e27-not-a-real-key";

class ModelServerTest : public ::testing::Test {
public:
    // Lets any held answer go before the server waits for its connections.
    ~ModelServerTest() override { releaseAnswers(); }

protected:
    using Response = LoopbackServer::Response;

private:
    // What the server's connection threads use: ahead of the server, so that it outlives every one of them.
    std::mutex m_mutex;
    std::deque<Response> m_script;
    bool m_holdsAnswers { false };
    Gate m_answers;

protected:
    static Response json(int status, std::string body)
    {
        return { status, { { "Content-Type", "application/json" } }, std::move(body) };
    }

    void script(std::vector<Response> responses)
    {
        std::lock_guard lock(m_mutex);
        m_script.assign(responses.begin(), responses.end());
    }

    // Holds every answer, on its connection's thread, until releaseAnswers or the fixture's end (or the
    // gate's bound): plays a slow server. The request is recorded before it is held.
    void holdAnswers()
    {
        std::lock_guard lock(m_mutex);
        m_holdsAnswers = true;
    }
    void releaseAnswers() { m_answers.open(); }

    // An endpoint on the server; the path is the server's base path.
    AIEndpoint endpoint(
        AIProvider provider, std::optional<std::string> key = testAPIKey, bool sendsImages = true)
    {
        return { provider, server.url("/v1"), "test-model", std::move(key), sendsImages };
    }

    // Runs the queue until the slot is filled, and gives what it holds.
    template <typename T> T await(std::optional<T>& slot)
    {
        EXPECT_TRUE(runUntil(queue, [&] { return slot.has_value(); }));
        return std::move(*slot);
    }

    // Runs the queue until the server has received that many requests in all.
    void awaitRequests(std::size_t count)
    {
        EXPECT_TRUE(runUntil(queue, [&] { return server.requests().size() >= count; }));
    }

    VirtualMainQueue queue;
    LoopbackServer server { [this](const LoopbackServer::Request&) { return next(); } };
    WorkerPool workers { "ai-test", 2 };
    AIHTTPSession session { queue, workers };

private:
    Response next()
    {
        std::unique_lock lock(m_mutex);
        if (m_holdsAnswers) {
            lock.unlock();
            m_answers.wait();
            lock.lock();
        }
        if (m_script.empty())
            return json(200, "{}");
        Response response = std::move(m_script.front());
        m_script.pop_front();
        return response;
    }
};

} // namespace zembrio::testing
