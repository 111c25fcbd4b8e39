// An owned handle that is a plain number (a file descriptor, a GLib source id), released through its traits
// when its holder goes out of scope or takes another, so that no early return leaks one.
#pragma once

#include <utility>

namespace zembrio {

// Traits name the handle's type, the value that owns nothing, and how a handle is let go:
//   using Handle = int; static constexpr Handle none = -1; static void close(Handle);
// Movable, not copyable: one holder lets each handle go once.
template <typename Traits> class UniqueHandle {
public:
    using Handle = typename Traits::Handle;

    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle)
        : m_handle(handle)
    {
    }
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept
        : m_handle(other.release())
    {
    }
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    Handle get() const { return m_handle; }
    explicit operator bool() const { return m_handle != Traits::none; }

    // Hands the handle back without letting it go: for a close whose result the caller checks, or a GLib
    // source whose own callback returns G_SOURCE_REMOVE.
    Handle release() { return std::exchange(m_handle, Traits::none); }

    // Lets go of the handle held, if any, and takes the given one.
    void reset(Handle handle = Traits::none)
    {
        if (m_handle != Traits::none)
            Traits::close(m_handle);
        m_handle = handle;
    }

private:
    Handle m_handle { Traits::none };
};

} // namespace zembrio
