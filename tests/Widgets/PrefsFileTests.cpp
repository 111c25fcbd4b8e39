// The preferences document: defaults, strict decoding that fails the whole document, the JSON form written
// back, and loading and saving real files.
#include "Widgets/PrefsFile.h"

#include "TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <sys/stat.h>

using namespace zembrio;
using zembrio::testing::TemporaryFolder;

namespace {

// Exercises the way between preferences values, their JSON form and the file on disk. The decoding
// tests parse JSON text, often one entry wrapped as copy "c", and expect either an equal value or
// an error for the whole document. The encoding tests compare the result with parsed JSON, and the
// file tests write into a temporary folder, then read, save and reread it. read() gives a state
// beside the value, load() the value alone, and save() an error when it can't write. The last test
// pins the zero point of referenceDateSeconds().
Json parsed(std::string_view text)
{
    auto json = parseJson(text);
    EXPECT_TRUE(json) << text;
    // Bad text records a failure and goes on with a null document. ASSERT_TRUE can't be used here,
    // since it returns without a value and this function has to return one.
    return json.value_or(nullptr);
}

// A document holding one copy "c" with the given JSON entry.
Json withCopy(std::string_view entry)
{
    // The entry is pasted in as it stands, so it need not be an object: "null" gives {"widgets":
    // {"c": null}}, which the strictness test relies on.
    return parsed(R"({"widgets": {"c": )" + std::string(entry) + "}}");
}

void writeText(const std::filesystem::path& path, std::string_view text)
{
    // The stream is a temporary, closed at the end of this statement, so the text is in the file
    // before the caller reads it back.
    std::ofstream(path) << text;
}

std::string readText(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    // A file that can't be opened yields an empty string, so a comparison with the expected text
    // fails without a separate check.
    text << file.rdbuf();
    return text.str();
}

} // namespace

TEST(WidgetPrefs, DefaultsAreThoseOfACopyWithNothingSaved)
{
    WidgetPrefs prefs;
    EXPECT_TRUE(prefs.enabled);
    EXPECT_EQ(prefs.screen, ScreenChoice::main());
    EXPECT_TRUE(prefs.offsets.empty());
    EXPECT_FALSE(prefs.menuBar || prefs.lockScreen || prefs.onTop || prefs.onTopClickThrough || prefs.notch);
    // These are optionals, so the check is that none holds a value. A scale of 0 or a keptInList
    // of false would count as present and fail it.
    EXPECT_FALSE(prefs.scale || prefs.lastUsed || prefs.keptInList || prefs.size || prefs.notchFrame);
}

TEST(PrefsFile, DecodesPresentKeysAndKeepsDefaultsForAbsentOrNullOnes)
{
    auto display = [](std::string key) {
        WidgetPrefs prefs;
        prefs.screen = ScreenChoice::display(std::move(key));
        return prefs;
    };
    WidgetPrefs placed;
    placed.offsets = { { "D1", { 40, -1.5 } } };
    // The entry below writes -0.0 where this has 0; the two compare equal as doubles. 1e300 shows
    // that a huge but finite offset is kept as it is.
    placed.lockOffsets = { { "D2", { 0, 1e300 } } };
    // A null inside settings is a value and has to survive, unlike a null for a known key such as
    // scale, which reads as absent.
    placed.settings = { { "city", "Paris" }, { "n", 3 }, { "none", nullptr },
        { "list", JSONValue::Array { 1, JSONValue::Object { { "a", true } } } } };
    WidgetPrefs flags;
    flags.enabled = false;
    flags.copyOf = "clock";
    flags.scale = 1.25;
    flags.size = WidgetSize { 320, 180 };
    flags.notchFrame = WidgetFrame { 1, 2, 3, 4 };
    flags.lastUsed = 788000000.123456;
    // A stored false must come back as a present false, not as the empty optional that a missing
    // or null key leaves.
    flags.keptInList = false;
    flags.colors = { { "accent", "#ff0000" } };

    struct Case {
        const char* entry;
        WidgetPrefs expected;
    };
    // Unknown names beside a known one are ignored: {"display": {"_0": "KEY", "_1": 5}, "other":
    // 1} still reads as the display KEY. Comparing whole WidgetPrefs values also catches a field
    // that an entry should not have touched.
    const Case cases[] = {
        { "{}", WidgetPrefs() },
        { R"({"enabled": null, "screen": null, "offsets": null, "scale": null, "keptInList": null})",
            WidgetPrefs() },
        { R"({"screen": {"display": {"_0": "KEY"}}})", display("KEY") },
        { R"({"screen": {"display": {"_0": "KEY", "_1": 5}, "other": 1}})", display("KEY") },
        { R"({"screen": {"main": {"extra": 1}}})", WidgetPrefs() },
        { R"({"offsets": {"D1": {"x": 40, "y": -1.5}}, "lockOffsets": {"D2": {"x": -0.0, "y": 1e300}},
              "settings": {"city": "Paris", "n": 3.0, "none": null, "list": [1, {"a": true}]}})",
            placed },
        { R"({"enabled": false, "copyOf": "clock", "scale": 1.25, "size": {"width": 320, "height": 180},
              "notchFrame": {"x": 1, "y": 2, "width": 3, "height": 4}, "lastUsed": 788000000.123456,
              "keptInList": false, "colors": {"accent": "#ff0000"}, "unknown": [1, 2]})",
            flags },
    };
    for (const auto& c : cases) {
        auto file = PrefsFile::decode(withCopy(c.entry));
        // Stops the test here on a failed decode, because the lines below dereference the result.
        ASSERT_TRUE(file) << c.entry << ": " << file.error();
        ASSERT_EQ(file->widgets.size(), 1u);
        EXPECT_EQ(file->widgets.at("c"), c.expected) << c.entry;
    }

    auto all = PrefsFile::decode(withCopy(R"({"screen": {"all": {}}})"));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->widgets.at("c").screen.kind(), ScreenChoice::Kind::All);
    // Only a display choice carries a key, so the other kinds are expected to give a null pointer,
    // not an empty string.
    EXPECT_EQ(all->widgets.at("c").screen.displayKey(), nullptr);
}

TEST(PrefsFile, DocumentKeysAreOptionalAndNullKeepsTheirDefaults)
{
    struct Case {
        const char* text;
        PrefsFile expected;
    };
    PrefsFile arranged;
    arranged.allHidden = true;
    arranged.stackActive = { { "s1", "clock~2" } };
    arranged.lastArrange = std::map<std::string, WidgetPrefs> { { "clock", WidgetPrefs() } };
    // An empty map is present and differs from none: {} for lastArrangeResult must give this,
    // while null in the case above it leaves the optional empty.
    arranged.lastArrangeResult = std::map<std::string, WidgetPrefs> {};
    const Case cases[] = {
        { "{}", PrefsFile() },
        { R"({"widgets": null, "allHidden": null, "stackActive": null, "lastArrange": null,
              "lastArrangeResult": null, "version": 3})",
            PrefsFile() },
        { R"({"allHidden": true, "stackActive": {"s1": "clock~2"}, "lastArrange": {"clock": {}},
              "lastArrangeResult": {}})",
            arranged },
    };
    for (const auto& c : cases) {
        auto file = PrefsFile::decode(parsed(c.text));
        ASSERT_TRUE(file) << c.text << ": " << file.error();
        EXPECT_EQ(*file, c.expected) << c.text;
    }
}

TEST(PrefsFile, AValueOfTheWrongTypeAnywhereFailsTheWholeDocument)
{
    // Types are not converted: 1 is no boolean, "1" no number and true no scale. A point needs
    // both of its numbers, and a size or frame needs each of its sides. A screen has to name one
    // known choice with an object as its value, so {} fails for naming none, {"all": {}, "main":
    // {}} for naming two, and {"main": null} for its value. The copy itself can't be null either,
    // though most of its keys can.
    const char* const entries[] = {
        R"({"enabled": "yes"})",
        R"({"enabled": 1})",
        R"({"screen": "main"})",
        R"({"screen": {}})",
        R"({"screen": {"other": {}}})",
        R"({"screen": {"all": {}, "main": {}}})",
        R"({"screen": {"main": null}})",
        R"({"screen": {"all": true}})",
        R"({"screen": {"display": "KEY"}})",
        R"({"screen": {"display": {}}})",
        R"({"screen": {"display": {"_0": null}}})",
        R"({"screen": {"display": {"_0": 7}}})",
        R"({"offsets": {"D": {"x": 1}}})",
        R"({"offsets": {"D": {"x": 1, "y": null}}})",
        R"({"offsets": {"D": {"x": "1", "y": 2}}})",
        R"({"offsets": {"D": [1, 2]}})",
        R"({"topOffsets": []})",
        R"({"settings": []})",
        R"({"colors": {"accent": 1}})",
        R"({"scale": true})",
        R"({"scaleY": "2"})",
        R"({"size": {"width": 1}})",
        R"({"notchFrame": {"x": 1, "y": 2, "width": 3}})",
        R"({"lastUsed": "2024-01-01"})",
        R"({"copyOf": 5})",
        R"({"keptInList": "true"})",
        "null",
        "[]",
    };
    for (const char* entry : entries) {
        EXPECT_FALSE(PrefsFile::decode(withCopy(entry))) << entry;
    }
    // Null is accepted for a whole key such as stackActive but not for a value inside its map. The
    // snapshot under lastArrange is decoded as strictly as widgets, so a wrong type in one of its
    // copies fails the document too.
    const char* const documents[] = {
        "[]",
        R"({"widgets": []})",
        R"({"allHidden": 0})",
        R"({"stackActive": {"s": 1}})",
        R"({"stackActive": {"s": null}})",
        R"({"lastArrange": {"c": {"enabled": 1}}})",
        R"({"lastArrangeResult": true})",
    };
    for (const char* document : documents) {
        EXPECT_FALSE(PrefsFile::decode(parsed(document))) << document;
    }
}

TEST(PrefsFile, AFailureNamesTheKeyPath)
{
    auto file = PrefsFile::decode(withCopy(R"({"offsets": {"D": {"x": 1}}})"));
    ASSERT_FALSE(file);
    // The path starts at the top of the document and includes map keys, here the copy c and the
    // display D, down to the missing y.
    EXPECT_EQ(file.error(), "“widgets › c › offsets › D › y” is missing.");
}

TEST(PrefsFile, EncodesOptionalKeysOnlyWhenPresent)
{
    Json plain = WidgetPrefs().encode();
    // Keys with a plain default are written even when unchanged, empty maps included, while an
    // unset optional such as scale leaves no key at all.
    EXPECT_EQ(plain,
        parsed(R"({"enabled": true, "screen": {"main": {}}, "offsets": {}, "settings": {}, "colors": {},
                   "menuBar": false, "lockScreen": false, "lockOffsets": {}, "onTop": false,
                   "onTopClickThrough": false, "topOffsets": {}, "notch": false})"));
    EXPECT_EQ(PrefsFile().encode(), parsed(R"({"widgets": {}, "allHidden": false, "stackActive": {}})"));

    // Every key set: all twenty-one are written and read back to the same value.
    WidgetPrefs full;
    full.enabled = false;
    full.screen = ScreenChoice::display("0F3A");
    full.offsets = { { "0F3A", { 1, 2 } } };
    // A null nested in a setting has to come through both directions, so it must not be mistaken
    // for an absent key.
    full.settings = { { "k", JSONValue::Object { { "x", nullptr } } } };
    full.copyOf = "clock";
    full.theme = "frosted";
    full.colors = { { "text", "#fff" } };
    full.scale = 2;
    full.scaleY = 0.5;
    full.size = WidgetSize { 10, 20 };
    full.menuBar = full.lockScreen = full.onTop = full.onTopClickThrough = full.notch = true;
    full.lockOffsets = { { "A", { 3, 4 } } };
    full.topOffsets = { { "B", { 5, 6 } } };
    full.notchFrame = WidgetFrame { 0, 0, 100, 32 };
    full.lastUsed = -0.25;
    full.stack = "s1";
    full.keptInList = true;
    Json encoded = full.encode();
    // A default entry writes twelve keys, as compared above. The nine optionals set here add
    // copyOf, theme, scale, scaleY, size, notchFrame, lastUsed, stack and keptInList, which makes
    // 21. A new field changes this count and belongs in the value above.
    EXPECT_EQ(encoded.size(), 21u);
    EXPECT_EQ(encoded["screen"], parsed(R"({"display": {"_0": "0F3A"}})"));
    auto decoded = WidgetPrefs::decode(encoded);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, full);

    PrefsFile file;
    file.widgets = { { "c", full } };
    // Set but empty, so its key must be written, while lastArrangeResult is left unset and must be
    // omitted. Reading the document back has to keep that difference.
    file.lastArrange = std::map<std::string, WidgetPrefs> {};
    Json document = file.encode();
    EXPECT_TRUE(document.contains("lastArrange"));
    EXPECT_FALSE(document.contains("lastArrangeResult"));
    EXPECT_EQ(PrefsFile::decode(document).value(), file);
}

TEST(PrefsFile, ReadTellsAMissingFileFromAnUnreadableOne)
{
    TemporaryFolder folder;
    struct Case {
        const char* name;
        std::optional<std::string> text; // nothing: no file
        DocumentState state;
    };
    // An empty file counts as unreadable, not as missing, so the two can be handled differently.
    // In wrongType.json copy a is valid and b is not, and a must not be kept on its own. The deep
    // nesting in the last case has to end in the same state as other bad text; reading it with
    // unlimited recursion could exhaust the stack.
    const Case cases[] = {
        { "missing.json", std::nullopt, DocumentState::Missing },
        { "empty.json", "", DocumentState::Unreadable },
        { "truncated.json", R"({"widgets": {)", DocumentState::Unreadable },
        { "wrongType.json", R"({"widgets": {"a": {"enabled": true}, "b": {"enabled": "yes"}}})",
            DocumentState::Unreadable },
        { "array.json", "[]", DocumentState::Unreadable },
        { "good.json", R"({"allHidden": true})", DocumentState::Loaded },
        { "deepSetting.json",
            R"({"widgets": {"a": {"settings": {"k": )" + zembrio::testing::nestedArrays(30'000) + "}}}}",
            DocumentState::Unreadable },
    };
    for (const auto& c : cases) {
        auto path = folder.path() / c.name;
        // An empty optional means no file is created, while an empty string still creates an empty
        // one.
        if (c.text)
            writeText(path, *c.text);
        auto read = PrefsFile::read(path);
        EXPECT_EQ(read.state, c.state) << c.name;
        // good.json is the one case that sets allHidden, so the flag is true exactly when the
        // state is Loaded. For the others it must be the default, with nothing left over from a
        // partly read document.
        EXPECT_EQ(read.file.allHidden, c.state == DocumentState::Loaded) << c.name;
        EXPECT_TRUE(read.file.widgets.empty()) << c.name;
        EXPECT_EQ(PrefsFile::load(path), read.file) << c.name;
        // Reading never moves or changes the file.
        EXPECT_EQ(std::filesystem::exists(path), c.text.has_value()) << c.name;
    }
    // A folder where the file should be is not a document either.
    std::filesystem::create_directory(folder.path() / "folder.json");
    EXPECT_EQ(PrefsFile::read(folder.path() / "folder.json").state, DocumentState::Unreadable);
}

TEST(PrefsFile, SaveCreatesTheFolderAndWritesThePrivateDocument)
{
    TemporaryFolder folder;
    // Neither "Zembrio" nor "nested" exists yet, so save() has to create both levels.
    auto path = folder.path() / "Zembrio" / "nested" / "widget-settings.json";
    PrefsFile file;
    file.widgets["clock"].menuBar = true;
    ASSERT_TRUE(file.save(path));
    struct stat status;
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // st_mode also holds the file type, so the mask leaves just the permission bits. 0600 lets the
    // owner read and write and gives group and others nothing.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(PrefsFile::load(path), file);
}

TEST(PrefsFile, KeysThatAreNotUTF8AreSavedEscapedAndNeverTwiceUnderOneName)
{
    TemporaryFolder folder;
    auto path = folder.path() / "widget-settings.json";
    PrefsFile file;
    file.widgets["caf\xE9"].menuBar = true;
    file.widgets["caf\xE8"].notch = true;
    file.widgets["caf\uFFFDE7"].menuBar = true;
    file.widgets["caf\xE7"].notch = true; // escapes to the key above, which keeps its copy
    // The value is escaped in the same way as a widget key, so it still names the saved copy after
    // loading.
    file.stackActive["stack\xE9"] = "caf\xE9";
    ASSERT_TRUE(file.save(path));

    auto saved = readText(path);
    for (const char* key : { "\"caf\uFFFDE9\": ", "\"caf\uFFFDE8\": ", "\"caf\uFFFDE7\": " }) {
        auto first = saved.find(key);
        EXPECT_NE(first, std::string::npos) << key;
        EXPECT_EQ(saved.find(key, first + 1), std::string::npos) << key << " twice in " << saved;
    }
    auto loaded = PrefsFile::load(path);
    // Four copies go in and three come out, because two end up under the E7 name. The one with
    // menuBar has to survive unmerged, so its notch stays false.
    EXPECT_EQ(loaded.widgets.size(), 3u);
    EXPECT_TRUE(loaded.widgets["caf\uFFFDE9"].menuBar);
    EXPECT_TRUE(loaded.widgets["caf\uFFFDE8"].notch);
    EXPECT_TRUE(loaded.widgets["caf\uFFFDE7"].menuBar);
    EXPECT_FALSE(loaded.widgets["caf\uFFFDE7"].notch);
    EXPECT_EQ(
        loaded.stackActive, (std::map<std::string, std::string> { { "stack\uFFFDE9", "caf\uFFFDE9" } }));
}

TEST(PrefsFile, TheWorkedExampleReadsBackAsTheSameSortedText)
{
    TemporaryFolder folder;
    auto path = folder.path() / "widget-settings.json";
    // The order differs on purpose from the saved one: clock~2 stands before clock, and widgets
    // before allHidden. Keys that clock~2 leaves out, such as offsets, are filled with defaults.
    writeText(path, R"({
      "widgets": {
        "clock~2": {"enabled": false, "screen": {"main": {}}, "copyOf": "clock", "menuBar": true},
        "clock": {
          "enabled": true, "screen": {"main": {}},
          "offsets": {"37B2C6A0-5F1E-4C1A-9A0B-1D2E3F405162": {"x": 40, "y": 120}},
          "settings": {"city": "Paris"}, "colors": {}, "lockOffsets": {}, "topOffsets": {},
          "menuBar": false, "lockScreen": false, "onTop": false, "onTopClickThrough": false, "notch": false,
          "lastUsed": 788000000.123456
        }
      },
      "stackActive": {},
      "allHidden": false
    })");
    auto read = PrefsFile::read(path);
    ASSERT_EQ(read.state, DocumentState::Loaded);
    EXPECT_EQ(read.file.widgets.at("clock").lastUsed, 788000000.123456);
    EXPECT_EQ(read.file.widgets.at("clock~2").copyOf, "clock");
    ASSERT_TRUE(read.file.save(path));
    // The text is compared character by character, so indentation counts and no newline may follow
    // the last brace. Keys are sorted at each level, with clock before clock~2 because it is a
    // prefix of it. Offsets are held as doubles, so the 40 read from the file is written as 40.0,
    // and lastUsed must keep its six decimals.
    EXPECT_EQ(readText(path), R"({
  "allHidden": false,
  "stackActive": {},
  "widgets": {
    "clock": {
      "colors": {},
      "enabled": true,
      "lastUsed": 788000000.123456,
      "lockOffsets": {},
      "lockScreen": false,
      "menuBar": false,
      "notch": false,
      "offsets": {
        "37B2C6A0-5F1E-4C1A-9A0B-1D2E3F405162": {
          "x": 40.0,
          "y": 120.0
        }
      },
      "onTop": false,
      "onTopClickThrough": false,
      "screen": {
        "main": {}
      },
      "settings": {
        "city": "Paris"
      },
      "topOffsets": {}
    },
    "clock~2": {
      "colors": {},
      "copyOf": "clock",
      "enabled": false,
      "lockOffsets": {},
      "lockScreen": false,
      "menuBar": true,
      "notch": false,
      "offsets": {},
      "onTop": false,
      "onTopClickThrough": false,
      "screen": {
        "main": {}
      },
      "settings": {},
      "topOffsets": {}
    }
  }
})");
}

TEST(PrefsFile, UnknownKeysAtEveryLevelAreDroppedByTheNextSave)
{
    TemporaryFolder folder;
    auto path = folder.path() / "widget-settings.json";
    writeText(path, R"({"version": 2, "widgets": {"c": {"future": true,
        "screen": {"display": {"_0": "D", "_1": 1}, "legacy": {}},
        "offsets": {"D": {"x": 1, "y": 2, "z": 3}}, "size": {"width": 5, "height": 6, "depth": 7}}}})");
    // The loaded value has no place for unknown keys, so saving it over the same file drops them,
    // from the top level down to the z of a point.
    ASSERT_TRUE(PrefsFile::load(path).save(path));
    Json saved = parsed(readText(path));
    EXPECT_FALSE(saved.contains("version"));
    const Json& copy = saved["widgets"]["c"];
    EXPECT_FALSE(copy.contains("future"));
    EXPECT_EQ(copy["screen"], parsed(R"({"display": {"_0": "D"}})"));
    EXPECT_EQ(copy["offsets"], parsed(R"({"D": {"x": 1, "y": 2}})"));
    EXPECT_EQ(copy["size"], parsed(R"({"width": 5, "height": 6})"));
}

TEST(PrefsFile, SaveWritesNothingWhenANumberHasNoJsonForm)
{
    TemporaryFolder folder;
    auto path = folder.path() / "widget-settings.json";
    // A good document is saved first, so that each failed save below has something it could
    // damage.
    ASSERT_TRUE(PrefsFile().save(path));
    std::string before = readText(path);

    // JSONValue accepts any double, so a non-finite setting value can be made in memory.
    PrefsFile withSetting;
    withSetting.widgets["c"].settings["n"] = std::numeric_limits<double>::infinity();
    PrefsFile withScale;
    withScale.widgets["c"].scale = std::nan("");
    PrefsFile withSnapshot;
    withSnapshot.lastArrange = std::map<std::string, WidgetPrefs> { { "c", {} } };
    // Puts the number deep inside a snapshot, so the check for finite numbers has to reach
    // lastArrange as well as widgets.
    withSnapshot.lastArrange->at("c").offsets["D"] = { -std::numeric_limits<double>::infinity(), 0 };
    for (const PrefsFile* file : { &withSetting, &withScale, &withSnapshot }) {
        auto saved = file->save(path);
        ASSERT_FALSE(saved);
        // The message names the file without its folder and gives the same reason for infinity,
        // NaN and a bad offset.
        EXPECT_EQ(saved.error(), "Couldn't save “widget-settings.json”: A number in it is not finite.");
        EXPECT_EQ(readText(path), before);
    }
    // A failed save must not leave a temporary or partial file beside the document.
    EXPECT_EQ(folder.names(folder.path()), std::set<std::string> { "widget-settings.json" });
}

TEST(PrefsFile, ReferenceDateSecondsCountFrom2001)
{
    using namespace std::chrono;
    sys_days reference { year { 2001 } / January / 1 };
    EXPECT_EQ(referenceDateSeconds(reference), 0.0);
    EXPECT_EQ(referenceDateSeconds(reference + milliseconds(1500)), 1.5);
    // The clock's own zero is 1970. From there to 2001 are 31 years with 8 leap days, 11,323 days
    // of 86,400 seconds, which gives 978,307,200 and a negative sign for a time before the
    // reference.
    EXPECT_EQ(referenceDateSeconds(system_clock::time_point {}), -978307200.0);
    // The 24 years from 2001 to 2025 hold 6 leap days, so 8,766 days or 757,382,400 seconds.
    EXPECT_EQ(referenceDateSeconds(sys_days { year { 2025 } / January / 1 }), 757382400.0);
}
