// TextCaptureHistory: pruning by age and count, the list operations, word counts and the strict document.
#include "System/TextCaptureHistory.h"

#include "Support/Text.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace zembrio;

namespace {

// Checks the history against a fixed time instead of the clock, so that ages come out exact. The
// helpers build lists with the newest entry first, and ids() turns a history back into a list that
// shows both what is left and in what order. Pruning, editing and word counts work in memory; the
// last two tests cover the document, one by parsing JSON and one by writing a real file and
// reading it back.
constexpr double now = 2'000'000'000;

TextCaptureEntry entry(std::string id, double date, bool pinned = false)
{
    return { std::move(id), "text", date, std::nullopt, pinned };
}

// n entries named prefix0, prefix1, ..., newest first.
std::vector<TextCaptureEntry> entries(int count, const std::string& prefix, bool pinned)
{
    std::vector<TextCaptureEntry> list;
    // Each entry is 1 older than the one before, and both groups of a case start at `now`, so p0
    // and u0 have the same date.
    for (int index = 0; index < count; ++index)
        list.push_back(entry(prefix + std::to_string(index), now - index, pinned));
    return list;
}

std::vector<std::string> ids(const TextCaptureHistory& history)
{
    std::vector<std::string> list;
    for (const auto& entry : history.entries)
        list.push_back(entry.id);
    return list;
}

// The folder is only named here, not created, so a test can start with no file in place; removing
// a path that does not exist is no error.
struct TemporaryFolder {
    std::filesystem::path path { std::filesystem::temp_directory_path()
        / ("zembrio-history-" + std::to_string(::getpid()) + "-" + randomUUID()) };
    ~TemporaryFolder() { std::filesystem::remove_all(path); }
};

} // namespace

TEST(TextCaptureHistory, PrunesByAgeAndCount)
{
    struct Case {
        const char* name;
        int pinned;
        int unpinned;
        std::size_t left;
        int pinnedLeft;
    };
    // Pinned entries come first (newest), unpinned ones after them.
    const Case cases[] = {
        { "301 unpinned", 0, 301, 300, 0 },
        { "299 pinned and 5 unpinned", 299, 5, 300, 299 },
        { "301 pinned and 2 unpinned", 301, 2, 301, 301 },
        { "under the limit", 3, 4, 7, 3 },
    };
    // With 299 pinned and 5 unpinned, 304 entries shrink to 300 by dropping four unpinned ones.
    // With 301 pinned the list stays over the limit: both unpinned entries go, and no pinned one
    // does.
    for (const auto& c : cases) {
        TextCaptureHistory history;
        history.entries = entries(c.pinned, "p", true);
        for (auto& unpinned : entries(c.unpinned, "u", false))
            history.entries.push_back(std::move(unpinned));
        history.prune(now);
        EXPECT_EQ(history.entries.size(), c.left) << c.name;
        auto pinned = std::count_if(
            history.entries.begin(), history.entries.end(), [](const auto& entry) { return entry.pinned; });
        EXPECT_EQ(pinned, c.pinnedLeft) << c.name;
        // What goes is the oldest: the unpinned entries left are the first ones.
        if (c.unpinned && history.entries.size() > static_cast<std::size_t>(c.pinnedLeft)) {
            // Pinned entries lead the list, so index pinnedLeft is the first unpinned one, 299 in
            // the second case.
            EXPECT_EQ(history.entries[c.pinnedLeft].id, "u0") << c.name;
        }
    }
}

TEST(TextCaptureHistory, PrunesByAgeAtTheEdge)
{
    TextCaptureHistory history;
    // Exactly the maximum age is still kept and 0.001 more is not. Doubles near 2,000,000,000 lie
    // about 0.0000002 apart, so the difference survives the subtraction. A pin outweighs even ten
    // times the age.
    history.entries = { entry("edge", now - TextCaptureHistory::maximumAge),
        entry("older", now - TextCaptureHistory::maximumAge - 0.001),
        entry("pinned", now - 10 * TextCaptureHistory::maximumAge, true) };
    history.prune(now);
    EXPECT_EQ(ids(history), (std::vector<std::string> { "edge", "pinned" }));
}

TEST(TextCaptureHistory, ChangesEntriesById)
{
    TextCaptureHistory history;
    history.entries = { entry("a", 3), entry("b", 2, true), entry("c", 1) };
    TextCaptureHistory unchanged = history;
    history.togglePin("none");
    history.remove("none");
    EXPECT_EQ(history, unchanged);

    history.add(entry("d", 4));
    EXPECT_EQ(ids(history), (std::vector<std::string> { "d", "a", "b", "c" }));
    history.togglePin("a");
    // The new entry went to the front, so "a" is now at index 1.
    EXPECT_TRUE(history.entries[1].pinned);
    history.togglePin("a");
    EXPECT_FALSE(history.entries[1].pinned);
    history.togglePin("c");
    // By now b and c are pinned, so d and a go.
    history.clearUnpinned();
    EXPECT_EQ(ids(history), (std::vector<std::string> { "b", "c" }));
    history.remove("b");
    EXPECT_EQ(ids(history), (std::vector<std::string> { "c" }));
}

TEST(TextCaptureHistory, CountsWords)
{
    struct Case {
        const char* text;
        std::size_t words;
    };
    // A run of white space counts as one break, and at the ends of the text it adds no word. The
    // no-break space and the em space separate words too, while the accented letter in the last
    // case does not split its word.
    const Case cases[] = {
        { "hello  world\nagain", 3 },
        { "", 0 },
        { "   ", 0 },
        { "Hello world", 2 },
        { "\tone\u00A0two\u2003three\r\n", 3 },
        { "caf\u00E9", 1 },
    };
    for (const auto& c : cases) {
        TextCaptureEntry captured { "id", c.text, 0, std::nullopt, false };
        EXPECT_EQ(captured.words(), c.words) << c.text;
    }
}

TEST(TextCaptureHistory, ReadsDocumentsStrictly)
{
    struct Case {
        const char* name;
        const char* document;
        std::size_t entries;
    };
    // One bad entry refuses the document as a whole: the second case has a valid entry A, yet the
    // count is 0 and not 1. `app` may be absent, `pinned` may not, and an `app` that is present
    // must be text.
    const Case cases[] = {
        { "one entry without app",
            R"({"entries":[{"id":"A","text":"x","date":1.5,"app":"Files","pinned":false},)"
            R"({"id":"B","text":"y","date":2,"pinned":true}]})",
            2 },
        { "one entry without pinned",
            R"({"entries":[{"id":"A","text":"x","date":1,"pinned":false},{"id":"B","text":"y","date":2}]})",
            0 },
        { "a date as text", R"({"entries":[{"id":"A","text":"x","date":"1","pinned":false}]})", 0 },
        { "an app that is no text", R"({"entries":[{"id":"A","text":"x","date":1,"app":3,"pinned":false}]})",
            0 },
        { "no entries key", R"({"list":[]})", 0 },
        { "entries not a list", R"({"entries":{}})", 0 },
        { "an entry that is no object", R"({"entries":[1]})", 0 },
        { "no document", "[]", 0 },
    };
    for (const auto& c : cases) {
        auto history = TextCaptureHistory::fromJson(Json::parse(c.document)).value_or(TextCaptureHistory {});
        EXPECT_EQ(history.entries.size(), c.entries) << c.name;
    }
}

TEST(TextCaptureHistory, SavesACompactPrivateDocument)
{
    TemporaryFolder folder;
    auto file = folder.path / TextCaptureHistory::documentName;
    // Neither the folder nor the file exists yet: loading gives an empty history, and save() below
    // has to create both.
    EXPECT_TRUE(TextCaptureHistory::load(file).entries.empty());

    TextCaptureHistory history;
    history.entries
        = { { randomUUID(), "Hello world", 1.25, "Files", true }, { "B", "x", 2, std::nullopt, false } };
    history.save(file);
    EXPECT_EQ(TextCaptureHistory::load(file), history);

    struct stat status { };
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    std::ifstream stream(file);
    std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // None of the saved texts holds a line break or a colon with a space, so a match could only
    // come from the layout of the JSON.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find(": "), std::string::npos);
}
