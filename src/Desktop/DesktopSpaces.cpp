// The selection of ordinary desktop workspaces from a workspace list.
#include "Desktop/DesktopSpaces.h"

#include <cmath>

namespace zembrio {

// Filters a JSON workspace list and returns an empty result, not an error, when it is not an
// array.
std::vector<std::uint64_t> DesktopSpaces::desktopSpaceIDs(const Json& spaces)
{
    std::vector<std::uint64_t> ids;
    if (!spaces.is_array())
        return ids;
    for (const Json& space : spaces) {
        if (!space.is_object())
            continue;
        auto type = space.find("type");
        auto id = space.find("id64");
        if (type == space.end() || id == space.end() || !type->is_number() || !id->is_number())
            continue;
        // The fraction is dropped first, so 0.4 counts as 0 while 1.0 is skipped.
        if (std::trunc(type->get<double>()) != 0)
            continue;
        // Unsigned is tested first because is_number_integer also holds for unsigned values; a
        // signed -1 wraps to 18446744073709551615.
        ids.push_back(id->is_number_unsigned() ? id->get<std::uint64_t>()
                : id->is_number_integer()      ? static_cast<std::uint64_t>(id->get<std::int64_t>())
                                               : static_cast<std::uint64_t>(id->get<double>()));
    }
    return ids;
}

} // namespace zembrio
