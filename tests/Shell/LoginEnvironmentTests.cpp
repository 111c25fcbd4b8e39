// LoginEnvironment: the listing parser, the PATH fallbacks, the choice of shell, and captures from fake login
// shells (scripts in a temporary folder), one of which hangs past its limit.
#include "Shell/LoginEnvironment.h"

#include "TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace zembrio;
using zembrio::testing::TemporaryFolder;
using Environment = LoginEnvironment::Environment;

namespace {

// Tests how the app's environment is completed from a login shell. The first tests check the
// single steps on tables: parsing the listing, adding the fallback folders to PATH and choosing
// the shell. The rest call capture, which joins these steps, with scripts from fakeShell, with a
// real bash and with a shell that does not exist. Where the shell gives nothing, the app's own
// values must remain, with PATH completed.
const std::string fallbackPath = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

// An executable script standing in for a login shell.
std::filesystem::path fakeShell(
    const TemporaryFolder& folder, const std::string& name, const std::string& body)
{
    auto path = folder.path() / name;
    zembrio::testing::writeText(path, "#!/bin/sh\n" + body);
    // A newly written file has no execute permission, and without it the script could not be
    // started as a shell.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

} // namespace

TEST(LoginEnvironment, ParsesNulSeparatedEntries)
{
    using namespace std::string_literals;
    struct Case {
        std::string listing;
        Environment expected;
    };
    // The s suffix keeps the NULs inside the strings. An entry splits at its first "=", so "A=x=y"
    // gives "x=y"; one without "=" is dropped, as is one that is not valid UTF-8. Of two entries
    // with the same name, the later wins.
    const Case cases[] = {
        { "A=1\0B=2\0"s, { { "A", "1" }, { "B", "2" } } },
        { "A=x=y\nz\0"s, { { "A", "x=y\nz" } } },
        { "\0\0A=1\0\0"s, { { "A", "1" } } },
        { "NOEQUALS\0=empty name\0A=\0"s, { { "", "empty name" }, { "A", "" } } },
        { "A=1\0A=2\0"s, { { "A", "2" } } },
        { "BAD=\xff\0GOOD=\xc3\xa9\0"s, { { "GOOD", "\xc3\xa9" } } },
        // Text printed by start-up files before the listing is glued to the first entry's name.
        { "Welcome!\nA=1\0B=2"s, { { "Welcome!\nA", "1" }, { "B", "2" } } },
        { ""s, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoginEnvironment::parse(c.listing), c.expected);
}

TEST(LoginEnvironment, AppendsMissingFallbackFoldersToPath)
{
    struct Case {
        std::optional<std::string> path;
        std::string expected;
    };
    // Empty parts go and the missing folders follow in fallback order: "/usr/bin::/bin" keeps its
    // two folders and gains /usr/local/bin, /usr/sbin and /sbin. Folders already there keep their
    // place and are not repeated.
    const Case cases[] = {
        { "/usr/bin::/bin", "/usr/bin:/bin:/usr/local/bin:/usr/sbin:/sbin" },
        { std::nullopt, fallbackPath },
        { "", fallbackPath },
        { "/home/me/bin:/sbin", "/home/me/bin:/sbin:/usr/local/bin:/usr/bin:/bin:/usr/sbin" },
        { fallbackPath, fallbackPath },
    };
    for (const auto& c : cases) {
        // The extra variable shows that the others pass through untouched.
        Environment environment { { "OTHER", "kept" } };
        if (c.path)
            environment["PATH"] = *c.path;
        auto result = LoginEnvironment::withFallbackPath(environment);
        EXPECT_EQ(result, (Environment { { "OTHER", "kept" }, { "PATH", c.expected } }))
            << c.path.value_or("(none)");
    }
}

TEST(LoginEnvironment, ChoosesTheShell)
{
    struct Case {
        std::optional<std::string> shellVariable;
        std::optional<std::string> passwordShell;
        std::string expected;
    };
    // The variable comes first, then the password entry, then /bin/sh. An empty text counts as
    // absent in both places.
    const Case cases[] = {
        { "/usr/bin/fish", "/bin/bash", "/usr/bin/fish" },
        { "", "/bin/bash", "/bin/bash" },
        { std::nullopt, "/bin/bash", "/bin/bash" },
        { std::nullopt, "", "/bin/sh" },
        { std::nullopt, std::nullopt, "/bin/sh" },
    };
    for (const auto& c : cases) {
        Environment environment;
        if (c.shellVariable)
            environment["SHELL"] = *c.shellVariable;
        EXPECT_EQ(LoginEnvironment::loginShell(environment, c.passwordShell), c.expected);
    }
}

TEST(LoginEnvironment, MergesTheShellsListingOverTheAppsEnvironment)
{
    TemporaryFolder folder;
    // The shell must be asked as a login shell for its environment; it reports what it was asked.
    auto shell = fakeShell(folder, "shell",
        "printf 'ARGS=%s|%s|%s\\0' \"$1\" \"$2\" \"$3\"\n"
        "printf 'BOTH=from shell\\0MULTI=a=b\\nc\\0PATH=/custom/bin:/bin\\0'\n"
        "printf 'INHERITED=%s\\0' \"$ONLY_APP\"\n");
    // BOTH and PATH are set on both sides to show which wins, and ONLY_APP reaches the script,
    // which reports it as INHERITED.
    Environment app { { "SHELL", shell.native() }, { "ONLY_APP", "app" }, { "BOTH", "from app" },
        { "PATH", "/x" } };
    auto result = LoginEnvironment::capture(app, 5);
    // The shell's PATH replaces the app's "/x" altogether, and the fallback folders are added
    // after that, so "/custom/bin:/bin" gains the four it lacks.
    EXPECT_EQ(result,
        (Environment {
            { "SHELL", shell.native() },
            { "ONLY_APP", "app" },
            { "INHERITED", "app" },
            { "ARGS", "-l|-c|/usr/bin/env -0" },
            { "BOTH", "from shell" },
            { "MULTI", "a=b\nc" },
            { "PATH", "/custom/bin:/bin:/usr/local/bin:/usr/bin:/usr/sbin:/sbin" },
        }));
}

TEST(LoginEnvironment, CapturesFromARealLoginShell)
{
    // The missing home keeps the personal start-up files of whoever runs the test out of it. The
    // line break in the value survives because entries end in NUL, not in a new line.
    Environment app { { "SHELL", "/bin/bash" }, { "HOME", "/nonexistent" }, { "ZEMBRIO_MARK", "a\nb=c" },
        { "PATH", "/usr/bin:/bin" } };
    auto result = LoginEnvironment::capture(app, 30);
    EXPECT_EQ(result["ZEMBRIO_MARK"], "a\nb=c");
    // Looks for one folder instead of comparing the whole PATH, which the system's own start-up
    // files may change.
    EXPECT_NE(result["PATH"].find("/usr/local/bin"), std::string::npos);
}

TEST(LoginEnvironment, KeepsTheAppsEnvironmentWhenTheShellCannotStart)
{
    TemporaryFolder folder;
    // The folder is new and empty, so this path does not exist. PATH is left out to show that the
    // fallback is added even then.
    Environment app { { "SHELL", (folder.path() / "missing").native() }, { "A", "1" } };
    EXPECT_EQ(LoginEnvironment::capture(app, 5),
        (Environment { { "SHELL", app["SHELL"] }, { "A", "1" }, { "PATH", fallbackPath } }));
}

TEST(LoginEnvironment, UsesWhatAHangingShellPrintedBeforeItsLimit)
{
    TemporaryFolder folder;
    // It ignores the termination request, so only the forced kill after the grace period ends it.
    auto shell = fakeShell(folder, "hanging", "printf 'EARLY=yes\\0'\ntrap '' TERM\nsleep 60\nsleep 60\n");
    // Programs started by the script inherit the ignored signal, so its sleeps outlast the request
    // as well.
    Environment app { { "SHELL", shell.native() }, { "A", "1" } };
    auto result = LoginEnvironment::capture(app, 0.3);
    EXPECT_EQ(result,
        (Environment {
            { "SHELL", shell.native() }, { "A", "1" }, { "EARLY", "yes" }, { "PATH", fallbackPath } }));
}
