// Writing a whole message to a descriptor, for the agent tool server's standard output and both ends of the
// tool-host socket.
#pragma once

#include <string_view>

namespace zembrio {

// What the descriptor is: a socket is written with MSG_NOSIGNAL, so that a peer that has gone fails the
// write instead of raising SIGPIPE; any other descriptor is written as it stands.
enum class DescriptorKind { Any, Socket };

// Writes all of `bytes`, again after an interruption; false when the descriptor takes no more (the peer is
// gone, or an error).
bool writeAll(int descriptor, std::string_view bytes, DescriptorKind);

} // namespace zembrio
