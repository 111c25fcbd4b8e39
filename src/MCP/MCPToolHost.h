// The app's side of the agent tool server: it listens on "mcp.sock" in the support folder while the server
// is turned on, hands every tool call that arrives there to the main thread, runs it through the one
// dispatcher against the app's widget store and data hub, and writes the result back.
#pragma once

#include "MCP/MCPToolResult.h"
#include "Platform/MainQueue.h"
#include "Platform/SerialWorkQueue.h"
#include "Platform/WorkerPool.h"
#include "Support/Json.h"
#include "Support/UserDefaults.h"
#include "Support/WeakHandle.h"
#include "Widgets/Widget.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zembrio {

class AlertPresenter;
class MCPPreviews;
class SystemHub;
class WidgetStore;
struct WidgetPreview;

// What the tool host borrows from the app.
struct MCPToolHostServices {
    MainQueue& queue;
    // The app's user defaults, where "mcpEnabled" lives.
    UserDefaults& defaults;
    WidgetStore& store;
    SystemHub& hub;
    // The folder of the app's resources, where the widget guide "llms.txt" is.
    std::filesystem::path resources;
    // The socket's path, computed afresh at each start: "mcp.sock" in the support folder.
    std::function<std::filesystem::path()> socketPath;
    // The user at the other end of an accepted connection, or none when the system does not say; read with
    // SO_PEERCRED unless a test hands in its own reader. Called on the connection's thread.
    std::function<std::optional<uid_t>(int descriptor)> peerUser;
    // The offscreen renders of the tools that write, preview and configure widgets; without it they answer
    // that nothing could be rendered.
    MCPPreviews* previews {};
    // The approval questions; without it every question counts as declined.
    AlertPresenter* alerts {};
    // How long a connection waits for a call's result before it answers that the app didn't answer.
    std::chrono::milliseconds callLimit { mcpCallLimit };
};

class MCPToolHost {
public:
    static constexpr const char* enabledKey = "mcpEnabled";
    static constexpr const char* socketName = "mcp.sock";
    // The longest socket path: what a Unix socket address holds on every system the app is built for.
    static constexpr std::size_t maximumSocketPath = 103;
    // How many connections are served at once; later ones wait until one ends.
    static constexpr std::size_t connectionThreads = 8;

    explicit MCPToolHost(MCPToolHostServices);
    // Stops listening, ends the connections still open and waits for their threads.
    ~MCPToolHost();
    MCPToolHost(const MCPToolHost&) = delete;
    MCPToolHost& operator=(const MCPToolHost&) = delete;

    // Begins listening when not listening already and the server is turned on. A socket that cannot be
    // made, bound or listened on is logged, and the app goes on without it.
    void start();
    // Stops listening and removes the socket file; connections already open are served until they close.
    void stop();
    bool isRunning() const { return m_listener != nullptr; }
    // Stores the switch, then starts or stops.
    void setEnabled(bool);

    // "mcpEnabled" as the defaults document holds it now (absent is on); both processes read it, so the
    // document is read again first.
    static bool isEnabled(UserDefaults&);

    // The one dispatcher: runs the tool with the arguments (a JSON object) on the main thread and calls back
    // with its result, possibly before it returns. Never fails otherwise.
    void call(const std::string& name, const Json& arguments, std::function<void(MCPToolResult)> done);

    // The reading tools.
    // The JSON list of the listed widgets, at most 20000 characters.
    std::string listWidgets() const;
    // The widget a tool's "id" names, as a widget id or as the id of one of its copies that exists.
    std::optional<Widget> widget(const std::optional<std::string>& id) const;
    // JSON for a tool's answer: pretty-printed with two-space indents, " : " between key and value, every "/"
    // escaped and every object's keys sorted; cut after `limit` user-perceived characters with
    // "\n… (truncated)".
    static std::string prettyJSON(const Json&, std::size_t limit);
    // The widget guide among the resources, read afresh each time.
    static std::string docs(const std::filesystem::path& resources);
    // A widget's file as UTF-8 (invalid bytes replaced), at most a bounded size; empty when unreadable.
    static std::string readWidgetFile(const std::filesystem::path&);

    using Done = std::function<void(MCPToolResult)>;

    // The writing tools. Each answers with the widget's preview report.
    // Saves new code as "AI Widgets/<slug>.widget/index.jsx", off the desktop.
    void createWidget(const std::string& name, const std::string& code, Done);
    // Writes the code over an agent-made widget's file; copies that were on the desktop go off it when the
    // new code needs approval again (WidgetApproval::withdrawUntilApproved).
    void updateWidget(const Widget&, const std::string& code, Done);
    // Whether the widget may go on the desktop, asking the user when it runs commands, fetches from declared
    // hosts or opens files. Without code the widget's file is read and rendered to list its commands. The
    // answer is not stored; called back once.
    void approveShell(const Widget&, const std::optional<std::string>& code, std::function<void(bool)>);
    // Asks approveShell, then switches the copy on.
    void addToDesktop(const Widget&, const std::string& copyID, Done);

    // The preview tool: renders the copy (none: the widget's first) offscreen and reports on it.
    void preview(const Widget&, const std::optional<std::string>& appearance, const std::string& intro,
        const std::optional<std::string>& copyID, Done);
    // The report on one render: the introduction, meta, settings, errors, commands, network notes, the lint
    // of the code (none when unread) and the screenshot line; an error when the render met errors.
    static MCPToolResult previewReport(
        const std::string& intro, const WidgetPreview&, const std::optional<std::string>& code);
    // Zero to three lines on the hosts a render tried and the meta's allowed patterns, and a curl tip.
    static std::vector<std::string> networkNotes(const WidgetPreview&);
    // Whether the allowed host pattern accepts the host (lower-cased); "*" accepts all.
    static bool hostAllowed(const std::string& pattern, const std::string& host);

    // The settings and copy tools.
    // Renders the widget when the store knows no schema for it yet, then calls back.
    void loadSchema(const Widget&, std::function<void()>);
    // The copy's settings as the agent needs them, or the "has no settings" sentence.
    std::string describeSettings(const Widget&, const std::string& copyID) const;
    // Adds a copy of the copy with the settings (a JSON object), after the same question add_to_desktop asks.
    void duplicate(const Widget&, const std::string& copyID, const Json& settings, Done);
    // The change step of set_widget_settings.
    void setWidgetSettings(const Widget&, const std::string& copyID, const Json& values, Done);

    // Binds the socket to the path; false when the path is longer than maximumSocketPath bytes or the bind
    // fails.
    static bool bindUnix(int descriptor, const std::string& path);
    // The connection's peer as SO_PEERCRED tells it.
    static std::optional<uid_t> socketPeerUser(int descriptor);

    // What the connection threads share with the host, and keep while they end.
    struct Connections;
    // The listening socket of one start, shared by stop() and the accept loop.
    struct Listener;

private:
    MCPToolResult readWidget(const std::optional<std::string>& id) const;
    static MCPToolResult listSources();
    // The widget's file as UTF-8, at most a bounded size; empty when unreadable.
    std::string readCode(const Widget&) const;
    // Renders the widget with no settings and the default theme.
    void renderPlain(const Widget&, std::function<void(WidgetPreview)>);

    MCPToolHostServices m_services;
    std::shared_ptr<Listener> m_listener;
    std::shared_ptr<Connections> m_connections;
    // The connections' threads and the accept loop of each start, one after another; their jobs use only
    // the shared state, the main queue and (the accept loop) the connections' pool, and end when stop() and
    // the destructor shut their sockets down. The accept loop goes first, since it adds to the pool.
    WorkerPool m_connectionThreads { "zembrio-mcp", connectionThreads };
    SerialWorkQueue m_acceptor { "zembrio-mcp-in" };
    WeakHandleFactory<MCPToolHost> m_weakFactory { *this };
};

} // namespace zembrio
