// A language-model client: one asynchronous send of the whole conversation, answered with the model's reply
// or with a failure the user can read; and the handle that keeps such an exchange going.
#pragma once

#include "AI/AIMessage.h"
#include "Platform/MainQueue.h"
#include "Support/Result.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zembrio {

struct AIClientError {
    enum class Kind {
        HTTP, // an answer with a status outside 200 to 299, or no HTTP answer (status 0)
        BadResponse, // an answer of an unexpected form
        Unreachable, // the server could not be reached
        Transport, // the connection failed otherwise (dropped, a failed secure connection, too large)
    };

    Kind kind;
    int status { 0 }; // for HTTP
    // The server's message with its hint (HTTP), what was wrong (BadResponse), the whole sentence
    // (Unreachable), or the connection's failure (Transport).
    std::string text;

    static AIClientError http(int status, std::string message)
    {
        return { Kind::HTTP, status, std::move(message) };
    }
    static AIClientError badResponse(std::string detail)
    {
        return { Kind::BadResponse, 0, std::move(detail) };
    }
    static AIClientError unreachable(std::string sentence)
    {
        return { Kind::Unreachable, 0, std::move(sentence) };
    }
    static AIClientError transport(std::string reason) { return { Kind::Transport, 0, std::move(reason) }; }

    // The sentence shown in the builder's conversation and in the AI settings.
    std::string description() const;

    bool operator==(const AIClientError&) const = default;
};

// An exchange under way, with its retry waits. Dropping or cancelling the handle ends it: a transfer in
// progress is stopped and the completion never runs. Main thread only.
class AICall {
public:
    // What the exchange and its handle share; the exchange's steps look at `cancelled` before going on.
    struct State {
        std::atomic<bool> cancelled { false }; // read by the transfer on its worker
        ScheduledCall wait; // the retry wait, main thread only
    };

    AICall() = default;
    explicit AICall(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }
    ~AICall() { cancel(); }
    AICall(AICall&&) noexcept = default;
    AICall& operator=(AICall&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    AICall(const AICall&) = delete;
    AICall& operator=(const AICall&) = delete;

    void cancel()
    {
        if (!m_state)
            return;
        m_state->cancelled = true;
        m_state->wait.cancel();
        m_state.reset();
    }

private:
    std::shared_ptr<State> m_state;
};

class AIModelClient {
public:
    using Completion = std::function<void(Result<AIMessage, AIClientError>)>;

    virtual ~AIModelClient() = default;

    // Sends the system prompt, the whole conversation and the offered tools (none offers none) in one
    // request, and calls the completion on the main queue with the reply, an assistant message, or the
    // failure; never inside this call, and never once the returned handle is gone.
    [[nodiscard]] virtual AICall send(
        const std::string& system, const std::vector<AIMessage>&, const std::vector<AITool>&, Completion)
        = 0;
};

} // namespace zembrio
