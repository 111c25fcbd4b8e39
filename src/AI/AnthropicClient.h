// The model client for Anthropic's Messages API: one POST of the whole conversation to "messages", its
// answer read into one assistant message.
#pragma once

#include "AI/AIEndpoint.h"
#include "AI/AIHTTPSession.h"
#include "AI/AIModelClient.h"
#include "Support/Json.h"

namespace zembrio {

class AnthropicClient final : public AIModelClient {
public:
    static constexpr int maxTokens = 16000;

    // The session must outlive the client's calls.
    AnthropicClient(AIEndpoint, AIHTTPSession&);

    AICall send(const std::string& system, const std::vector<AIMessage>&, const std::vector<AITool>&,
        Completion) override;

    // The request: its address, headers, timeout and body.
    AIHTTPRequest request(
        const std::string& system, const std::vector<AIMessage>&, const std::vector<AITool>&) const;
    Json body(const std::string& system, const std::vector<AIMessage>&, const std::vector<AITool>&) const;
    // The reply in the answer's "content" blocks; malformed blocks are dropped.
    static Result<AIMessage, AIClientError> parse(const Json& answer);

    const AIEndpoint& endpoint() const { return m_endpoint; }

private:
    Json content(const AIPart&) const;

    AIEndpoint m_endpoint;
    AIHTTPSession& m_session;
};

} // namespace zembrio
