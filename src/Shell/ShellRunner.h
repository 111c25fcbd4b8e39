// Widget shell commands: "/bin/bash -c" in a chosen folder with the login environment and a time limit, at
// most a fixed number at a time app-wide, each answered on the main queue with its output and error text.
#pragma once

#include "Platform/MainQueue.h"
#include "Shell/LoginEnvironment.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
    explicit ShellRunner(
        MainQueue&, EnvironmentSource = defaultEnvironment, std::size_t maxConcurrent = defaultMaxConcurrent);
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

    // LoginEnvironment::shared().
    static Environment defaultEnvironment();

private:
    struct Job {
        std::string command;
        std::filesystem::path folder;
        double timeout;
        Completion completion;
    };

    static ShellResult execute(const std::string& command, const std::filesystem::path& folder,
        double timeout, const Environment& environment, int stopDescriptor, bool& stopped);
    void work();

    MainQueue& m_queue;
    EnvironmentSource m_environment;
    std::size_t m_maxConcurrent;
    int m_stopDescriptor { -1 }; // an eventfd that becomes readable when the runner goes away

    std::mutex m_mutex;
    std::condition_variable m_wakeUp;
    std::deque<Job> m_waiting;
    std::vector<std::thread> m_workers; // at most m_maxConcurrent, each running one command at a time
    std::size_t m_idleWorkers { 0 };
    bool m_stopping { false };
};

} // namespace zembrio
