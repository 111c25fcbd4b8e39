// One loop over partial writes for every writer of the agent tool server's messages.
#include "MCP/WriteAll.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace zembrio {

bool writeAll(int descriptor, std::string_view bytes, DescriptorKind kind)
{
    while (!bytes.empty()) {
        ssize_t written = kind == DescriptorKind::Socket
            ? ::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL)
            : ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace zembrio
