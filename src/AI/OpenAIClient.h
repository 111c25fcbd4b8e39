// The model client for every OpenAI-compatible chat-completions server (hosted ones, local ones such as
// Ollama and LM Studio, any other): one POST of the whole conversation to "chat/completions", its first
// choice read into one assistant message.
#pragma once

#include "AI/AIEndpoint.h"
#include "AI/AIHTTPSession.h"
#include "AI/AIModelClient.h"
#include "Support/Json.h"

namespace zembrio {

class OpenAIClient final : public AIModelClient {
public:
    // The session must outlive the client's calls.
    OpenAIClient(AIEndpoint, AIHTTPSession&);

    AICall send(const std::string& system, const std::vector<AIMessage>&, const std::vector<AITool>&,
        Completion) override;

    AIHTTPRequest request(
        const std::string& system, const std::vector<AIMessage>&, const std::vector<AITool>&) const;
    Json body(const std::string& system, const std::vector<AIMessage>&, const std::vector<AITool>&) const;
    // The reply in the answer's first choice; malformed tool calls are dropped.
    static Result<AIMessage, AIClientError> parse(const Json& answer);

    const AIEndpoint& endpoint() const { return m_endpoint; }

private:
    AIEndpoint m_endpoint;
    AIHTTPSession& m_session;
};

} // namespace zembrio
