// The setup texts follow what each AI app's own documentation asks for a stdio server.
#include "MCP/MCPSettingsContent.h"

#include "MCP/MCPToolHost.h"
#include "Platform/Pasteboard.h"
#include "Platform/Workspace.h"
#include "Support/Json.h"

#include <system_error>

namespace zembrio {

namespace {

// Supplies the texts of the tab for each client and keeps the small state behind it. The static
// functions turn a client and a command path into a label, a caption or a setup text; a path bound
// for a command line goes through commandWord, which lets isPlain decide the quoting. An instance
// borrows its services by reference and remembers the switch, the running state, the chosen client
// and whether its text was copied. These are snapshots: a change made to the host elsewhere shows
// up only when setEnabled runs or a new instance is made.
bool isPlain(const std::string& path)
{
    // Not plain, so that shellWord turns an empty path into '' and the command line keeps a word
    // in that place.
    if (path.empty())
        return false;
    for (char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/'
            || c == '.' || c == '_' || c == '-';
        if (!plain)
            return false;
    }
    return true;
}

// A command line's word for the path: in double quotes as the apps' guides show it, or shell-quoted.
std::string commandWord(const std::string& path)
{
    // A plain path has no character that is special inside double quotes. /opt/zembrio becomes
    // "/opt/zembrio"; /opt/my app goes through shellWord and becomes '/opt/my app'.
    return isPlain(path) ? "\"" + path + "\"" : MCPSettingsContent::shellWord(path);
}

} // namespace

std::string_view MCPSettingsContent::label(Client client)
{
    switch (client) {
    case Client::ClaudeCode:
        return "Claude Code";
    case Client::ClaudeDesktop:
        return "Claude Desktop";
    case Client::Codex:
        return "Codex";
    case Client::Manual:
        return "Manual";
    }
    return "Manual";
}

std::optional<MCPSettingsContent::Client> MCPSettingsContent::clientNamed(std::string_view name)
{
    for (auto client : clients) {
        if (label(client) == name)
            return client;
    }
    return std::nullopt;
}

std::string_view MCPSettingsContent::caption(Client client)
{
    switch (client) {
    case Client::ClaudeCode:
        return "Run this command in a terminal to add Zembrio to Claude Code.";
    case Client::ClaudeDesktop:
        return "Add this in Claude › Settings › Developer › Edit Config, then quit and reopen Claude.";
    case Client::Codex:
        return "Run this command in a terminal to add Zembrio to Codex.";
    case Client::Manual:
        return "Use these values in any app that supports MCP servers over stdio.";
    }
    return {};
}

std::string MCPSettingsContent::shellWord(const std::string& path)
{
    if (isPlain(path))
        return path;
    std::string word = "'";
    for (char c : path) {
        // Nothing can be escaped within single quotes, so a quote ends the string, adds an escaped
        // quote and opens it again: it's becomes 'it'\''s'.
        if (c == '\'')
            word += "'\\''";
        else
            word += c;
    }
    return word + "'";
}

std::string MCPSettingsContent::text(Client client, const std::string& command)
{
    switch (client) {
    case Client::ClaudeCode:
        return "claude mcp add zembrio --transport stdio -- " + commandWord(command) + " --mcp";
    case Client::ClaudeDesktop:
        // dump brings its own quotes around the path. A Linux path may hold bytes that aren't
        // UTF-8; the default handler would throw on them, this one writes a replacement character.
        return "{\n  \"mcpServers\": {\n    \"zembrio\": {\n      \"command\": "
            + Json(command).dump(-1, ' ', false, Json::error_handler_t::replace)
            + ",\n      \"args\": [\"--mcp\"]\n    }\n  }\n}";
    case Client::Codex:
        return "codex mcp add zembrio -- " + commandWord(command) + " --mcp";
    case Client::Manual:
        return "Transport: stdio\nCommand:   " + command + "\nArguments: --mcp";
    }
    return {};
}

std::string MCPSettingsContent::commandPath()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty())
        return "zembrio";
    return path.string();
}

MCPSettingsContent::MCPSettingsContent(MCPSettingsServices& services)
    : m_services(services)
    , m_enabled(MCPToolHost::isEnabled(services.defaults))
    , m_running(services.host.isRunning())
{
}

void MCPSettingsContent::setEnabled(bool enabled)
{
    m_enabled = enabled;
    m_services.host.setEnabled(enabled);
    // Asked after the host has acted, because a socket that can't be bound is merely logged: the
    // switch can be on while nothing runs.
    m_running = m_services.host.isRunning();
}

void MCPSettingsContent::choose(Client client)
{
    // Choosing the same client again keeps the copied mark; another client's text isn't the one on
    // the pasteboard.
    if (client == m_client)
        return;
    m_client = client;
    m_copied = false;
}

void MCPSettingsContent::copy()
{
    m_services.pasteboard.setText(text());
    m_copied = true;
}

void MCPSettingsContent::showGuide()
{
    std::error_code error;
    if (std::filesystem::is_regular_file(m_services.guide, error))
        m_services.workspace.reveal(m_services.guide);
}

void MCPSettingsContent::pasteWidget(std::string text)
{
    // Calling an empty std::function would throw, so without an import the text is dropped.
    if (m_services.importCode)
        m_services.importCode(std::move(text));
}

} // namespace zembrio
