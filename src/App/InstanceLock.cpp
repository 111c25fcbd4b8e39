// The instance lock: flock on a small file that holds the running instance's process id.
#include "App/InstanceLock.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zembrio {

std::string InstanceLock::fileName(uid_t user, std::string_view display)
{
    // ":0" and ":0.0" are one display; the screen after the last colon's "." is not part of it.
    if (auto colon = display.rfind(':'); colon != std::string_view::npos) {
        if (auto dot = display.find('.', colon); dot != std::string_view::npos)
            display = display.substr(0, dot);
    }
    std::string name = "zembrio-" + std::to_string(user) + "-";
    for (char c : display) {
        bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.';
        name.push_back(kept ? c : '_');
    }
    return name + ".lock";
}

Result<InstanceLock, InstanceLock::Refusal> InstanceLock::take(
    const std::filesystem::path& folder, std::string_view display)
{
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    const auto path = folder / fileName(::getuid(), display);
    FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (file.get() < 0)
        return failure(Refusal { 0, path.string() + ": " + std::strerror(errno) });
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        if (error != EWOULDBLOCK)
            return failure(Refusal { 0, path.string() + ": " + std::strerror(error) });
        // The holder's id, read with a bound: the file is ours, but its contents are only a hint.
        char text[32] {};
        ssize_t length = ::pread(file.get(), text, sizeof text - 1, 0);
        pid_t holder = 0;
        if (length > 0)
            std::from_chars(text, text + length, holder);
        return failure(Refusal { holder > 0 ? holder : 0, {} });
    }
    std::string id = std::to_string(::getpid()) + "\n";
    if (::ftruncate(file.get(), 0) != 0 || ::pwrite(file.get(), id.data(), id.size(), 0) < 0)
        return failure(Refusal { 0, path.string() + ": " + std::strerror(errno) });
    return InstanceLock(std::move(file));
}

} // namespace zembrio
