// The Messages API's request body and answer.
#include "AI/AnthropicClient.h"

#include "AI/AIClients.h"
#include "Support/GLibPtr.h"

namespace zembrio {

namespace {

// Turns a conversation into one Messages API POST and reads the answer back as an assistant
// message. A send serializes body() inside request(), then hands the request to AIClients::message
// with parse as the reader of the answer. body() relies on content() to turn each message part
// into a block. The endpoint and session are set at construction, and parse is static, so it uses
// neither.
std::string base64(const std::string& bytes)
{
    // GLib allocates the encoded text, so the owning pointer has to live until the return value
    // has copied it.
    GUniquePtr<char> encoded(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
    return encoded.get();
}

Json imageBlock(const std::string& png)
{
    return { { "type", "image" },
        { "source", { { "type", "base64" }, { "media_type", "image/png" }, { "data", base64(png) } } } };
}

// Marks a prompt-cache breakpoint. body() puts it on the last tool and on the system block, the
// parts that come ahead of the messages.
const Json ephemeral = { { "type", "ephemeral" } };

} // namespace

AnthropicClient::AnthropicClient(AIEndpoint endpoint, AIHTTPSession& session)
    : m_endpoint(std::move(endpoint))
    , m_session(session)
{
}

Json AnthropicClient::content(const AIPart& part) const
{
    if (const auto* text = std::get_if<AITextPart>(&part))
        return { { "type", "text" }, { "text", text->text } };
    if (const auto* image = std::get_if<AIImagePart>(&part))
        return imageBlock(image->png);
    if (const auto* call = std::get_if<AIToolCallPart>(&part))
        return { { "type", "tool_use" }, { "id", call->id }, { "name", call->name },
            { "input", AIClients::object(call->arguments) } };
    // Anything that is not text, image or call must be a tool result here. std::get throws on
    // another alternative, so a new kind of part needs its own branch above.
    const auto& result = std::get<AIToolResultPart>(part);
    Json blocks = Json::array({ { { "type", "text" }, { "text", result.text } } });
    // The text block is already in place, so a result whose image is left out still has content.
    if (result.image && m_endpoint.sendsImages)
        blocks.push_back(imageBlock(*result.image));
    return { { "type", "tool_result" }, { "tool_use_id", result.id }, { "content", std::move(blocks) },
        { "is_error", result.isError } };
}

Json AnthropicClient::body(
    const std::string& system, const std::vector<AIMessage>& messages, const std::vector<AITool>& tools) const
{
    Json toolList = Json::array();
    for (const auto& tool : tools) {
        toolList.push_back({ { "name", tool.name }, { "description", tool.description },
            { "input_schema", AIClients::object(tool.schema) } });
    }
    // back() needs a non-empty array. One mark on the last tool covers the whole list: with three
    // tools, only the third carries it.
    if (!toolList.empty())
        toolList.back()["cache_control"] = ephemeral;
    Json messageList = Json::array();
    for (const auto& message : messages) {
        Json blocks = Json::array();
        for (const auto& part : message.parts)
            blocks.push_back(content(part));
        messageList.push_back(
            { { "role", AIMessage::rawValue(message.role) }, { "content", std::move(blocks) } });
    }
    return { { "model", m_endpoint.model }, { "max_tokens", maxTokens },
        { "system",
            Json::array({ { { "type", "text" }, { "text", system }, { "cache_control", ephemeral } } }) },
        { "tools", std::move(toolList) }, { "messages", std::move(messageList) } };
}

AIHTTPRequest AnthropicClient::request(
    const std::string& system, const std::vector<AIMessage>& messages, const std::vector<AITool>& tools) const
{
    return { AIHTTPRequest::Method::Post, m_endpoint.url("messages"), AIClients::headers(m_endpoint),
        AIClients::string(body(system, messages, tools)), AIClients::messageTimeout };
}

Result<AIMessage, AIClientError> AnthropicClient::parse(const Json& answer)
{
    auto found = answer.find("content");
    // One entry that is not an object rejects the whole answer. An empty array passes and gives a
    // reply with no parts.
    if (found == answer.end() || !found->is_array()
        || !std::all_of(found->begin(), found->end(), [](const Json& block) { return block.is_object(); }))
        return failure(AIClientError::badResponse("no content"));
    AIMessage reply { AIMessage::Role::Assistant, {}, std::nullopt };
    std::string reasoning;
    bool anyReasoning = false;
    // Gives a pointer into the block, without a copy, or null when the key is missing or not a
    // string.
    auto text = [](const Json& block, const char* key) -> const std::string* {
        auto value = block.find(key);
        return value != block.end() && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
    };
    for (const auto& block : *found) {
        const std::string* type = text(block, "type");
        if (!type)
            continue;
        if (*type == "thinking") {
            if (const std::string* thinking = text(block, "thinking")) {
                // Joins thinking blocks with a newline between them: "a" and "b" become "a\nb".
                if (anyReasoning)
                    reasoning += '\n';
                reasoning += *thinking;
                anyReasoning = true;
            }
        } else if (*type == "text") {
            if (const std::string* body = text(block, "text"))
                reply.parts.push_back(AITextPart { *body });
        } else if (*type == "tool_use") {
            const std::string* id = text(block, "id");
            const std::string* name = text(block, "name");
            // A call needs both id and name, since content() sends both back and the result refers
            // to the id.
            if (!id || !name)
                continue;
            auto input = block.find("input");
            // Arguments are kept as JSON text, which content() turns back into an object. A
            // missing input counts as an empty object.
            std::string arguments = AIClients::string(input != block.end() ? *input : Json::object());
            reply.parts.push_back(AIToolCallPart { *id, *name, std::move(arguments) });
        }
    }
    if (!reasoning.empty())
        reply.reasoning = std::move(reasoning);
    return reply;
}

AICall AnthropicClient::send(const std::string& system, const std::vector<AIMessage>& messages,
    const std::vector<AITool>& tools, Completion completion)
{
    return AIClients::message(
        request(system, messages, tools), m_endpoint.key, m_session, parse, std::move(completion));
}

} // namespace zembrio
