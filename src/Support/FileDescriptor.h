// An owned POSIX file descriptor, closed when its holder goes out of scope, so that no early return leaks
// one.
#pragma once

#include "Support/UniqueHandle.h"

#include <unistd.h>

namespace zembrio {

// Holds -1 when it owns nothing.
struct FileDescriptorTraits {
    using Handle = int;
    static constexpr Handle none = -1;
    static void close(Handle descriptor) { ::close(descriptor); }
};

using FileDescriptor = UniqueHandle<FileDescriptorTraits>;

} // namespace zembrio
