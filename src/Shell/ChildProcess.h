// One child process run to its end with a time limit: both output streams drained at once and capped, and a
// process group that is stopped (and then killed) when the limit passes. Internal to the shell folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

class ChildProcess {
public:
    // At most this much of each output stream is kept; the rest is read and dropped, so the child never
    // blocks on a full pipe.
    static constexpr std::size_t streamLimit = 4 * 1024 * 1024;
    // How long a child has after the termination request before its process group is killed.
    static constexpr double killGrace = 1.0;

    struct Request {
        std::string executable; // a path; not looked up in PATH
        std::vector<std::string> arguments; // after the program's own name
        std::optional<std::filesystem::path> workingFolder; // none: the app's own
        std::map<std::string, std::string> environment; // the child's whole environment
        bool captureStandardError { false }; // otherwise standard error goes to the null device
        double timeout { 0 }; // seconds, measured from the launch
        int stopDescriptor { -1 }; // when readable, the child is killed at once and nothing more is read
    };

    struct Outcome {
        std::optional<std::string> launchError; // the system's description; nothing ran
        std::string standardOutput; // bytes as read, at most streamLimit
        std::string standardError;
        bool cut { false }; // a stream was longer than streamLimit
        bool timedOut { false }; // the limit passed while the child ran or its pipes were open
        bool stopped { false }; // the stop descriptor ended it
    };

    // Runs the child in a process group of its own with standard input from the null device, and returns
    // once the child has exited and its pipes are closed or given up. When the limit passes, the group gets
    // SIGTERM; when it still holds the pipes after the grace period, SIGKILL, and the pipes are closed.
    // Blocks the calling thread.
    static Outcome run(const Request&);
};

} // namespace zembrio
