// Binding desktop windows to the ordinary workspaces of their own display. Linux window managers offer no
// per-display workspace lists to bind to, so this reports itself not available and callers keep their
// windows on every workspace; the selection of ordinary workspaces from a workspace list stays as the rule
// that a binding would use.
#pragma once

#include "Support/Json.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zembrio {

namespace DesktopSpaces {

inline bool isAvailable()
{
    return false;
}

// The ids of the ordinary desktop workspaces among the given workspace objects: each whose "type" is a
// number with integer value 0 and whose "id64" is a number, in order; the others are skipped.
std::vector<std::uint64_t> desktopSpaceIDs(const Json& spaces);

// The desktop workspaces of the display with the key: none, since none can be listed.
inline std::vector<std::uint64_t> desktopSpaces(const std::string& /* displayKey */)
{
    return {};
}
// The workspaces that hold the window: none, since none can be listed.
inline std::vector<std::uint64_t> spaces(std::uint64_t /* window */)
{
    return {};
}
// Binds the window to its display's desktop workspaces: never applied, so false.
inline bool bind(std::uint64_t /* window */, const std::string& /* displayKey */)
{
    return false;
}

} // namespace DesktopSpaces

} // namespace zembrio
