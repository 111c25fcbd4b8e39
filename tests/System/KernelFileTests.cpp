// The number and escape forms of /proc and /sys files, from tables of cases.
#include "System/KernelFile.h"

#include "TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits>
#include <unistd.h>

namespace zembrio {
namespace {

TEST(KernelFileTest, Numbers)
{
    struct Case {
        const char* text;
        std::optional<std::int64_t> integer;
        std::optional<std::uint64_t> unsignedValue;
    };
    // White space around the number and one leading sign are accepted, but the rest must be
    // digits, so "4x" and "+-1" fail as a whole. 18446744073709551615 is 2^64 - 1: too big for the
    // signed form, the largest value of the unsigned one. One more overflows both and gives
    // nothing, not a wrapped or clamped number.
    const Case cases[] = {
        { "42", 42, 42u },
        { " 42\n", 42, 42u },
        { "+7", 7, 7u },
        { "-5", -5, std::nullopt },
        { "18446744073709551615", std::nullopt, std::numeric_limits<std::uint64_t>::max() },
        { "18446744073709551616", std::nullopt, std::nullopt },
        { "4x", std::nullopt, std::nullopt },
        { "", std::nullopt, std::nullopt },
        { "+-1", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kernelFile::parseInteger(c.text), c.integer) << c.text;
        EXPECT_EQ(kernelFile::parseUnsigned(c.text), c.unsignedValue) << c.text;
    }
}

TEST(KernelFileTest, Escapes)
{
    // An octal escape needs three octal digits: \040 is 32, a space, and \134 is 92, the backslash
    // itself. "\04" is too short and "\089" has digits above 7, so both stay as written. Hex
    // escapes follow the same rule with two digits.
    EXPECT_EQ(kernelFile::unescapeOctal("/media/me/USB\\040STICK"), "/media/me/USB STICK");
    EXPECT_EQ(kernelFile::unescapeOctal("tab\\011and\\134"), "tab\tand\\");
    EXPECT_EQ(kernelFile::unescapeOctal("short\\04"), "short\\04");
    EXPECT_EQ(kernelFile::unescapeOctal("not\\089"), "not\\089");
    EXPECT_EQ(kernelFile::unescapeHex("My\\x20Disk"), "My Disk");
    EXPECT_EQ(kernelFile::unescapeHex("a\\x2fb\\xzz\\x4"), "a/b\\xzz\\x4");
}

TEST(KernelFileTest, FieldsAndLines)
{
    // Runs of blanks count as one separator between fields, while an empty line is kept. A final
    // newline doesn't add an empty line.
    EXPECT_EQ(
        kernelFile::fields("  eth0:\t12  34 "), (std::vector<std::string_view> { "eth0:", "12", "34" }));
    EXPECT_TRUE(kernelFile::fields(" \t ").empty());
    EXPECT_EQ(kernelFile::lines("a\nb\n\nc"), (std::vector<std::string_view> { "a", "b", "", "c" }));
    EXPECT_EQ(kernelFile::lines("a\n"), (std::vector<std::string_view> { "a" }));
    EXPECT_TRUE(kernelFile::lines("").empty());
}

TEST(KernelFileTest, ReadsWholeFilesAndTellsLinks)
{
    testing::TemporaryFolder folder;
    std::string big(100000, 'x');
    testing::writeText(folder.path() / "big", big);
    EXPECT_EQ(kernelFile::read(folder.path() / "big"), big);
    EXPECT_EQ(kernelFile::read(folder.path() / "big", 10), std::string(10, 'x'));
    EXPECT_EQ(kernelFile::read(folder.path() / "missing"), std::nullopt);
    // readAt() takes a name relative to an open folder and leaves the descriptor open, so the test
    // closes it.
    int descriptor = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_EQ(kernelFile::readAt(descriptor, "big")->size(), big.size());
    ::close(descriptor);

    // The link itself counts as existing, even though its target doesn't.
    std::filesystem::create_symlink("nowhere", folder.path() / "dangling");
    EXPECT_TRUE(kernelFile::exists(folder.path() / "dangling"));
    EXPECT_FALSE(kernelFile::exists(folder.path() / "missing"));
}

} // namespace
} // namespace zembrio
