// What both model clients share: each provider's headers, the hints appended to a server's message, one
// JSON exchange with its retries and its failures in the user's words, the model list, and the choice of
// client for an endpoint.
#pragma once

#include "AI/AIEndpoint.h"
#include "AI/AIHTTPSession.h"
#include "AI/AIModelClient.h"
#include "Support/Json.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembrio::AIClients {

// Waits before the second and the third attempt, in seconds.
inline constexpr std::array<double, 2> retryDelays { 3, 8 };
inline constexpr std::array<int, 9> retriedStatuses { 429, 502, 503, 504, 520, 521, 522, 524, 529 };
inline constexpr std::size_t answerPrefixLength = 200; // of a 2xx answer that is no JSON object
inline constexpr std::size_t errorPrefixLength = 300; // of an error answer without a message
inline constexpr double messageTimeout = 600; // seconds
inline constexpr double modelListTimeout = 20; // seconds
// Sent to OpenRouter as the app's address, and the page where OpenRouter's free endpoints are enabled.
inline constexpr const char* productAddress = "https://zembrio.app";
inline constexpr const char* openRouterPrivacyPage = "openrouter.ai/settings/privacy";

// The request headers of the endpoint's provider, in a fixed order.
std::vector<std::pair<std::string, std::string>> headers(const AIEndpoint&);

// The text appended to a server's message (beginning " — "), or the empty string.
std::string hint(int status, const std::string& message, const std::optional<std::string>& host);

// The JSON object the text holds, or an empty object.
Json object(std::string_view text);
// The value's compact JSON text.
std::string string(const Json&);

using JSONCompletion = std::function<void(Result<Json, AIClientError>)>;

// One exchange of the request with the retry rule: an answer with a retried status is sent again after
// 3 and then 8 seconds, at most three requests in all. The answer's JSON object, or the failure: every text
// of a failure has the endpoint's key, should a server repeat it, blotted out. The completion runs on the
// main queue, never inside this call and never once the handle is gone.
[[nodiscard]] AICall json(
    AIHTTPRequest, const std::optional<std::string>& key, AIHTTPSession&, JSONCompletion);

// One exchange as `json` gives it, its answer read into the model's reply by the client's own reader.
[[nodiscard]] AICall message(AIHTTPRequest, const std::optional<std::string>& key, AIHTTPSession&,
    Result<AIMessage, AIClientError> (*read)(const Json&), AIModelClient::Completion);

using ModelsCompletion = std::function<void(Result<std::vector<std::string>, AIClientError>)>;
// The model names the endpoint lists ("models"), sorted by code point; an answer without a list gives none.
[[nodiscard]] AICall models(const AIEndpoint&, AIHTTPSession&, ModelsCompletion);

// The Messages client for Anthropic, the chat-completions client for every other provider.
std::unique_ptr<AIModelClient> make(const AIEndpoint&, AIHTTPSession&);

} // namespace zembrio::AIClients
