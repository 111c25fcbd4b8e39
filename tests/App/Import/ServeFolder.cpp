// A loopback HTTP server for the real-app import test: serves the files of one folder by name on 127.0.0.1,
// writes its port to a file once it listens, and appends the target of every request it gets to a log, so
// that the test sees which downloads the app asked for. It stops by itself after a bounded time.
#include "Bridge/LoopbackServer.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <unistd.h>

using namespace zembrio::testing;

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FOLDER PORT_FILE REQUEST_LOG\n", argv[0]);
        return 2;
    }
    std::filesystem::path folder = argv[1];
    std::string log = argv[3];
    std::mutex logging;
    LoopbackServer server(
        [&](const LoopbackServer::Request& request) {
            {
                std::lock_guard lock(logging);
                std::ofstream(log, std::ios::app) << request.target << std::endl;
            }
            std::string name = request.target.substr(1, request.target.find('?') - 1);
            auto file = folder / name;
            if (name.empty() || name.find('/') != std::string::npos
                || !std::filesystem::is_regular_file(file))
                return LoopbackServer::Response { 404, {}, "<html>Not found</html>" };
            std::ifstream stream(file, std::ios::binary);
            return LoopbackServer::Response { 200, {},
                std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()) };
        },
        200, 240);
    std::ofstream(argv[2]) << server.port() << std::endl;
    // Ends on SIGTERM from the test, or when the server's own time is up.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    timespec bound { 240, 0 };
    sigtimedwait(&signals, nullptr, &bound);
    return 0;
}
