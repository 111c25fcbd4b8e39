// Widget shell commands: "/bin/bash -c" in a chosen folder with the login environment and a time limit, at
// most a fixed number at a time app-wide, each answered on the main queue with its output and error text.
#pragma once

#include "Platform/MainQueue.h"
#include "Platform/WorkerPool.h"
#include "Shell/LoginEnvironment.h"
#include "Support/FileDescriptor.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zembrio {

struct ShellResult {
    std::string output; // standard output as UTF-8 (invalid bytes become U+FFFD), untrimmed
    std::optional<std::string> error; // standard error, a time-out or launch failure text; none when empty

    bool operator==(const ShellResult&) const = default;
};

class ShellRunner {
public:
    using Environment = LoginEnvironment::Environment;
    using EnvironmentSource = std::function<Environment()>;
    using Completion = std::function<void(ShellResult)>;

    static constexpr std::size_t defaultMaxConcurrent = 8;

    // Commands get the environment the source gives (read on the worker thread, so a source that waits for
    // the login shell delays only the command); results are posted to the queue, which must outlive the
    // runner.
    ShellRunner(MainQueue&, EnvironmentSource, std::size_t maxConcurrent = defaultMaxConcurrent);
    // Waiting commands are dropped and running ones killed; none of their completions run afterwards.
    ~ShellRunner();
    ShellRunner(const ShellRunner&) = delete;
    ShellRunner& operator=(const ShellRunner&) = delete;

    // Runs the command once a slot is free (waiting commands start in the order they came) and calls the
    // completion on the main queue with its result. Never fails: launch failures and time-outs arrive in
    // the result. Main thread.
    void run(std::string command, std::filesystem::path folder, double timeout, Completion);

    // One command on the calling thread, which it blocks until the command has ended: "/bin/bash -c"
    // command in the folder with exactly that environment and standard input from the null device. At the
    // limit the command's process group gets SIGTERM, then SIGKILL a second later, and the error is
    // "Command timed out after <whole seconds>s: <command>". Each stream is kept up to 4 MiB; when one was
    // longer, the error ends with "Output was cut at 4 MB.". A launch failure gives an empty output and the
    // system's description.
    static ShellResult execute(const std::string& command, const std::filesystem::path& folder,
        double timeout, const Environment& environment);

private:
    static ShellResult execute(const std::string& command, const std::filesystem::path& folder,
        double timeout, const Environment& environment, int stopDescriptor, bool& stopped);

    MainQueue& m_queue;
    EnvironmentSource m_environment;
    FileDescriptor m_stop; // an eventfd that becomes readable when the runner goes away
    // Last, so that it goes first: its threads have ended before what their commands use goes.
    WorkerPool m_workers;
};

} // namespace zembrio
