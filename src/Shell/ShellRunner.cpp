// The shell runner: commands on a worker pool of maxConcurrent threads, first come, first served.
#include "Shell/ShellRunner.h"

#include "Shell/ChildProcess.h"
#include "Support/Json.h"

#include <cmath>
#include <sys/eventfd.h>
#include <unicode/unistr.h>
#include <unistd.h>

namespace zembrio {

namespace {

// Runs bash commands off the main thread and hands their results back on the main queue. run()
// queues a job on the pool; the worker fetches the environment, blocks in execute() while
// ChildProcess runs the command, and posts the completion unless the command was stopped. One
// eventfd, shared by all running commands, ties them to the destructor, which drops waiting jobs,
// then signals it, then lets the pool join its threads.
constexpr const char* cutNote = "Output was cut at 4 MB.";

// The bytes as UTF-8, every ill-formed sequence replaced by U+FFFD.
std::string repairedUTF8(const std::string& bytes)
{
    std::string text;
    // The cast to int32_t holds because ChildProcess keeps at most 4 MiB of a stream. A character
    // split at that limit also becomes U+FFFD.
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())))
        .toUTF8String(text);
    return text;
}

std::string timeoutText(double timeout, const std::string& command)
{
    auto seconds = integerValue<long long>(timeout).value_or(0);
    return "Command timed out after " + std::to_string(seconds) + "s: " + command;
}

} // namespace

ShellRunner::ShellRunner(MainQueue& queue, EnvironmentSource environment, std::size_t maxConcurrent)
    : m_queue(queue)
    , m_environment(std::move(environment))
    , m_stop(::eventfd(0, EFD_CLOEXEC))
    , m_workers("zembrio-shell", maxConcurrent)
{
}

ShellRunner::~ShellRunner()
{
    // Waiting commands go first, so that none starts once the running ones are told to end; the pool then
    // waits for those as it goes.
    m_workers.stop();
    if (m_stop) {
        // Nothing reads the eventfd back, so it stays readable and one write reaches every running
        // command, even one that has not begun to poll yet.
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(m_stop.get(), &one, sizeof one);
    }
}

void ShellRunner::run(
    std::string command, std::filesystem::path folder, double timeout, Completion completion)
{
    m_workers.async([this, command = std::move(command), folder = std::move(folder), timeout,
                        completion = std::move(completion)]() mutable {
        bool stopped = false;
        // The environment is fetched before the child is launched, so time spent waiting for it
        // does not count against the timeout.
        auto result = execute(command, folder, timeout, m_environment(), m_stop.get(), stopped);
        if (stopped)
            return;
        m_queue.post([completion = std::move(completion), result = std::move(result)]() mutable {
            completion(std::move(result));
        });
    });
}

ShellResult ShellRunner::execute(const std::string& command, const std::filesystem::path& folder,
    double timeout, const Environment& environment)
{
    bool stopped = false;
    // With -1 the poll loop watches no stop descriptor, so the flag stays false and can be
    // ignored.
    return execute(command, folder, timeout, environment, -1, stopped);
}

ShellResult ShellRunner::execute(const std::string& command, const std::filesystem::path& folder,
    double timeout, const Environment& environment, int stopDescriptor, bool& stopped)
{
    ChildProcess::Request request;
    request.executable = "/bin/bash";
    request.arguments = { "-c", command };
    request.workingFolder = folder;
    request.environment = environment;
    request.captureStandardError = true;
    request.timeout = timeout;
    request.stopDescriptor = stopDescriptor;
    auto outcome = ChildProcess::run(request);
    stopped = outcome.stopped;
    if (outcome.launchError)
        return { "", *outcome.launchError };

    ShellResult result { repairedUTF8(outcome.standardOutput), std::nullopt };
    // The time-out text takes the place of anything the command wrote to standard error. The exit
    // status is not looked at: a command that fails silently gives no error.
    if (outcome.timedOut)
        result.error = timeoutText(timeout, command);
    else if (!outcome.standardError.empty())
        result.error = repairedUTF8(outcome.standardError);
    // The note gets a line of its own: "oops" becomes "oops\nOutput was cut at 4 MB.", and without
    // earlier error text the note stands alone.
    if (outcome.cut) {
        std::string error = result.error.value_or("");
        if (!error.empty() && error.back() != '\n')
            error += '\n';
        result.error = error + cutNote;
    }
    return result;
}

} // namespace zembrio
