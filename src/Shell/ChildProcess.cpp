// Child processes with a time limit: posix_spawn into a new process group, one poll loop over both pipes and
// a pidfd, SIGTERM at the limit and SIGKILL after the grace period.
#include "Shell/ChildProcess.h"

#include "Support/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace zembrio {

namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
    FileDescriptor read;
    FileDescriptor write;

    // False when the system has no descriptors left.
    bool open()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read = FileDescriptor(fds[0]);
        write = FileDescriptor(fds[1]);
        return true;
    }
};

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&m_attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&m_attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

std::string systemDescription(int error)
{
    return g_strerror(error);
}

// A descriptor that becomes readable when the child exits, or -1 where the kernel has none. (The C library's
// own wrapper lacks C linkage in some releases, so the system call is made directly.)
int openExitDescriptor(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

Clock::duration secondsDuration(double seconds)
{
    // A year stands for "no limit" and keeps the arithmetic below in range.
    double bounded = seconds > 0 ? std::min(seconds, 365.0 * 24 * 3600) : 0.0;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded));
}

int millisecondsUntil(Clock::time_point due, Clock::time_point now)
{
    if (due <= now)
        return 0;
    auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
    return static_cast<int>(std::min<long long>(milliseconds, INT_MAX));
}

// Reads what is there into the text, keeping at most the stream limit; closes the pipe at its end.
void drain(FileDescriptor& pipe, std::string& text, bool& cut)
{
    char buffer[65536];
    ssize_t count = ::read(pipe.get(), buffer, sizeof buffer);
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (count <= 0) {
        pipe.reset();
        return;
    }
    std::size_t room = ChildProcess::streamLimit - std::min(text.size(), ChildProcess::streamLimit);
    std::size_t kept = std::min(room, static_cast<std::size_t>(count));
    text.append(buffer, kept);
    if (kept < static_cast<std::size_t>(count))
        cut = true;
}

} // namespace

ChildProcess::Outcome ChildProcess::run(const Request& request)
{
    Outcome outcome;
    Pipe output;
    Pipe error;
    if (!output.open() || (request.captureStandardError && !error.open())) {
        outcome.launchError = systemDescription(errno);
        return outcome;
    }

    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), output.write.get(), STDOUT_FILENO);
    if (request.captureStandardError)
        posix_spawn_file_actions_adddup2(actions.get(), error.write.get(), STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (request.workingFolder)
        posix_spawn_file_actions_addchdir_np(actions.get(), request.workingFolder->c_str());

    // A group of its own, so that the limit reaches whatever the command started; signals as a new
    // program expects them, whatever the app blocks or ignores.
    SpawnAttributes attributes;
    sigset_t noSignals;
    sigset_t allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    posix_spawnattr_setflags(
        attributes.get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(attributes.get(), 0);
    posix_spawnattr_setsigmask(attributes.get(), &noSignals);
    posix_spawnattr_setsigdefault(attributes.get(), &allSignals);

    std::vector<std::string> argumentTexts { request.executable };
    argumentTexts.insert(argumentTexts.end(), request.arguments.begin(), request.arguments.end());
    std::vector<char*> argv;
    for (auto& text : argumentTexts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentTexts;
    for (const auto& [name, value] : request.environment)
        environmentTexts.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& text : environmentTexts)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    int spawnError = ::posix_spawn(
        &pid, request.executable.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
    output.write.reset();
    error.write.reset();
    if (spawnError != 0) {
        outcome.launchError = systemDescription(spawnError);
        return outcome;
    }

    // The child is reaped only at the end, so its pid (and with it the group's id) stays reserved while
    // the group is signalled.
    FileDescriptor exitEvents(openExitDescriptor(pid));
    auto deadline = Clock::now() + secondsDuration(request.timeout);
    std::optional<Clock::time_point> killAt;
    bool exited = false;
    while (true) {
        if (!output.read && !error.read && exited)
            break;
        auto now = Clock::now();
        if (!killAt && now >= deadline) {
            outcome.timedOut = true;
            ::kill(-pid, SIGTERM);
            killAt = now + secondsDuration(killGrace);
        } else if (killAt && now >= *killAt) {
            ::kill(-pid, SIGKILL);
            break;
        }

        pollfd descriptors[4];
        nfds_t count = 0;
        auto watch = [&](int fd) -> pollfd* {
            if (fd < 0)
                return nullptr;
            descriptors[count] = { fd, POLLIN, 0 };
            return &descriptors[count++];
        };
        pollfd* outputEvents = watch(output.read.get());
        pollfd* errorEvents = watch(error.read.get());
        pollfd* exitEvent = exited ? nullptr : watch(exitEvents.get());
        pollfd* stopEvent = watch(request.stopDescriptor);
        int wait = millisecondsUntil(killAt ? *killAt : deadline, now);
        if (!exitEvents && !exited)
            wait = std::min(wait, 50); // without a pidfd the exit is looked for every 50 ms
        if (::poll(descriptors, count, wait) < 0) {
            if (errno == EINTR)
                continue;
            ::kill(-pid, SIGKILL);
            break;
        }
        if (stopEvent && stopEvent->revents) {
            ::kill(-pid, SIGKILL);
            outcome.stopped = true;
            break;
        }
        if (outputEvents && outputEvents->revents)
            drain(output.read, outcome.standardOutput, outcome.cut);
        if (errorEvents && errorEvents->revents)
            drain(error.read, outcome.standardError, outcome.cut);
        if (exitEvent && exitEvent->revents) {
            exited = true;
        } else if (!exitEvents && !exited) {
            siginfo_t info {};
            exited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0
                && info.si_pid == pid;
        }
    }
    output.read.reset();
    error.read.reset();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return outcome;
}

} // namespace zembrio
