// The shell runner: a pool of at most maxConcurrent worker threads taking commands first come, first served.
#include "Shell/ShellRunner.h"

#include "Shell/ChildProcess.h"
#include "Support/Json.h"

#include <cmath>
#include <sys/eventfd.h>
#include <unicode/unistr.h>
#include <unistd.h>

namespace zembrio {

namespace {

constexpr const char* cutNote = "Output was cut at 4 MB.";

// The bytes as UTF-8, every ill-formed sequence replaced by U+FFFD.
std::string repairedUTF8(const std::string& bytes)
{
    std::string text;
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
    , m_maxConcurrent(maxConcurrent > 0 ? maxConcurrent : 1)
    , m_stopDescriptor(::eventfd(0, EFD_CLOEXEC))
{
}

ShellRunner::~ShellRunner()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_waiting.clear();
    }
    m_wakeUp.notify_all();
    if (m_stopDescriptor >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(m_stopDescriptor, &one, sizeof one);
    }
    for (auto& worker : m_workers)
        worker.join();
    if (m_stopDescriptor >= 0)
        ::close(m_stopDescriptor);
}

ShellRunner::Environment ShellRunner::defaultEnvironment()
{
    return LoginEnvironment::shared();
}

void ShellRunner::run(
    std::string command, std::filesystem::path folder, double timeout, Completion completion)
{
    std::lock_guard lock(m_mutex);
    m_waiting.push_back({ std::move(command), std::move(folder), timeout, std::move(completion) });
    if (m_waiting.size() > m_idleWorkers && m_workers.size() < m_maxConcurrent)
        m_workers.emplace_back([this] { work(); });
    else
        m_wakeUp.notify_one();
}

void ShellRunner::work()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        ++m_idleWorkers;
        m_wakeUp.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
        --m_idleWorkers;
        if (m_stopping)
            return;
        Job job = std::move(m_waiting.front());
        m_waiting.pop_front();
        lock.unlock();

        bool stopped = false;
        auto result
            = execute(job.command, job.folder, job.timeout, m_environment(), m_stopDescriptor, stopped);
        if (!stopped) {
            m_queue.post([completion = std::move(job.completion), result = std::move(result)]() mutable {
                completion(std::move(result));
            });
        }
        lock.lock();
    }
}

ShellResult ShellRunner::execute(const std::string& command, const std::filesystem::path& folder,
    double timeout, const Environment& environment)
{
    bool stopped = false;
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
    if (outcome.timedOut)
        result.error = timeoutText(timeout, command);
    else if (!outcome.standardError.empty())
        result.error = repairedUTF8(outcome.standardError);
    if (outcome.cut) {
        std::string error = result.error.value_or("");
        if (!error.empty() && error.back() != '\n')
            error += '\n';
        result.error = error + cutNote;
    }
    return result;
}

} // namespace zembrio
