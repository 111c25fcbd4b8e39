// The agent tool server process: the read loop and the method dispatcher.
#include "MCP/MCPServer.h"

#include "MCP/LineBuffer.h"
#include "MCP/MCPToolResult.h"
#include "MCP/MCPTools.h"
#include "MCP/WriteAll.h"
#include "Support/PlatformTexts.h"

#include <cerrno>
#include <unistd.h>

namespace zembrio {

namespace {

// Serves JSON-RPC requests one at a time. run cuts the input into lines and parses them, handle
// picks the answer by method name, and run writes it back before taking the next line, so a slow
// tool call holds up those behind it. Tool calls go through toolCall, which checks the switch,
// answers read_docs here and forwards the rest. No session state is kept between messages, so the
// answers do not depend on "initialize" having come first.
constexpr const char* turnedOff
    = "MCP is turned off in Zembrio. Ask the user to turn on “Allow AI apps to control "
      "Zembrio” in Zembrio › Settings › MCP.";

// The id goes back exactly as it came, whether number, string or null, since the client matches
// replies to requests by it.
Json success(const Json& id, Json result)
{
    return { { "jsonrpc", "2.0" }, { "id", id }, { "result", std::move(result) } };
}

// For errors of the protocol itself. A tool that fails is reported inside a success reply instead,
// as a tool result.
Json failure(const Json& id, int code, std::string message)
{
    return { { "jsonrpc", "2.0" }, { "id", id },
        { "error", { { "code", code }, { "message", std::move(message) } } } };
}

// A missing or non-string idea falls back to the general one rather than failing the request, even
// though the prompt list declares it required. An empty string counts as given.
std::string promptText(const Json& params)
{
    std::string idea = "a useful widget";
    auto arguments = params.find("arguments");
    if (arguments != params.end() && arguments->is_object()) {
        auto given = arguments->find("idea");
        if (given != arguments->end() && given->is_string())
            idea = given->get<std::string>();
    }
    return "Make a Zembrio desktop widget: " + idea
        + ".\nFirst call read_docs and follow \"Follow the themes and resizing\". Write one complete JSX "
          "file with "
          "export const meta, and export const settings for everything I might want to change later (read "
          "them "
          "with useSettings()). Build it on a kit Card with theme variables for colors and fonts and "
          "flexible "
          "layouts, so it follows my theme and resizes well, unless I describe a deliberately fixed look. "
          "Prefer "
          "useSystem data over shell commands. Call create_widget, check the screenshot, errors and \"Heads "
          "up\" "
          "lines, fix with update_widget until it looks right, then call add_to_desktop.";
}

} // namespace

MCPServer::MCPServer(MCPServerServices services)
    : m_services(std::move(services))
{
}

// The text is built on the first call and kept for the life of the process, which keeps the
// returned pointer valid. Only the first sentence passes through platformText.
const char* MCPServer::instructions()
{
    static const std::string text
        = std::string(platformText("Zembrio shows JSX widgets on the macOS desktop."))
        + " To make a widget: read_docs, write one complete JSX file (with export const meta and export "
          "const "
          "settings for anything users may want to change), create_widget, look at the returned screenshot, "
          "errors "
          "and any \"Heads up\" lines, fix with update_widget, then add_to_desktop. Unless the user asks for "
          "a fixed "
          "look, build it so it follows themes and resizes: a kit Card from \"zembrio/kit\" as the outermost "
          "element, "
          "theme variables (var(--label), var(--secondary), var(--accent)) for every color and font, "
          "flex/grid "
          "layouts instead of fixed widths, and no hand-drawn surface. read_docs › \"Follow the themes and "
          "resizing\" shows how and has an example to copy. Widgets can be any custom UI. To change what an "
          "existing "
          "widget shows (symbols, city, options), use get_widget_settings and set_widget_settings instead of "
          "editing "
          "code; for a second copy with different settings, use duplicate_widget.";
    return text.c_str();
}

Json MCPServer::toolCall(const Json& params) const
{
    auto nameMember = params.find("name");
    // A missing or non-string name becomes the empty string and is still forwarded. Names are not
    // checked against the tool list here.
    std::string name
        = nameMember != params.end() && nameMember->is_string() ? nameMember->get<std::string>() : "";
    auto argumentsMember = params.find("arguments");
    Json arguments
        = argumentsMember != params.end() && argumentsMember->is_object() ? *argumentsMember : Json::object();
    // Asked on each call, so a change of the switch takes effect without restarting the server. It
    // comes before read_docs, which is therefore refused too. The refusal is a tool result, giving
    // the agent text it can pass on to the user.
    if (!m_services.isEnabled())
        return MCPToolResult::error(turnedOff).json();
    // Answered in this process, so the guide can be read without reaching or starting the app.
    if (name == "read_docs")
        return MCPToolResult { m_services.docs() }.json();
    return m_services.forward(name, arguments);
}

std::optional<Json> MCPServer::handle(const Json& message) const
{
    if (!message.is_object())
        return std::nullopt;
    auto methodMember = message.find("method");
    if (methodMember == message.end() || !methodMember->is_string())
        return std::nullopt;
    auto idMember = message.find("id");
    // Without an id the message is a notification, which JSON-RPC forbids answering. It is not
    // acted on either: a "tools/call" without an id never reaches the app. An id of null counts as
    // present and gets a reply.
    if (idMember == message.end())
        return std::nullopt;
    const Json& id = *idMember;
    const auto& method = methodMember->get_ref<const std::string&>();
    auto paramsMember = message.find("params");
    // Missing or non-object params become an empty object, so the lookups below need no check of
    // their own.
    const Json params
        = paramsMember != message.end() && paramsMember->is_object() ? *paramsMember : Json::object();

    if (method == "initialize") {
        // The client's version string is echoed as it stands, without comparing it to a list. The
        // default serves only when none was given as a string.
        auto version = params.find("protocolVersion");
        return success(id,
            { { "protocolVersion",
                  version != params.end() && version->is_string() ? *version : Json(defaultProtocolVersion) },
                { "capabilities",
                    { { "tools", Json::object() }, { "resources", Json::object() },
                        { "prompts", Json::object() } } },
                { "serverInfo",
                    { { "name", "zembrio" }, { "title", "Zembrio" }, { "version", m_services.version } } },
                { "instructions", instructions() } });
    }
    if (method == "ping")
        return success(id, Json::object());
    if (method == "tools/list")
        return success(id, { { "tools", MCPTools::definitions() } });
    if (method == "tools/call")
        return success(id, toolCall(params));
    if (method == "resources/list") {
        // The array is spelled out because nested braces alone could be read as an object or
        // collapse into their single element.
        return success(id,
            { { "resources",
                Json::array({ { { "uri", resourceURI }, { "name", "Zembrio widget SDK" },
                    { "description", "Guide, API reference, types, design kit and example widgets" },
                    { "mimeType", "text/markdown" } } }) } });
    }
    if (method == "resources/read") {
        auto uri = params.find("uri");
        // The comparison is exact, so only the URI given by "resources/list" is found.
        if (uri == params.end() || !uri->is_string() || *uri != resourceURI)
            return failure(id, resourceNotFound, "Resource not found");
        return success(id,
            { { "contents",
                Json::array({ { { "uri", resourceURI }, { "mimeType", "text/markdown" },
                    { "text", m_services.docs() } } }) } });
    }
    if (method == "prompts/list") {
        return success(id,
            { { "prompts",
                Json::array({ { { "name", "design_widget" }, { "title", "Design a Zembrio widget" },
                    { "description", "Create a desktop widget from a description" },
                    { "arguments",
                        Json::array(
                            { { { "name", "idea" }, { "description", "What the widget should show or do" },
                                { "required", true } } }) } } }) } });
    }
    if (method == "prompts/get") {
        return success(id,
            { { "messages",
                Json::array({ { { "role", "user" },
                    { "content", { { "type", "text" }, { "text", promptText(params) } } } } }) } });
    }
    return failure(id, methodNotFound, "Method not found: " + method);
}

void MCPServer::run(int input, int output) const
{
    LineBuffer lines;
    char chunk[64 * 1024];
    for (;;) {
        // A read can end in the middle of a line or bring several. `lines` outlives the rounds for
        // that reason: one and a half messages give one reply now and the second after a later
        // read.
        ssize_t count = ::read(input, chunk, sizeof chunk);
        // A signal that interrupts the read is not the end of the input.
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        lines.append(std::string_view(chunk, static_cast<std::size_t>(count)));
        // Complete lines are all answered before the next read. Otherwise a client waiting for its
        // reply before sending more would leave both sides waiting.
        while (auto item = lines.take()) {
            std::optional<Json> reply;
            if (item->kind == LineBuffer::Item::Kind::TooLong) {
                // The id is null because the line was never parsed, so its own id is unknown.
                reply = failure(nullptr, parseError, "Parse error");
            } else {
                if (item->text.empty())
                    continue;
                auto message = parseJson(item->text);
                // Text that is not JSON and JSON arrays are both passed over without a reply, so a
                // batch of requests gets no answer.
                if (!message || !message->is_object())
                    continue;
                // The reply may be none. One that exists is written compactly, with line feeds
                // inside strings escaped, so it stays on one line.
                reply = handle(*message);
            }
            // A reader that went away ends the server as the end of its input would.
            if (reply && !writeAll(output, compactJson(*reply) + "\n", DescriptorKind::Any))
                return;
        }
    }
}

} // namespace zembrio
