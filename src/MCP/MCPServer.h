// The agent tool server process (`zembrio --mcp`): a Model Context Protocol server on standard input and
// output. It answers the protocol's bookkeeping itself, the tool read_docs from the widget guide, and hands
// every other tool call over the tool-host socket to the running app, which it starts when needed.
#pragma once

#include "MCP/MCPToolResult.h"
#include "Support/Json.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zembrio {

// What the server process borrows: the widget guide, the switch, the app's version and the road to the app.
struct MCPServerServices {
    std::function<std::string()> docs;
    std::function<bool()> isEnabled;
    std::string version;
    // The JSON form of the tool result the app gives for the call (never a protocol error).
    std::function<Json(const std::string& name, const Json& arguments)> forward;
};

class MCPServer {
public:
    static constexpr const char* defaultProtocolVersion = "2025-06-18";
    static constexpr const char* resourceURI = "zembrio://docs/llms.txt";
    static constexpr int methodNotFound = -32601;
    static constexpr int resourceNotFound = -32002;
    static constexpr int parseError = -32700;

    explicit MCPServer(MCPServerServices);

    // The reply to one message, or none when no reply is due (no string "method", or no "id").
    std::optional<Json> handle(const Json& message) const;

    // Reads messages from the input until it ends, one per line, and writes each reply as one compact line.
    // A line longer than the line limit is answered with the parse error, and the rest of it skipped; a line
    // that is not a JSON object is skipped. Returns at the end of the input.
    void run(int input, int output) const;

    // The road to the app, for `forward`.
    struct Road {
        std::filesystem::path socketPath;
        // Starts the app in the background; called once per forwarded call that finds nobody listening.
        std::function<void()> launch;
        // Waits between attempts to connect; the real road sleeps 250 ms.
        std::function<void()> pause;
        int attempts { 60 };
        // How long the reply may take once the request is sent.
        std::chrono::milliseconds answerLimit { mcpCallLimit };
    };
    // Connects to the socket (starting the app and trying again when nobody listens), sends one request line
    // and gives back the "result" object of the reply line, or the error result that says why there is none.
    static Json forward(const Road&, const std::string& name, const Json& arguments);
    // A connected descriptor, or -1.
    static int openSocket(const std::filesystem::path&);
    // Runs this executable again with `--background`, in a session of its own with its standard streams on
    // /dev/null, and does not wait for it.
    static void launchApp();

    static const char* instructions();
    // The version "initialize" reports: the build's, else "1.0".
    static std::string appVersion();

    // The process as `zembrio --mcp` runs it, with the widget guide from the resource folder: serves standard
    // input and output until the input ends, and gives the exit status, 0.
    static int main(const std::filesystem::path& resources);

private:
    Json toolCall(const Json& params) const;

    MCPServerServices m_services;
};

} // namespace zembrio
