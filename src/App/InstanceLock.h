// One running Zembrio per user and display where no session bus makes the application unique: a lock on a
// file in the user's runtime folder, named after the user and the display, held for as long as the app runs.
#pragma once

#include "Support/FileDescriptor.h"
#include "Support/Result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace zembrio {

class InstanceLock {
public:
    // Why the lock was not taken: another process holds it (its id, 0 when it wrote none yet), or the file
    // could not be used (the error's text).
    struct Refusal {
        pid_t holder { 0 };
        std::string error;
    };

    // Takes the lock of the display (an X display name such as ":0" or "host:1.0") in the folder, which is
    // made when missing, and writes this process's id into it. Never blocks.
    static Result<InstanceLock, Refusal> take(const std::filesystem::path& folder, std::string_view display);

    // The lock file's name for a user and display: the screen number is dropped (":0.0" is ":0") and
    // anything but letters, digits, "-" and "." becomes "_".
    static std::string fileName(uid_t, std::string_view display);

private:
    explicit InstanceLock(FileDescriptor file)
        : m_file(std::move(file))
    {
    }

    // Closing the file releases the lock, also when the process ends by a signal.
    FileDescriptor m_file;
};

} // namespace zembrio
