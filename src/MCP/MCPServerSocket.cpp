// The server process's side of the tool-host socket: reaching the app, starting it when nobody listens,
// and one request and reply per forwarded tool call.
#include "MCP/LineBuffer.h"
#include "MCP/MCPServer.h"
#include "MCP/MCPToolHost.h"
#include "MCP/MCPToolResult.h"
#include "MCP/WriteAll.h"
#include "Support/AppPaths.h"
#include "Support/FileDescriptor.h"
#include "Support/UserDefaults.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zembrio {

namespace {

constexpr const char* cannotReach = "Couldn't reach the Zembrio app. Is it installed and allowed to open?";

// The "result" object of a reply line, or the error result for an app that gave no usable answer.
Json resultOf(std::string_view line)
{
    auto reply = parseJson(line);
    if (!reply || !reply->is_object())
        return MCPToolResult::noAnswer().json();
    auto result = reply->find("result");
    if (result == reply->end() || !result->is_object())
        return MCPToolResult::noAnswer().json();
    return *result;
}

} // namespace

int MCPServer::openSocket(const std::filesystem::path& path)
{
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return -1;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto& text = path.native();
    std::memcpy(address.sun_path, text.data(), std::min(text.size(), MCPToolHost::maximumSocketPath));
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return -1;
    return socket.release();
}

void MCPServer::launchApp()
{
    // The executable's own path, so that the app is named as it always is (executing the link would name
    // the process "exe"); the link itself when the file is gone or was replaced.
    char path[4096];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    path[std::max<ssize_t>(length, 0)] = '\0';
    if (length <= 0 || ::access(path, X_OK) != 0)
        std::strcpy(path, "/proc/self/exe");
    // Twice forked, so that the app is nobody's child here and leaves no process behind when it ends.
    pid_t child = ::fork();
    if (child < 0)
        return;
    if (child == 0) {
        if (::fork() != 0)
            ::_exit(0);
        ::setsid();
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            if (null > STDERR_FILENO)
                ::close(null);
        }
        char name[] = "zembrio";
        char background[] = "--background";
        char* arguments[] = { name, background, nullptr };
        ::execv(path, arguments);
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
}

Json MCPServer::forward(const Road& road, const std::string& name, const Json& arguments)
{
    FileDescriptor connection(openSocket(road.socketPath));
    if (connection.get() < 0) {
        road.launch();
        for (int attempt = 0; attempt < road.attempts && connection.get() < 0; ++attempt) {
            road.pause();
            connection = FileDescriptor(openSocket(road.socketPath));
        }
    }
    if (connection.get() < 0)
        return MCPToolResult::error(cannotReach).json();

    Json request { { "id", 1 }, { "name", name }, { "arguments", arguments } };
    std::string line = compactJson(request) + "\n";
    if (!writeAll(connection.get(), line, DescriptorKind::Socket))
        return MCPToolResult::noAnswer().json();

    LineBuffer lines;
    char chunk[64 * 1024];
    auto deadline = std::chrono::steady_clock::now() + road.answerLimit;
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd readable { connection.get(), POLLIN, 0 };
        int ready = ::poll(&readable, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        if (ready == 0)
            continue;
        ssize_t count = ::read(connection.get(), chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // The app closed the connection: what it wrote without a line feed still counts as its line.
            auto rest = lines.rest();
            if (!rest.empty())
                return resultOf(rest);
            break;
        }
        lines.append(std::string_view(chunk, static_cast<std::size_t>(count)));
        auto item = lines.take();
        // Empty pieces between line feeds are passed over.
        while (item && item->kind == LineBuffer::Item::Kind::Line && item->text.empty())
            item = lines.take();
        if (!item)
            continue;
        if (item->kind == LineBuffer::Item::Kind::TooLong)
            break;
        return resultOf(item->text);
    }
    return MCPToolResult::noAnswer().json();
}

std::string MCPServer::appVersion()
{
    std::string version = ZEMBRIO_VERSION;
    return version.empty() ? "1.0" : version;
}

int MCPServer::main(const std::filesystem::path& resources)
{
    // A reader that goes away ends the writes with an error, not the process with a signal.
    std::signal(SIGPIPE, SIG_IGN);
    MCPServer server({
        .docs = [resources] { return MCPToolHost::docs(resources); },
        // The app may have changed the switch since the last call: the document is read afresh.
        .isEnabled =
            [] {
                UserDefaults defaults(AppPaths::defaultsFile());
                return MCPToolHost::isEnabled(defaults);
            },
        .version = appVersion(),
        .forward =
            [](const std::string& name, const Json& arguments) {
                Road road { AppPaths::supportDirectory() / MCPToolHost::socketName, launchApp,
                    [] { ::usleep(250000); } };
                return forward(road, name, arguments);
            },
    });
    server.run(STDIN_FILENO, STDOUT_FILENO);
    return 0;
}

} // namespace zembrio
