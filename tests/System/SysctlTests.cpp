// Sysctl: system files read under a fixture root.
#include "System/Sysctl.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace zembrio;
using zembrio::testing::TemporaryFolder;
using zembrio::testing::writeText;

namespace {

// Checks how Sysctl turns small system files into text, numbers and folder listings, without
// touching the machine's own. The fixture lays a few folders under a temporary root, and a test
// writes a file there and reads it back by its system path. Input that is missing, empty or
// doesn't fit comes back as nullopt or an empty list.
class SysctlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(root.path() / "proc/sys/kernel");
        std::filesystem::create_directories(root.path() / "sys/class/net/eth0");
        std::filesystem::create_directories(root.path() / "sys/class/net/lo");
    }
    // Resolves the path through the reader itself, so the text lands exactly where a later read
    // looks.
    void write(const std::string& path, const std::string& text) { writeText(sysctl.path(path), text); }

    // Must stay above sysctl, which is constructed from its path.
    TemporaryFolder root;
    Sysctl sysctl { root.path() };
};

} // namespace

TEST_F(SysctlTest, ReadsTextUpToNulWithoutTheNewline)
{
    write("/proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
    // The length is given because a bare literal would end at the NUL; string() stops there, while
    // bytes() returns the full 8.
    write("/proc/sys/kernel/hostname", std::string("box\0junk", 8));
    write("/proc/sys/kernel/empty", "\n");
    // Neither byte is valid UTF-8 here: \xC3 lacks its second byte and \xFF never occurs. Each
    // becomes one U+FFFD.
    write("/proc/sys/kernel/bad", "caf\xC3 \xFF!");
    EXPECT_EQ(sysctl.string("/proc/sys/kernel/osrelease"), "6.1.0-18-amd64");
    EXPECT_EQ(sysctl.string("proc/sys/kernel/hostname"), "box");
    EXPECT_EQ(sysctl.string("/proc/sys/kernel/empty"), std::nullopt);
    EXPECT_EQ(sysctl.string("/proc/sys/kernel/missing"), std::nullopt);
    EXPECT_EQ(sysctl.string("/proc/sys/kernel/bad"), "caf\uFFFD \uFFFD!");
    EXPECT_EQ(sysctl.bytes("/proc/sys/kernel/hostname"), std::string("box\0junk", 8));
}

TEST_F(SysctlTest, ReadsNumbersThatFitTheType)
{
    struct Case {
        const char* text;
        std::optional<std::int32_t> int32;
        std::optional<std::uint64_t> uint64;
    };
    // 4294967296 is 2^32, too large for int32 but not for uint64; 18446744073709551616 is 2^64,
    // one past the largest uint64.
    const Case cases[] = {
        { "42\n", 42, 42 },
        { "  7 ", 7, 7 },
        { "-3\n", -3, std::nullopt },
        { "4294967296\n", std::nullopt, 4294967296ULL },
        { "18446744073709551616\n", std::nullopt, std::nullopt },
        { "12 13\n", std::nullopt, std::nullopt },
        { "ten\n", std::nullopt, std::nullopt },
        { "", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        write("/proc/sys/kernel/number", c.text);
        EXPECT_EQ(sysctl.value<std::int32_t>("/proc/sys/kernel/number"), c.int32) << c.text;
        EXPECT_EQ(sysctl.value<std::uint64_t>("/proc/sys/kernel/number"), c.uint64) << c.text;
    }
    EXPECT_EQ(sysctl.value<int>("/proc/sys/kernel/none"), std::nullopt);
}

TEST_F(SysctlTest, ListsFolders)
{
    EXPECT_EQ(sysctl.entries("/sys/class/net"), (std::vector<std::string> { "eth0", "lo" }));
    EXPECT_TRUE(sysctl.entries("/sys/class/power_supply").empty());
    EXPECT_EQ(Sysctl().path("/proc/stat"), std::filesystem::path("/proc/stat"));
}
