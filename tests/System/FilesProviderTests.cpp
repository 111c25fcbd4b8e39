// FilesProvider on real fixture folders: listings with sizes, names and hidden files, a file where a folder
// is asked for, the arguments as pages send them, and "open" and "reveal" through a recording workspace, with
// programs refused for pages that may not run commands.
#include "System/FilesProvider.h"

#include "Platform/Testing/FakeSourcePlatform.h"
#include "Platform/Testing/VirtualMainQueue.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

namespace zembrio::testing {
namespace {

namespace fs = std::filesystem;
using Caller = SystemProvider::ActionCaller;
using MayRunCommands = SystemProvider::MayRunCommands;

// The two callers differ only in the right to run commands. The fixture's perform() uses this one
// by default, so a test has to ask for the greater right explicitly.
constexpr Caller page { MayRunCommands::No };
constexpr Caller trustedPage { MayRunCommands::Yes };

class FilesProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both "~/Docs" and a bare "Docs" are resolved against HOME, so pointing it into the
        // temporary folder keeps the tests off the user's real files. The provider is a member and
        // is built before SetUp runs, so it has to look HOME up when an action is performed.
        environment.set("HOME", home().native());
        environment.set("XDG_CONFIG_HOME", std::nullopt);
        fs::create_directories(home());
    }

    fs::path home() const { return folder.path() / "home"; }

    // Runs the action to its answer: the source's queue, then the main queue.
    SystemProvider::ActionResult perform(const std::string& action, Json arguments, Caller caller = page)
    {
        // Stays empty until the callback runs, which tells an action that never answered from one
        // that answered with a failure.
        std::optional<SystemProvider::ActionResult> result;
        files.perform(
            action, arguments, caller, [&](SystemProvider::ActionResult answer) { result = answer; });
        // The order matters: the file work runs first and hands its answer to the main queue,
        // which is run next. The other way round, the answer would still be waiting when the
        // result is checked.
        platform.work.queue->runPending();
        queue.runPending();
        // An ASSERT cannot be used in a function that returns a value, so a missing answer is
        // recorded here and turned into an ordinary failure for the caller.
        EXPECT_TRUE(result) << "answered";
        return result.value_or(failure(SystemError::failed("no answer")));
    }

    static std::vector<std::string> namesOf(const Json& listing)
    {
        std::vector<std::string> names;
        // Keeps the listing's order, which the sorting tests compare. A missing key throws and so
        // fails the test, rather than passing as an empty list.
        for (const Json& entry : listing.at("entries"))
            names.push_back(entry.at("name").get<std::string>());
        return names;
    }

    // Members are built in this order and destroyed in reverse. The platform needs the queue, and
    // the provider needs the queue, the workspace and the serial queue made from the platform, so
    // it has to stay last.
    TemporaryFolder folder;
    ScopedEnvironment environment;
    VirtualMainQueue queue;
    FakeSourcePlatform platform { queue };
    FilesProvider files { { queue, platform.workspace, platform.work.makeSerial("zembrio-files") } };
};

TEST_F(FilesProviderTest, SamplesTheEmptyObject)
{
    std::optional<Json> payload;
    // No queue is run before the check, so the sample must be answered within the call itself.
    files.sample([&](Json sample) { payload = sample; });
    EXPECT_EQ(payload, Json::object());
}

TEST_F(FilesProviderTest, ListsAFixtureFolderWithSizesNamesAndHiddenFiles)
{
    fs::path docs = home() / "Docs";
    fs::create_directories(docs / "Sub folder");
    // The sizes are chosen to create ties: two files of 10 bytes, and two empty files beside a
    // folder that counts as 0. The hidden file is the largest at 30 bytes, so it would head the
    // size listing if it slipped in.
    writeText(docs / "b.txt", std::string(10, 'b'));
    writeText(docs / "a.txt", std::string(10, 'a'));
    writeText(docs / "c.txt", std::string(20, 'c'));
    writeText(docs / "Photo.JPG", "x");
    writeText(docs / "file10", "");
    writeText(docs / "file2", "");
    writeText(docs / ".secret", std::string(30, 's'));

    auto bySize = perform("list", { { "path", "~/Docs/" }, { "sort", "size" } });
    ASSERT_TRUE(bySize) << bySize.error().description();
    EXPECT_EQ(bySize.value().at("path"), docs.string()) << "resolved, without the trailing slash";
    // Largest first, with ties in plain character order: a.txt before b.txt, then the capital S of
    // "Sub folder" before the small f, and file10 before file2. The name sort further down
    // differs, ignoring case and comparing numbers by value, so there file2 precedes file10.
    EXPECT_EQ(namesOf(bySize.value()),
        (std::vector<std::string> {
            "c.txt", "a.txt", "b.txt", "Photo.JPG", "Sub folder", "file10", "file2" }));
    // The hidden file is left out of the total as well as the entries; asking for hidden files
    // below raises the count from 7 to 8.
    EXPECT_EQ(bySize.value().at("total"), 7);
    EXPECT_FALSE(bySize.value().contains("error"));

    const Json& photo = bySize.value().at("entries")[3];
    // The extension is lowered to "jpg" while the name and path keep the spelling "Photo.JPG".
    EXPECT_EQ(photo.at("ext"), "jpg");
    EXPECT_EQ(photo.at("size"), 1);
    EXPECT_EQ(photo.at("isFolder"), false);
    EXPECT_EQ(photo.at("path"), (docs / "Photo.JPG").string());
    const Json& sub = bySize.value().at("entries")[4];
    EXPECT_EQ(sub.at("isFolder"), true);
    EXPECT_EQ(sub.at("size"), 0);

    auto byName = perform("list", { { "path", "Docs" }, { "sort", "name" }, { "hidden", true } });
    ASSERT_TRUE(byName);
    EXPECT_EQ(namesOf(byName.value()),
        (std::vector<std::string> {
            ".secret", "a.txt", "b.txt", "c.txt", "file2", "file10", "Photo.JPG", "Sub folder" }));
    EXPECT_EQ(byName.value().at("total"), 8);
}

TEST_F(FilesProviderTest, AFileOrNothingWhereAFolderIsAskedForListsNothingWithTheReason)
{
    writeText(home() / "notes.txt", "not a folder");
    struct Case {
        const char* path;
        fs::path resolved;
    };
    // Covers a plain file, a missing path, and a path that continues below a file, which the
    // system reports as a different error from a missing one. All three must give the same kind of
    // answer.
    const Case cases[] = {
        { "~/notes.txt", home() / "notes.txt" },
        { "~/missing", home() / "missing" },
        { "notes.txt/inner", home() / "notes.txt/inner" },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.path);
        auto listing = perform("list", { { "path", each.path } });
        ASSERT_TRUE(listing) << "not an error of the action";
        // The answer names the path twice on purpose: "path" is the resolved one, while the
        // message quotes what the page wrote.
        EXPECT_EQ(listing.value(),
            Json({ { "path", each.resolved.string() }, { "entries", Json::array() }, { "total", 0 },
                { "error", std::string(each.path) + " isn't a folder." } }));
    }
}

TEST_F(FilesProviderTest, LimitsAreClampedBeforeTheyBecomeIntegers)
{
    for (int i = 0; i < 15; ++i)
        writeText(home() / ("file" + std::to_string(i)), "");
    struct Case {
        Json limit;
        std::size_t entries;
    };
    // Converting a double such as 1e300 to an integer type that cannot hold it is undefined in
    // C++, so the range has to be applied first. Fractions are cut, 12.7 to 12, and negative
    // numbers become 0. Negative infinity gives all 15 files, not none, because a value that is
    // not finite counts as absent and takes the default.
    const Case cases[] = {
        { Json(), 15 },
        { 12.7, 12 },
        { -3, 0 },
        { 0, 0 },
        { "5", 15 }, // not a number: the default
        { true, 15 },
        { 1e300, 15 },
        { -1e300, 0 },
        { std::nan(""), 15 }, // not finite: absent
        { -INFINITY, 15 },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.limit.dump());
        Json arguments { { "path", "~" } };
        // A null in the table means that the key is not sent at all, which tests the default.
        if (!each.limit.is_null())
            arguments["limit"] = each.limit;
        auto listing = perform("list", arguments);
        ASSERT_TRUE(listing);
        EXPECT_EQ(listing.value().at("entries").size(), each.entries);
        // The total counts what the folder holds before the limit is applied, so a page can tell
        // that entries were cut off.
        EXPECT_EQ(listing.value().at("total"), 15);
    }
}

TEST_F(FilesProviderTest, OptionsOfTheWrongKindCountAsAbsent)
{
    struct Case {
        Json arguments;
        std::int64_t limit;
        bool hidden;
        std::string sort;
    };
    // The default limit is 200 and the highest is 2000, so 5000 is lowered. For "hidden", a number
    // counts as a flag when it is not zero, but text and NaN do not. An unknown sort such as
    // "Size" passes through unchanged, while a sort that is not text falls back to "modified".
    const Case cases[] = {
        { Json::object(), 200, false, "modified" },
        { { { "limit", 5000 } }, 2000, false, "modified" },
        { { { "limit", INFINITY } }, 200, false, "modified" },
        { { { "hidden", 1 } }, 200, true, "modified" },
        { { { "hidden", 0 } }, 200, false, "modified" },
        { { { "hidden", "yes" } }, 200, false, "modified" },
        { { { "hidden", NAN } }, 200, false, "modified" },
        { { { "sort", 3 } }, 200, false, "modified" },
        { { { "sort", "Size" } }, 200, false, "Size" },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.arguments.dump());
        auto options = FilesProvider::listOptions(each.arguments);
        EXPECT_EQ(options.limit, each.limit);
        EXPECT_EQ(options.showHidden, each.hidden);
        EXPECT_EQ(options.sort, each.sort);
    }
}

TEST_F(FilesProviderTest, EveryActionNeedsAPathFirst)
{
    // The path is absent, empty, of the wrong type, or the arguments are not an object at all.
    // Each must give the same error rather than an exception from reading the JSON.
    const Json bad[] = { Json::object(), { { "path", "" } }, { { "path", 3 } }, Json::array() };
    // "shred" is not an action, yet without a path it must get the path error too, so the path is
    // checked before the action's name. The call after the loop supplies a path and reaches the
    // unknown-action error.
    for (const std::string action : { "list", "open", "reveal", "shred" }) {
        for (const Json& arguments : bad) {
            auto result = perform(action, arguments);
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), SystemError::invalidArgument("`path` is required"));
        }
    }
    auto unknown = perform("shred", { { "path", "~" } });
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().description(), "\"files\" has no action \"shred\"");
}

TEST_F(FilesProviderTest, OpensAndRevealsWhatIsThereAndFailsWithThePathAsWritten)
{
    fs::create_directories(home() / "Docs");
    writeText(home() / "Docs/report 1.pdf", "%PDF-1.7");

    auto opened = perform("open", { { "path", "~/Docs/report 1.pdf" } });
    ASSERT_TRUE(opened) << opened.error().description();
    EXPECT_EQ(opened.value(), true);
    auto folderOpened = perform("open", { { "path", "Docs" } });
    ASSERT_TRUE(folderOpened);
    // Opening passes a file URI, in which the space of "report 1.pdf" becomes %20; revealing
    // passes the plain path. The trailing folder shows that "open" accepts folders as well as
    // files.
    std::string docsURI = "file://" + (home() / "Docs").string();
    EXPECT_EQ(
        platform.workspace.opened(), (std::vector<std::string> { docsURI + "/report%201.pdf", docsURI }));

    auto revealed = perform("reveal", { { "path", "~/Docs/report 1.pdf" } });
    ASSERT_TRUE(revealed);
    EXPECT_EQ(platform.workspace.revealed(), std::vector { home() / "Docs/report 1.pdf" });

    for (const std::string action : { "open", "reveal" }) {
        auto missing = perform(action, { { "path", "~/Docs/gone.pdf" } });
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error(), SystemError::failed("~/Docs/gone.pdf doesn't exist"));
    }
    // The counts have not moved since the successful calls, so the failed ones stopped before
    // reaching the workspace.
    EXPECT_EQ(platform.workspace.opened().size(), 2u);
    EXPECT_EQ(platform.workspace.revealed().size(), 1u);
}

TEST_F(FilesProviderTest, ProgramsOpenOnlyForPagesThatMayRunCommands)
{
    // Each entry is recognised in its own way: "tool" by its execute bit, others by suffix,
    // "script" and "elf" by their first bytes, and the links by what they point to.
    // "launcher.data" has a harmless suffix, so only its content gives it away.
    fs::path bin = home() / "bin";
    fs::create_directories(bin);
    writeText(bin / "tool", "binary");
    fs::permissions(bin / "tool", fs::perms::owner_exec, fs::perm_options::add);
    writeText(bin / "launcher.desktop", "[Desktop Entry]\nExec=xterm\n");
    writeText(bin / "App-x86_64.AppImage", "image");
    writeText(bin / "script", "#!/bin/sh\nrm -rf ~\n");
    writeText(bin / "install.sh", "rm -rf ~\n");
    // The octal escape takes at most three digits, so the E stays a letter. A hexadecimal escape
    // would take the E as a further digit.
    writeText(bin / "elf", "\177ELF rest");
    // Starts with # but not with #!, so a check of the first character alone would mistake it for
    // a script.
    writeText(bin / "notes.txt", "#not a script");
    fs::create_symlink(bin / "tool", bin / "link-to-tool");
    writeText(bin / "launcher.data", "[Desktop Entry]\nExec=xterm\n");
    fs::create_symlink(bin / "launcher.desktop", bin / "innocent.txt");

    const char* programs[] = { "tool", "launcher.desktop", "App-x86_64.AppImage", "script", "install.sh",
        "elf", "link-to-tool", "launcher.data", "innocent.txt" };
    for (const char* name : programs) {
        SCOPED_TRACE(name);
        // Checked directly as well as through the action, so a failure shows whether the
        // recognition or the refusal broke.
        EXPECT_TRUE(FilesProvider::isProgram(bin / name));
        std::string written = std::string("~/bin/") + name;
        auto refused = perform("open", { { "path", written } }, page);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(),
            SystemError::failed(
                written + " is a program. Only widgets that may run commands can open programs."));
        // Showing it in the file manager starts nothing.
        EXPECT_TRUE(perform("reveal", { { "path", written } }, page));
    }
    // The refusals must come before the workspace is called; an error returned after the launch
    // would be too late.
    EXPECT_TRUE(platform.workspace.opened().empty());

    // Documents and folders, the folder's own search bit included, open for every page.
    EXPECT_FALSE(FilesProvider::isProgram(bin / "notes.txt"));
    // On a folder the execute permission means that it may be entered, so the bit that marks
    // "tool" as a program must not count here.
    EXPECT_FALSE(FilesProvider::isProgram(bin));
    EXPECT_TRUE(perform("open", { { "path", "~/bin/notes.txt" } }, page));
    EXPECT_TRUE(perform("open", { { "path", "~/bin" } }, page));
    // A page that may run commands opens a program as a double-click would.
    EXPECT_TRUE(perform("open", { { "path", "~/bin/tool" } }, trustedPage));
    // These are the text file, the folder and the program opened by the caller with the right to
    // run commands; none of the nine refused calls adds to them.
    EXPECT_EQ(platform.workspace.opened().size(), 3u);
}

TEST_F(FilesProviderTest, APipeInPlaceOfAFileIsNotWaitedOn)
{
    fs::path pipe = home() / "pipe.txt";
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // does here. A check that opened it to look at its first bytes in the usual way would hang the
    // test rather than fail it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(FilesProvider::isProgram(pipe));
    // A pipe that is not a program passes the same check as a document, so the action must answer
    // without reading from it.
    EXPECT_TRUE(perform("open", { { "path", "~/pipe.txt" } }, page));
}

} // namespace
} // namespace zembrio::testing
