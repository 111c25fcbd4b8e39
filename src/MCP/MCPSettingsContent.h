// What the MCP tab of the settings window shows and does, without the toolkit: the server's switch and
// state, the setup text for each kind of AI app with its copy button, the widget guide and pasting a widget.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zembrio {

class MCPToolHost;
class Pasteboard;
class UserDefaults;
class Workspace;

// What the tab borrows; everything outlives it.
struct MCPSettingsServices {
    MCPToolHost& host;
    UserDefaults& defaults;
    Pasteboard& pasteboard;
    Workspace& workspace;
    // The widget guide among the app's resources.
    std::filesystem::path guide;
    // Hands pasted text to the import, which stages and previews it and shows the install sheet.
    std::function<void(std::string)> importCode;
    // The path an AI app starts as the server.
    std::string command;
};

// The tab's state while it is shown; made afresh each time the tab is.
class MCPSettingsContent {
public:
    enum class Client { ClaudeCode, ClaudeDesktop, Codex, Manual };
    static constexpr std::array<Client, 4> clients { Client::ClaudeCode, Client::ClaudeDesktop, Client::Codex,
        Client::Manual };

    static std::string_view label(Client);
    static std::optional<Client> clientNamed(std::string_view label);
    static std::string_view caption(Client);
    // The setup text for the client with the command path: JSON-escaped in the JSON document, shell-quoted
    // in the command lines when it holds characters outside [A-Za-z0-9/._-], as written otherwise.
    static std::string text(Client, const std::string& command);
    // Our own executable from /proc/self/exe, or the bare name "zembrio" when that cannot be read.
    static std::string commandPath();
    // The path as one word of a command line: as written when it is made of [A-Za-z0-9/._-] only, else in
    // single quotes (a single quote inside as '\'').
    static std::string shellWord(const std::string&);

    explicit MCPSettingsContent(MCPSettingsServices&);

    Client client() const { return m_client; }
    bool copied() const { return m_copied; }
    bool enabled() const { return m_enabled; }
    bool running() const { return m_running; }
    std::string text() const { return text(m_client, m_services.command); }

    // The switch: stores it and starts or stops the server, then reads whether it listens.
    void setEnabled(bool);
    void choose(Client);
    void copy();
    // Reveals the guide in the file manager; nothing when it is missing.
    void showGuide();
    void pasteWidget(std::string text);

private:
    MCPSettingsServices& m_services;
    Client m_client { Client::ClaudeCode };
    bool m_copied { false };
    bool m_enabled;
    bool m_running;
};

} // namespace zembrio
