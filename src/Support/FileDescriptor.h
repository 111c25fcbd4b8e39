// An owned POSIX file descriptor, closed when its holder goes out of scope, so that no early return leaks
// one.
#pragma once

#include <unistd.h>
#include <utility>

namespace zembrio {

// Holds -1 when it owns nothing. Movable, not copyable: one holder closes each descriptor once.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept
        : m_descriptor(other.release())
    {
    }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_descriptor; }
    explicit operator bool() const { return m_descriptor >= 0; }

    // Hands the descriptor back without closing it, for a close whose result the caller checks.
    int release() { return std::exchange(m_descriptor, -1); }

    // Closes the descriptor held, if any, and takes the given one.
    void reset(int descriptor = -1)
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = descriptor;
    }

private:
    int m_descriptor { -1 };
};

} // namespace zembrio
