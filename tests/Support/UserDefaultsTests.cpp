// User defaults: the Bool reading rule, stored versus registered values, saving, reloading and setting an
// unreadable document aside.
#include "Support/UserDefaults.h"

#include "Support/DocumentFile.h"
#include "TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

using namespace zembrio;
using zembrio::testing::contentsOf;
using zembrio::testing::LogCapture;
using zembrio::testing::modeOf;
using zembrio::testing::TemporaryFolder;
using zembrio::testing::writeText;

// Each test works on a defaults document in its own temporary folder, declared first so that it is
// removed after the defaults object has gone. Values are set through UserDefaults and then read
// back through it, or straight from the file to show what was really saved. Reads prefer a stored
// value and fall back to a registered one, which is kept in memory. Two instances on one file
// stand for two programs sharing the document.
TEST(UserDefaults, BoolConversion)
{
    // Numbers are true when they are not zero. For text, leading white space is skipped and the
    // first character decides: Y or T in either case, or a digit from 1 to 9, gives true. So "9
    // lives" is true and "007" is false, and the text "-1" is false although the number -1 is
    // true. Null, arrays and objects are false.
    struct Case {
        Json value;
        bool expected;
    };
    const Case cases[] = {
        { true, true },
        { false, false },
        { 1, true },
        { -1, true },
        { 0, false },
        { 0.0, false },
        { 0.25, true },
        { 18446744073709551615ULL, true },
        { "Y", true },
        { "yes", true },
        { "t", true },
        { "True", true },
        { "  yes", true },
        { "\n\tT", true },
        { "1", true },
        { "9 lives", true },
        { "0", false },
        { "007", false },
        { "-1", false },
        { "no", false },
        { "N", false },
        { "false", false },
        { "x", false },
        { "", false },
        { "   ", false },
        { nullptr, false },
        { Json::array({ true }), false },
        { Json::object({ { "a", 1 } }), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(UserDefaults::boolFromJson(c.value), c.expected) << c.value.dump();
}

TEST(UserDefaults, AbsentStoredAndRegisteredDiffer)
{
    TemporaryFolder temporary;
    UserDefaults defaults(temporary.path() / "defaults.json");
    defaults.registerDefaults({ { "automatic", true }, { "interval", 86400 }, { "stored", "registered" } });
    // "stored" now has both a registered and a stored value. The stored one is false, which shows
    // that a false value still hides the registered one.
    ASSERT_TRUE(defaults.set("stored", false));

    struct Case {
        std::string key;
        bool has;
        std::optional<Json> object;
        bool boolValue;
    };
    // `has` answers for stored values alone, while `object` also finds registered ones. The number
    // 86400 reads as true because it is not zero.
    const Case cases[] = {
        { "absent", false, std::nullopt, false },
        { "automatic", false, true, true },
        { "interval", false, 86400, true },
        { "stored", true, false, false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(defaults.has(c.key), c.has) << c.key;
        EXPECT_EQ(defaults.object(c.key), c.object) << c.key;
        EXPECT_EQ(defaults.boolValue(c.key), c.boolValue) << c.key;
    }

    // Removing the stored value uncovers the registered one again.
    ASSERT_TRUE(defaults.remove("stored"));
    EXPECT_FALSE(defaults.has("stored"));
    EXPECT_EQ(defaults.stringValue("stored"), "registered");
    // Registered defaults stay in memory.
    EXPECT_EQ(readDocument(defaults.file()).value, Json::object());
}

TEST(UserDefaults, TypedReadsTakeOnlyTheirType)
{
    TemporaryFolder temporary;
    UserDefaults defaults(temporary.path() / "defaults.json");
    ASSERT_TRUE(defaults.set("text", "3"));
    ASSERT_TRUE(defaults.set("number", 2.75));
    ASSERT_TRUE(defaults.set("flag", true));
    // Far beyond the range of a 64-bit integer, so integerValue has to give nothing rather than
    // convert it.
    ASSERT_TRUE(defaults.set("huge", 1e300));

    EXPECT_EQ(defaults.stringValue("text"), "3");
    EXPECT_EQ(defaults.stringValue("number"), std::nullopt);
    EXPECT_EQ(defaults.doubleValue("number"), 2.75);
    EXPECT_EQ(defaults.doubleValue("text"), std::nullopt);
    // A Bool is not taken for a number, although boolFromJson does accept numbers as Bools.
    EXPECT_EQ(defaults.doubleValue("flag"), std::nullopt);
    // The fraction is dropped, not rounded: 2.75 gives 2.
    EXPECT_EQ(defaults.integerValue("number"), 2);
    EXPECT_EQ(defaults.integerValue("huge"), std::nullopt);
    EXPECT_EQ(defaults.integerValue("absent"), std::nullopt);
}

TEST(UserDefaults, WritesSaveAtOnceAndReloadSeesAnotherWriter)
{
    TemporaryFolder temporary;
    // Neither folder exists yet, so the first write has to create them. Reading before that finds
    // no value.
    auto file = temporary.path() / "config" / "Zembrio" / "defaults.json";
    UserDefaults app(file);
    EXPECT_FALSE(app.has("theme"));
    ASSERT_TRUE(app.set("theme", "neon"));
    ASSERT_TRUE(app.set("interactionEnabled", true));
    // The exact text matters here: keys in sorted order whatever the order of writing, two spaces
    // of indent and no newline at the end.
    EXPECT_EQ(contentsOf(file), "{\n  \"interactionEnabled\": true,\n  \"theme\": \"neon\"\n}");

    UserDefaults server(file);
    EXPECT_EQ(server.stringValue("theme"), "neon");
    ASSERT_TRUE(server.set("mcpEnabled", false));
    ASSERT_TRUE(server.set("theme", "paper"));

    // Reads come from memory, so the other writer's "paper" stays unseen until reload.
    EXPECT_EQ(app.stringValue("theme"), "neon");
    app.reload();
    EXPECT_EQ(app.stringValue("theme"), "paper");

    // A write starts from the file as it is now, so the other writer's values survive.
    ASSERT_TRUE(server.set("late", 1));
    // `app` last read the file before "late" was written. Saving its own memory would drop that
    // key, so the new value has to be merged into the current file.
    ASSERT_TRUE(app.set("positionsLocked", true));
    EXPECT_EQ(readDocument(file).value,
        (Json { { "interactionEnabled", true }, { "late", 1 }, { "mcpEnabled", false },
            { "positionsLocked", true }, { "theme", "paper" } }));
}

TEST(UserDefaults, AnUnreadableDocumentIsSetAsideBeforeTheFirstWrite)
{
    // The last two are valid JSON, but their top level is not an object, so they count as
    // unreadable as well.
    const std::string contents[] = { "{ not json", "[1, 2]", "\"text\"" };
    for (const auto& original : contents) {
        SCOPED_TRACE(original);
        TemporaryFolder temporary;
        auto file = temporary.path() / "defaults.json";
        std::ofstream(file) << original;
        LogCapture log;

        UserDefaults defaults(file);
        EXPECT_FALSE(defaults.has("theme"));
        // Reading alone neither changes the file nor logs; the document is moved aside when
        // something is first written.
        EXPECT_EQ(contentsOf(file), original);
        EXPECT_TRUE(log.lines().empty());

        ASSERT_TRUE(defaults.set("theme", "neon"));
        // The second write finds a good document and must not set it aside: there are still two
        // files and one log line at the end.
        ASSERT_TRUE(defaults.set("notchEnabled", false));
        auto names = temporary.names(temporary.path());
        ASSERT_EQ(names.size(), 2u);
        // The set is sorted, and "defaults.json" comes before any longer name that begins with it,
        // so the second entry is the file set aside.
        auto aside = *std::next(names.begin());
        EXPECT_TRUE(aside.starts_with("defaults.json.unreadable-")) << aside;
        EXPECT_EQ(contentsOf(temporary.path() / aside), original);
        EXPECT_EQ(readDocument(file).value, (Json { { "notchEnabled", false }, { "theme", "neon" } }));
        EXPECT_EQ(log.lines().size(), 1u);
    }
}

TEST(UserDefaults, ConstructionRemovesWhatASaveKilledBeforeItsRenameLeftBehind)
{
    TemporaryFolder temporary;
    auto file = temporary.path() / "defaults.json";
    std::ofstream(file) << R"({"theme": "neon"})";
    // Half a document under a temporary name, as an interrupted save would leave it. The finished
    // file beside it must keep its value.
    std::ofstream(temporary.path() / ".defaults.json.tmp-Ab3XyZ") << R"({"theme": )";

    UserDefaults defaults(file);
    EXPECT_EQ(temporary.names(temporary.path()), (std::set<std::string> { "defaults.json" }));
    EXPECT_EQ(defaults.stringValue("theme"), "neon");
}
