// Documents on disk: atomic pretty writes, the three outcomes of a tolerant read, refusing what is not a
// plain file, removing a killed save's leftovers, setting unreadable files aside.
#include "Support/DocumentFile.h"

#include "TestSupport.h"

#include "Support/FileDescriptor.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/stat.h>

using namespace zembrio;
using zembrio::testing::contentsOf;
using zembrio::testing::LogCapture;
using zembrio::testing::modeOf;
using zembrio::testing::TemporaryFolder;
using zembrio::testing::writeText;

// The tests write, read, clean up and set aside real files in a TemporaryFolder, then look at
// contents, permission bits and the exact set of names left behind. Comparing whole name sets
// catches both a leftover temporary file and a file removed by mistake. Error sentences are
// compared word for word, including the system's own reason at their end.
TEST(DocumentFile, WriteIsPrettySortedPrivateAndLeavesNoTemporaryFile)
{
    TemporaryFolder temporary;
    auto folder = temporary.path() / "new" / "Zembrio";
    auto file = folder / "doc.json";
    // Keys are given out of order at both levels, zeta before alpha and b before a, so the
    // expected text proves that nested objects are sorted too.
    Json value = { { "zeta", 1 }, { "alpha", { { "b", true }, { "a", "x" } } } };

    ASSERT_TRUE(writeDocument(file, value));
    EXPECT_EQ(
        contentsOf(file), "{\n  \"alpha\": {\n    \"a\": \"x\",\n    \"b\": true\n  },\n  \"zeta\": 1\n}");
    EXPECT_EQ(modeOf(file), 0600u);
    // Neither parent folder existed, so both were made by the write and both have to be private.
    EXPECT_EQ(modeOf(temporary.path() / "new"), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(temporary.names(folder), std::set<std::string> { "doc.json" });

    // The style changes only the whitespace: keys stay sorted, and the longer pretty text is
    // replaced whole, with no tail left over.
    ASSERT_TRUE(writeDocument(file, value, { DocumentStyle::Compact }));
    EXPECT_EQ(contentsOf(file), R"({"alpha":{"a":"x","b":true},"zeta":1})");
}

TEST(DocumentFile, WriteReplacesAnExistingFileAndMakesItPrivate)
{
    TemporaryFolder temporary;
    auto file = temporary.path() / "doc.json";
    writeText(file, "old");
    ::chmod(file.c_str(), 0644);

    ASSERT_TRUE(writeDocument(file, Json::array({ 1, 2 })));
    EXPECT_EQ(contentsOf(file), "[\n  1,\n  2\n]");
    // The old file's 0644 must not carry over to its replacement.
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(temporary.names(temporary.path()), std::set<std::string> { "doc.json" });
}

TEST(DocumentFile, FailedWriteSaysWhyAndCleansUp)
{
    TemporaryFolder temporary;
    // A folder in the file's place: the rename fails after the temporary file was written.
    std::filesystem::create_directory(temporary.path() / "doc.json");
    // An empty folder is enough to make the rename fail, because a plain file cannot replace a
    // directory.
    auto saved = writeDocument(temporary.path() / "doc.json", Json::object());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Couldn't save “doc.json”: Is a directory.");
    // The one name left is the folder itself, which shows that the temporary file was removed on
    // the failure path.
    EXPECT_EQ(temporary.names(temporary.path()), std::set<std::string> { "doc.json" });
    // For a caller whose own sentence names what could not be saved: the reason alone.
    auto reason = writeFileAtomically(temporary.path() / "doc.json", "{}", WriteFailure::ReasonOnly);
    ASSERT_FALSE(reason);
    EXPECT_EQ(reason.error(), "Is a directory.");

    // A file in the folder's place.
    writeText(temporary.path() / "plain", "x");
    // Fails earlier than the case above, while the parent folder is being prepared, so the
    // sentence is about the folder "plain" and not about "doc.json".
    auto blocked = writeDocument(temporary.path() / "plain" / "doc.json", Json::object());
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "Couldn't create the folder “plain”: a file with that name is in its place.");
}

TEST(DocumentFile, ReadTellsMissingUnreadableAndLoadedApart)
{
    TemporaryFolder temporary;
    writeText(temporary.path() / "valid.json", R"({"a": [1, "two"]})");
    writeText(temporary.path() / "scalar.json", "42");
    writeText(temporary.path() / "garbage.json", "not json at all");
    writeText(temporary.path() / "truncated.json", R"({"a": [1, )");
    writeText(temporary.path() / "empty.json", "");
    std::filesystem::create_directory(temporary.path() / "folder.json");

    struct Case {
        std::string name;
        DocumentState state;
        Json value;
    };
    // Missing covers a path that cannot exist as well as an absent file: "valid.json/doc.json"
    // goes through a plain file and still counts as Missing. An empty file is there but holds no
    // JSON, so it is Unreadable, and so is a folder. Whatever is not Loaded comes with a null
    // value. A bare 42 loads, so callers that need an object have to check the type themselves.
    const Case cases[] = {
        { "valid.json", DocumentState::Loaded, { { "a", { 1, "two" } } } },
        { "scalar.json", DocumentState::Loaded, 42 },
        { "missing.json", DocumentState::Missing, nullptr },
        { "no-folder/doc.json", DocumentState::Missing, nullptr },
        { "valid.json/doc.json", DocumentState::Missing, nullptr },
        { "garbage.json", DocumentState::Unreadable, nullptr },
        { "truncated.json", DocumentState::Unreadable, nullptr },
        { "empty.json", DocumentState::Unreadable, nullptr },
        { "folder.json", DocumentState::Unreadable, nullptr },
    };
    for (const auto& c : cases) {
        auto read = readDocument(temporary.path() / c.name);
        EXPECT_EQ(read.state, c.state) << c.name;
        EXPECT_EQ(read.value, c.value) << c.name;
    }
}

TEST(DocumentFile, ReadRefusesWhatIsNotAPlainFileWithoutWaitingForAWriter)
{
    TemporaryFolder temporary;
    auto pipe = temporary.path() / "pipe.json";
    // Opening a pipe for reading normally blocks until somebody opens it for writing, and nobody
    // does here.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    writeText(temporary.path() / "target.json", "{}");
    std::filesystem::create_symlink("pipe.json", temporary.path() / "link-to-pipe.json");
    std::filesystem::create_symlink("target.json", temporary.path() / "link.json");

    struct Case {
        const char* name;
        DocumentState state;
    };
    // What a link points to decides, not the link itself: the link to the pipe is refused and the
    // link to a plain file loads.
    const Case cases[] = {
        { "pipe.json", DocumentState::Unreadable },
        { "link-to-pipe.json", DocumentState::Unreadable },
        { "link.json", DocumentState::Loaded },
    };
    for (const auto& c : cases) {
        // The read runs on its own thread so that a blocked open can be noticed here and does not
        // hang the whole test run.
        auto read = std::async(std::launch::async, [&] { return readDocument(temporary.path() / c.name); });
        // Only a guard: a reader that waits for a writer never returns on its own.
        bool returned = read.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        // Opening the write end wakes a reader stuck in open, so the get() below can finish.
        // O_NONBLOCK makes this open fail at once if no reader is there, where a plain one would
        // wait in turn.
        if (!returned)
            FileDescriptor(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        EXPECT_TRUE(returned) << c.name << " waited for a writer";
        EXPECT_EQ(read.get().state, c.state) << c.name;
    }
}

TEST(DocumentFile, StaleTemporariesOfTheDocumentAreRemovedAndNothingElse)
{
    TemporaryFolder temporary;
    auto document = temporary.path() / "widget-settings.json";
    auto in = [&](const char* name) { return temporary.path() / name; };
    writeText(document, "{}");
    // A leftover's name is a dot, the document's name, ".tmp-" and six letters or digits. This
    // file and the next fit and are plain files, so they are the only two expected to go.
    writeText(in(".widget-settings.json.tmp-Ab3XyZ"), "{\"half\": ");
    writeText(in(".widget-settings.json.tmp-000000"), "");
    // The folder and the link below have fitting names, "Folder" and "Link00" being six characters
    // long, and are kept because they are not plain files.
    std::filesystem::create_directory(in(".widget-settings.json.tmp-Folder"));
    std::filesystem::create_symlink("widget-settings.json", in(".widget-settings.json.tmp-Link00"));
    // Each name misses the pattern in one way: five characters, seven characters, a dot among the
    // six, no leading dot, another document's name, and a file set aside as unreadable.
    for (const char* kept : { ".widget-settings.json.tmp-short", ".widget-settings.json.tmp-toolong",
             ".widget-settings.json.tmp-Ab.XyZ", "widget-settings.json.tmp-Ab3XyZ",
             ".hidden-elements.json.tmp-Ab3XyZ", ".widget-settings.json.unreadable-20261221T213000Z" })
        writeText(in(kept), "x");

    removeStaleTemporaries(document);
    EXPECT_EQ(temporary.names(temporary.path()),
        (std::set<std::string> { "widget-settings.json", ".widget-settings.json.tmp-Folder",
            ".widget-settings.json.tmp-Link00", ".widget-settings.json.tmp-short",
            ".widget-settings.json.tmp-toolong", ".widget-settings.json.tmp-Ab.XyZ",
            "widget-settings.json.tmp-Ab3XyZ", ".hidden-elements.json.tmp-Ab3XyZ",
            ".widget-settings.json.unreadable-20261221T213000Z" }));
    EXPECT_EQ(contentsOf(document), "{}");

    // A missing folder is nothing to clean.
    removeStaleTemporaries(temporary.path() / "missing" / "widget-settings.json");
}

TEST(DocumentFile, AsideNameCarriesTheUTCTime)
{
    // 2026-12-21 21:30:00 UTC.
    auto time = std::chrono::system_clock::from_time_t(1797888600);
    // The aside file stays in the document's own folder, and its time goes down to the second
    // without colons.
    EXPECT_EQ(unreadableAsidePath("/c/defaults.json", time), "/c/defaults.json.unreadable-20261221T213000Z");
}

TEST(DocumentFile, SetAsideKeepsEveryUnreadableFileAndLogsOnce)
{
    TemporaryFolder temporary;
    auto file = temporary.path() / "defaults.json";
    // Has to exist before the first call, or that call's line would be missing from the count
    // below.
    LogCapture log;

    writeText(file, "first");
    auto first = setAsideUnreadable(file);
    ASSERT_TRUE(first);
    writeText(file, "second");
    auto second = setAsideUnreadable(file);
    ASSERT_TRUE(second);

    EXPECT_FALSE(std::filesystem::exists(file));
    // Both calls usually fall within the same second, where the time alone would give the same
    // name twice and the second file would replace the first.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(contentsOf(*first), "first");
    EXPECT_EQ(contentsOf(*second), "second");
    EXPECT_TRUE(first->filename().string().starts_with("defaults.json.unreadable-")) << *first;
    // One line for each of the two files. The failing call further down comes after this count and
    // is not part of it.
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_NE(log.lines()[0].find(first->filename().string()), std::string::npos) << log.lines()[0];

    auto missing = setAsideUnreadable(temporary.path() / "nothing.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
        "Couldn't move the unreadable file “nothing.json” aside: No such file or directory.");
}
