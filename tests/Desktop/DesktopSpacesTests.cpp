// Workspace binding is not available here; the selection of ordinary workspaces keeps its rule.
#include "Desktop/DesktopSpaces.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

TEST(DesktopSpaces, NothingIsBoundAndOnlyOrdinaryWorkspacesAreSelected)
{
    EXPECT_FALSE(DesktopSpaces::isAvailable());
    EXPECT_FALSE(DesktopSpaces::bind(42, "A"));
    EXPECT_TRUE(DesktopSpaces::desktopSpaces("A").empty());

    Json spaces = Json::parse(R"([
        {"type": 0, "id64": 5}, {"type": 4, "id64": 6}, {"type": 0}, {"id64": 8}, {"type": "0", "id64": 9},
        {"type": 0.0, "id64": 18446744073709551615}, 3, {"type": 0, "id64": 7}])");
    EXPECT_EQ(
        DesktopSpaces::desktopSpaceIDs(spaces), (std::vector<std::uint64_t> { 5, 18446744073709551615u, 7 }));
    EXPECT_TRUE(DesktopSpaces::desktopSpaceIDs(Json::object()).empty());
}

} // namespace
} // namespace zembrio
