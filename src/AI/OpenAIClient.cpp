// The chat-completions request body and answer: tool results become "tool" entries ahead of the user entry
// that carries the previews.
#include "AI/OpenAIClient.h"

#include "AI/AIClients.h"
#include "Support/GLibPtr.h"
#include "Support/Text.h"

namespace zembrio {

namespace {

// Builds a chat-completions POST from a conversation and reads the first choice of the answer into
// an assistant message. A send runs body() through request(), then passes the request to
// AIClients::message with parse as the reader. body() may split one message into several entries,
// or add none, because tool results, text and images travel differently. The endpoint decides
// whether images are sent, while parse is static and uses no client state.
std::string base64(const std::string& bytes)
{
    GUniquePtr<char> encoded(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
    return encoded.get();
}

// A block without a type matches nothing but "". value() throws on anything but an object, so only
// pass blocks such as those body() builds.
bool isType(const Json& block, const char* type)
{
    return block.value("type", "") == type;
}

} // namespace

OpenAIClient::OpenAIClient(AIEndpoint endpoint, AIHTTPSession& session)
    : m_endpoint(std::move(endpoint))
    , m_session(session)
{
}

Json OpenAIClient::body(
    const std::string& system, const std::vector<AIMessage>& messages, const std::vector<AITool>& tools) const
{
    Json list = Json::array({ { { "role", "system" }, { "content", system } } });
    for (const auto& message : messages) {
        if (message.role == AIMessage::Role::Assistant) {
            Json entry = { { "role", "assistant" }, { "content", message.text() } };
            auto calls = message.toolCalls();
            // The key is left out when there are no calls, rather than sent as an empty array.
            if (!calls.empty()) {
                Json callList = Json::array();
                for (const auto& call : calls) {
                    // Arguments go out as the stored JSON text, since this API takes them as a
                    // string and not as an object.
                    callList.push_back({ { "id", call.id }, { "type", "function" },
                        { "function", { { "name", call.name }, { "arguments", call.arguments } } } });
                }
                entry["tool_calls"] = std::move(callList);
            }
            list.push_back(std::move(entry));
            continue;
        }
        Json content = Json::array();
        // These point into messages, which stays unchanged while the body is built, so the PNG
        // bytes are not copied before encoding.
        std::vector<const std::string*> images;
        for (const auto& part : message.parts) {
            if (const auto* text = std::get_if<AITextPart>(&part)) {
                content.push_back({ { "type", "text" }, { "text", text->text } });
            } else if (const auto* image = std::get_if<AIImagePart>(&part)) {
                images.push_back(&image->png);
            } else if (const auto* result = std::get_if<AIToolResultPart>(&part)) {
                // Goes straight into the list, while text and images wait in content and follow
                // later. A message with a text and then a result therefore gives the tool entry
                // first and the user entry second. The entry has no error flag, so a failure is
                // told by the "Error: " prefix.
                list.push_back({ { "role", "tool" }, { "tool_call_id", result->id },
                    { "content", result->isError ? "Error: " + result->text : result->text } });
                // The tool entry holds only text, so the result's image moves to the user entry.
                if (result->image)
                    images.push_back(&*result->image);
            }
        }
        if (m_endpoint.sendsImages && !images.empty()) {
            for (const std::string* png : images) {
                content.push_back({ { "type", "image_url" },
                    { "image_url", { { "url", "data:image/png;base64," + base64(*png) } } } });
            }
            // Images alone get a caption ahead of them: one result with a preview gives a text
            // block, then an image_url block. If the message had text of its own, nothing is
            // added.
            if (std::all_of(content.begin(), content.end(),
                    [](const Json& block) { return isType(block, "image_url"); }))
                content.insert(
                    content.begin(), Json { { "type", "text" }, { "text", "The widget preview:" } });
        }
        // A message holding only tool results ends here without a user entry. The check must come
        // before the next one, because all_of is true for an empty array and would add an empty
        // user entry.
        if (content.empty())
            continue;
        // Content made only of text is sent as one plain string, so "a" and "b" become "a\nb".
        // Once an image is present, the blocks stay an array.
        if (std::all_of(
                content.begin(), content.end(), [](const Json& block) { return isType(block, "text"); })) {
            std::string joined;
            for (std::size_t index = 0; index < content.size(); ++index)
                joined += (index ? "\n" : "") + content[index]["text"].get<std::string>();
            list.push_back({ { "role", "user" }, { "content", std::move(joined) } });
        } else {
            list.push_back({ { "role", "user" }, { "content", std::move(content) } });
        }
    }
    Json document = { { "model", m_endpoint.model }, { "messages", std::move(list) } };
    if (!tools.empty()) {
        Json toolList = Json::array();
        for (const auto& tool : tools) {
            toolList.push_back({ { "type", "function" },
                { "function",
                    { { "name", tool.name }, { "description", tool.description },
                        { "parameters", AIClients::object(tool.schema) } } } });
        }
        document["tools"] = std::move(toolList);
    }
    return document;
}

AIHTTPRequest OpenAIClient::request(
    const std::string& system, const std::vector<AIMessage>& messages, const std::vector<AITool>& tools) const
{
    return { AIHTTPRequest::Method::Post, m_endpoint.url("chat/completions"), AIClients::headers(m_endpoint),
        AIClients::string(body(system, messages, tools)), AIClients::messageTimeout };
}

Result<AIMessage, AIClientError> OpenAIClient::parse(const Json& answer)
{
    auto choices = answer.find("choices");
    // The empty check keeps front() valid below. Only the first choice is read, yet each one has
    // to be an object.
    if (choices == answer.end() || !choices->is_array() || choices->empty()
        || !std::all_of(
            choices->begin(), choices->end(), [](const Json& choice) { return choice.is_object(); }))
        return failure(AIClientError::badResponse("no choices"));
    auto message = choices->front().find("message");
    if (message == choices->front().end() || !message->is_object())
        return failure(AIClientError::badResponse("no choices"));

    AIMessage reply { AIMessage::Role::Assistant, {}, std::nullopt };
    // Null or empty content adds no text part, so a reply may consist of tool calls alone.
    if (auto content = message->find("content");
        content != message->end() && content->is_string() && !content->get_ref<const std::string&>().empty())
        reply.parts.push_back(AITextPart { content->get<std::string>() });

    const Json* reasoning = nullptr;
    // Two keys can carry the reasoning. The second is looked at only when the first is missing or
    // not a string, such as null.
    if (auto found = message->find("reasoning"); found != message->end() && found->is_string())
        reasoning = &*found;
    else if (auto other = message->find("reasoning_content"); other != message->end() && other->is_string())
        reasoning = &*other;
    if (reasoning) {
        std::string trimmed(trimWhitespace(reasoning->get_ref<const std::string&>()));
        if (!trimmed.empty())
            reply.reasoning = std::move(trimmed);
    }

    auto calls = message->find("tool_calls");
    // One entry that is not an object drops the whole list of calls, but the reply still succeeds
    // with its text and reasoning.
    if (calls != message->end() && calls->is_array()
        && std::all_of(calls->begin(), calls->end(), [](const Json& call) { return call.is_object(); })) {
        for (std::size_t index = 0; index < calls->size(); ++index) {
            const Json& call = (*calls)[index];
            auto function = call.find("function");
            if (function == call.end() || !function->is_object())
                continue;
            auto name = function->find("name");
            if (name == function->end() || !name->is_string())
                continue;
            std::string arguments;
            // Arguments given as a string are kept as they are, without checking that they parse.
            // Another JSON value is serialized, and a missing one becomes an empty object.
            auto given = function->find("arguments");
            if (given != function->end() && given->is_string())
                arguments = given->get<std::string>();
            else
                arguments = AIClients::string(given != function->end() ? *given : Json::object());
            // A call without a string id gets one from its place in the list. Skipped entries
            // count too, so the second entry becomes "call_1" even if the first was dropped.
            auto id = call.find("id");
            std::string callID = id != call.end() && id->is_string() ? id->get<std::string>()
                                                                     : "call_" + std::to_string(index);
            reply.parts.push_back(
                AIToolCallPart { std::move(callID), name->get<std::string>(), std::move(arguments) });
        }
    }
    return reply;
}

AICall OpenAIClient::send(const std::string& system, const std::vector<AIMessage>& messages,
    const std::vector<AITool>& tools, Completion completion)
{
    // The request is complete before the call is made, so system, messages and tools need not
    // outlive send.
    return AIClients::message(
        request(system, messages, tools), m_endpoint.key, m_session, parse, std::move(completion));
}

} // namespace zembrio
