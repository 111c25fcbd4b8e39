// The shared HTTP steps of the model clients: headers, hints, one exchange read as JSON, its retries, the
// model list.
#include "AI/AIClients.h"

#include "AI/AnthropicClient.h"
#include "AI/OpenAIClient.h"
#include "Support/GLibPtr.h"
#include "Support/Text.h"

#include <algorithm>

namespace zembrio::AIClients {

std::vector<std::pair<std::string, std::string>> headers(const AIEndpoint& endpoint)
{
    std::vector<std::pair<std::string, std::string>> list { { "Content-Type", "application/json" } };
    // The Anthropic API takes its key in x-api-key, the other providers as a bearer token. Without
    // a key neither header is sent, so a server that needs none gets a plain request.
    if (endpoint.provider == AIProvider::Anthropic) {
        list.emplace_back("anthropic-version", "2023-06-01");
        if (endpoint.key)
            list.emplace_back("x-api-key", *endpoint.key);
    } else if (endpoint.key) {
        list.emplace_back("Authorization", "Bearer " + *endpoint.key);
    }
    if (endpoint.provider == AIProvider::OpenRouter) {
        list.emplace_back("HTTP-Referer", productAddress);
        list.emplace_back("X-Title", "Zembrio");
    }
    return list;
}

std::string hint(int status, const std::string& message, const std::optional<std::string>& host)
{
    // Only the message is lower-cased, so each word passed to holds must be written in lower case.
    const std::string lower = asciiLower(message);
    auto holds = [&](const char* word) { return lower.find(word) != std::string::npos; };
    const bool openRouter = host && host->find("openrouter") != std::string::npos;
    const std::string privacy
        = std::string(" — Free models need “Enable free endpoints that may publish prompts” at ")
        + openRouterPrivacyPage + ".";
    // OpenRouter's wording is examined before the status, because the status alone would mislead:
    // a 404 saying "No endpoints found that support tool use" gets the tools hint, not the general
    // 404 answer. "polic" matches both "policy" and "policies".
    if (openRouter) {
        if (holds("data policy"))
            return privacy;
        if (holds("no endpoints found") && holds("polic"))
            return privacy;
        if (holds("tool") && holds("no endpoints"))
            return " — This model has no provider that supports tools right now; pick another model.";
    }
    switch (status) {
    case 401:
    case 403:
        return " — Check the API key in Settings › AI.";
    case 402:
        return " — Your account is out of credits.";
    case 404:
        // A 404 that doesn't mention a model gets no hint, since the model name may not be the
        // cause.
        return holds("model") ? " — Check the model name in Settings › AI." : "";
    case 429:
        return openRouter
            ? " — Free models are rate-limited (about 20 a minute and 50 a day without credits). Wait "
              "a minute or pick a paid model."
            : " — Rate limited. Wait a minute and try again.";
    default:
        return "";
    }
}

// Text that doesn't parse, and JSON of another type such as an array, both become an empty object,
// so callers can look up members without checking first.
Json object(std::string_view text)
{
    auto parsed = parseJson(text);
    if (!parsed || !parsed->is_object())
        return Json::object();
    return std::move(*parsed);
}

std::string string(const Json& value)
{
    return compactJson(value);
}

namespace {

struct URLParts {
    std::optional<std::string> host;
    // Stays -1 when the URL names no port, which is also what GLib reports then.
    int port { -1 };
};

URLParts urlParts(const std::string& url)
{
    GUniquePtr<GUri> uri(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!uri)
        return {};
    URLParts parts;
    if (const char* host = g_uri_get_host(uri.get()); host && *host)
        parts.host = host;
    parts.port = g_uri_get_port(uri.get());
    return parts;
}

// The bytes read as UTF-8, or none when they are not valid UTF-8.
std::optional<std::string> utf8Prefix(const std::string& body, std::size_t length)
{
    std::string prefix = body.substr(0, length);
    if (!g_utf8_validate_len(prefix.data(), prefix.size(), nullptr))
        return std::nullopt;
    return prefix;
}

std::string blotted(std::string text, const std::optional<std::string>& key)
{
    // An empty key would be found at every position and the loop below would never end.
    if (!key || key->empty())
        return text;
    for (std::size_t at = text.find(*key); at != std::string::npos; at = text.find(*key, at + 3))
        text.replace(at, key->size(), "•••");
    return text;
}

std::string sentence(std::string text)
{
    if (text.empty() || (text.back() != '.' && text.back() != '!' && text.back() != '?'))
        text += '.';
    return text;
}

AIClientError unreachable(const AIHTTPFailure& failure, const std::string& url)
{
    URLParts parts = urlParts(url);
    std::string host = parts.host.value_or("the server");
    if (host == "localhost" || host == "127.0.0.1") {
        std::string text = "Couldn't reach the model server at " + host;
        if (parts.port >= 0)
            text += ":" + std::to_string(parts.port);
        return AIClientError::unreachable(text + ". Is it running?");
    }
    return AIClientError::unreachable("Couldn't reach " + host + ": " + sentence(failure.description));
}

// Turns one finished request into either a JSON object or an error ready to show. The key is
// passed in so that a description, body or message that echoes it can be blotted before it enters
// the error.
Result<Json, AIClientError> reading(Result<AIHTTPResponse, AIHTTPFailure> result, const std::string& url,
    const std::optional<std::string>& key)
{
    if (!result) {
        const AIHTTPFailure& failure = result.error();
        if (failure.kind == AIHTTPFailure::Kind::Other)
            return zembrio::failure(AIClientError::transport(blotted(failure.description, key)));
        return zembrio::failure(unreachable(failure, url));
    }
    const AIHTTPResponse& response = result.value();
    // Valid JSON that isn't an object counts as unparsed, so a 200 with "[]" is reported as a bad
    // response.
    std::optional<Json> parsed = parseJson(response.body);
    if (parsed && !parsed->is_object())
        parsed.reset();
    const int status = static_cast<int>(response.status);
    if (status >= 200 && status <= 299) {
        if (parsed)
            return std::move(*parsed);
        return zembrio::failure(AIClientError::badResponse(
            blotted(utf8Prefix(response.body, answerPrefixLength).value_or("not JSON"), key)));
    }
    std::string message;
    // Points into parsed, which must stay untouched until the message has been copied out.
    const Json* error = nullptr;
    if (parsed) {
        if (auto found = parsed->find("error"); found != parsed->end())
            error = &*found;
    }
    // Servers send {"error": {"message": "..."}} or {"error": "..."}; for anything else the start
    // of the raw body stands in as the message.
    if (error && error->is_object() && error->contains("message") && (*error)["message"].is_string())
        message = (*error)["message"].get<std::string>();
    else if (error && error->is_string())
        message = error->get<std::string>();
    else
        message = utf8Prefix(response.body, errorPrefixLength).value_or("");
    // Blotted before the hint is chosen, so the hint is matched against the same text the user
    // sees.
    message = blotted(std::move(message), key);
    return zembrio::failure(AIClientError::http(status, message + hint(status, message, urlParts(url).host)));
}

// Only HTTP answers with a listed status are tried again; unreachable servers, transport failures
// and unreadable answers are final.
bool isRetried(const AIClientError& error)
{
    return error.kind == AIClientError::Kind::HTTP
        && std::find(retriedStatuses.begin(), retriedStatuses.end(), error.status) != retriedStatuses.end();
}

// One call's attempts, shared by the steps that run it.
struct Exchange {
    AIHTTPRequest request;
    std::optional<std::string> key;
    // Weak, so a pending retry doesn't rely on the session still existing.
    WeakHandle<AIHTTPSession> session;
    // Held by reference, so the queue must outlive the exchange.
    MainQueue& queue;
    JSONCompletion completion;
    std::shared_ptr<AICall::State> state;
    // The number of retries already started, which is also the index of the next delay.
    std::size_t attempt { 0 };
};

// Sends the request once and, on a retryable error, schedules itself again. The lambdas share
// ownership of the exchange, which keeps it alive between steps. If the session is gone, the call
// ends without running the completion.
void attempt(const std::shared_ptr<Exchange>& exchange)
{
    auto* session = exchange->session.get();
    if (!session)
        return;
    session->send(exchange->request, exchange->state, [exchange](auto result) {
        auto outcome = reading(std::move(result), exchange->request.url, exchange->key);
        // The bound is checked before retryDelays is indexed. With two delays, for example, a
        // failing call sends at most three requests, and the last error goes to the completion.
        if (outcome || !isRetried(outcome.error()) || exchange->attempt >= retryDelays.size()) {
            exchange->completion(std::move(outcome));
            return;
        }
        double delay = retryDelays[exchange->attempt++];
        exchange->state->wait = exchange->queue.schedule(delay, [exchange] {
            // The call may have been cancelled during the wait, in which case nothing more is sent
            // and no completion runs.
            if (!exchange->state->cancelled)
                attempt(exchange);
        });
    });
}

} // namespace

// The state is created first because the exchange and the returned AICall share it, and the first
// request goes out before that AICall exists. The key is copied, so the caller's may go away.
AICall json(AIHTTPRequest request, const std::optional<std::string>& key, AIHTTPSession& session,
    JSONCompletion completion)
{
    auto state = std::make_shared<AICall::State>();
    attempt(std::make_shared<Exchange>(Exchange {
        std::move(request), key, session.handle(), session.mainQueue(), std::move(completion), state }));
    return AICall(state);
}

// Adds a reading step to json: read turns the provider's JSON into a message or its own error,
// while errors from the exchange pass through unchanged.
AICall message(AIHTTPRequest request, const std::optional<std::string>& key, AIHTTPSession& session,
    Result<AIMessage, AIClientError> (*read)(const Json&), AIModelClient::Completion completion)
{
    return json(std::move(request), key, session,
        [read, completion = std::move(completion)](Result<Json, AIClientError> answer) {
            if (!answer) {
                completion(failure(answer.error()));
                return;
            }
            completion(read(answer.value()));
        });
}

AICall models(const AIEndpoint& endpoint, AIHTTPSession& session, ModelsCompletion completion)
{
    AIHTTPRequest request { AIHTTPRequest::Method::Get, endpoint.url("models"), headers(endpoint), {},
        modelListTimeout };
    return json(std::move(request), endpoint.key, session, [completion = std::move(completion)](auto result) {
        if (!result) {
            completion(failure(result.error()));
            return;
        }
        const Json& answer = result.value();
        // Accepts the member only if every element is an object, so the loop below can look up
        // fields without checking types. An empty array passes too, and then "models" isn't tried.
        // The pointer refers into the answer and is valid only during this completion.
        auto arrayOfObjects = [&](const char* key) -> const Json* {
            auto found = answer.find(key);
            if (found == answer.end() || !found->is_array())
                return nullptr;
            for (const auto& element : *found) {
                if (!element.is_object())
                    return nullptr;
            }
            return &*found;
        };
        const Json* list = arrayOfObjects("data");
        if (!list)
            list = arrayOfObjects("models");
        // An answer with neither list is still a success, with no names.
        std::vector<std::string> names;
        if (list) {
            for (const auto& element : *list) {
                std::string name;
                // A string "id" is preferred to "name"; an entry with neither is skipped rather
                // than failing the list.
                if (auto id = element.find("id"); id != element.end() && id->is_string())
                    name = id->get<std::string>();
                else if (auto named = element.find("name"); named != element.end() && named->is_string())
                    name = named->get<std::string>();
                else
                    continue;
                // Drops the seven characters of the prefix, so "models/example" is listed as
                // "example".
                if (name.starts_with("models/"))
                    name.erase(0, 7);
                names.push_back(std::move(name));
            }
        }
        // Sorted by byte value, so upper-case names come before lower-case ones; duplicates stay.
        std::sort(names.begin(), names.end());
        completion(std::move(names));
    });
}

std::unique_ptr<AIModelClient> make(const AIEndpoint& endpoint, AIHTTPSession& session)
{
    // Every provider that doesn't use the Anthropic API is served by the OpenAI client, so a new
    // provider lands there unless usesAnthropicAPI says otherwise.
    if (AIProviders::usesAnthropicAPI(endpoint.provider))
        return std::make_unique<AnthropicClient>(endpoint, session);
    return std::make_unique<OpenAIClient>(endpoint, session);
}

} // namespace zembrio::AIClients
