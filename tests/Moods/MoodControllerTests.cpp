// The mood controller's state file with its fallback to the older user defaults, the tolerant customisation
// file, and the queries that lay customisations over the catalogue, over a real widget store and real files.
#include "Moods/MoodController.h"

#include "Moods/MoodTestSupport.h"
#include "Support/DocumentFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {
namespace {

using testing::contentsOf;
using testing::writeText;

// Fixture for the tests that follow: a widget store and user defaults from the harness, a
// temporary Moods folder, and a controller built on demand. Tests usually put files or defaults in
// place first and then call makeController(), which destroys the previous controller before it
// builds the next. A reference from an earlier call is therefore dead after a later one, while the
// folder and the defaults live on, so a second controller shows what the first one really saved.
class MoodControllerTest : public ::testing::Test, public testing::MoodHarness {
protected:
    MoodControllerTest()
    {
        // Three of Zen's four widgets ship; "air-quality.widget" does not.
        for (const char* folder : { "clock.widget", "quote.widget", "daylight.widget", "focus.widget" })
            writeFileBelow(communityFolder, std::string(folder) + "/index.jsx", widgetText);
        make().rescan();
        // Lets a test put state.json or custom.json in place before any controller has written
        // there.
        std::filesystem::create_directories(moodsFolder);
    }

    // The lookup is dereferenced unchecked, so the folder has to be one the constructor installed.
    std::string communityID(const char* folder) const { return store->communityWidget(folder)->id; }
    // The order matters: widgetIDs() is compared with this list element by element.
    std::vector<std::string> zenIDs() const
    {
        return { communityID("clock.widget"), communityID("quote.widget"), communityID("daylight.widget") };
    }

    // Relies on Zen being the last entry of the catalogue, which the catalogue's own test pins
    // down.
    static const Mood& zen() { return *Mood::catalogue().rbegin(); }
};

// The choice is made for the file as a whole. A readable object wins even when it is empty, and
// its missing or null keys become none instead of being filled from the defaults. Text that does
// not parse, a wrong type or an array at the top brings back both defaults.
TEST_F(MoodControllerTest, StateComesFromItsFileElseFromTheOlderUserDefaults)
{
    struct Case {
        const char* name;
        std::optional<std::string> file; // none: no file
        MoodController::State expected;
    };
    const Case cases[] = {
        { "no file", std::nullopt, { "zen", "paper" } },
        { "both keys", R"({"active":"focus","originalTheme":"neon"})", { "focus", "neon" } },
        { "an empty object", "{}", { std::nullopt, std::nullopt } },
        { "null values", R"({"active":null,"originalTheme":"neon","other":1})", { std::nullopt, "neon" } },
        { "not JSON", "{\"active\":", { "zen", "paper" } },
        { "a number for the id", R"({"active":5})", { "zen", "paper" } },
        { "an array", R"(["focus"])", { "zen", "paper" } },
    };
    // These values differ from those in the case files, so each result shows which source it came
    // from.
    ASSERT_TRUE(defaults.set(MoodController::activeMoodDefaultsKey, "zen"));
    ASSERT_TRUE(defaults.set(MoodController::originalThemeDefaultsKey, "paper"));
    for (const auto& c : cases) {
        // The folder outlives each round, so the file of the previous case would otherwise answer
        // for "no file".
        std::filesystem::remove(moodsFolder / "state.json");
        if (c.file)
            writeText(moodsFolder / "state.json", *c.file);
        auto& moods = makeController();
        EXPECT_EQ(moods.state(), c.expected) << c.name;
        EXPECT_EQ(moods.activeID(), c.expected.active) << c.name;
    }

    // A folder in the file's place cannot be read either; without the defaults there is no mood.
    std::filesystem::remove(moodsFolder / "state.json");
    std::filesystem::create_directories(moodsFolder / "state.json");
    // Only the active mood is removed. The original theme must still arrive, which shows that the
    // two defaults are read independently.
    ASSERT_TRUE(defaults.remove(MoodController::activeMoodDefaultsKey));
    EXPECT_EQ(makeController().state(), (MoodController::State { std::nullopt, "paper" }));
}

TEST_F(MoodControllerTest, EveryStateAssignmentWritesCompactJsonWithoutAbsentKeys)
{
    // With the folder gone, the first assignment has to create it as well as the file.
    std::filesystem::remove_all(moodsFolder);
    auto& moods = makeController();
    moods.setState({ "night-owl", std::nullopt });
    EXPECT_EQ(contentsOf(moodsFolder / "state.json"), R"({"active":"night-owl"})");
    moods.setState({ "zen", "frosted" });
    EXPECT_EQ(contentsOf(moodsFolder / "state.json"), R"({"active":"zen","originalTheme":"frosted"})");
    // A second controller reads the id back from disk. It also ends the life of the one behind
    // moods, which is not used again.
    EXPECT_EQ(makeController().activeID(), "zen");
    EXPECT_FALSE(defaults.has(MoodController::activeMoodDefaultsKey)) << "the defaults are never written";
}

// Both files hold JSON that breaks off. The first save must keep the old bytes under a new name
// and still store the new value under the usual one.
TEST_F(MoodControllerTest, AnUnreadableFileIsSetAsideBeforeItIsReplaced)
{
    writeText(moodsFolder / "state.json", "{broken");
    writeText(moodsFolder / "custom.json", "[1, 2");
    auto& moods = makeController();
    moods.setState({ "focus", std::nullopt });
    moods.setCustom({ { "zen", MoodCustomization { .anchor = "right" } } });

    int asideState = 0, asideCustom = 0;
    // Only the start of the new name is checked, as the rest varies. Each comparison adds 0 or 1,
    // so the totals count the files set aside.
    for (const auto& name : temporary.names(moodsFolder)) {
        asideState += name.starts_with("state.json.unreadable-");
        asideCustom += name.starts_with("custom.json.unreadable-");
    }
    EXPECT_EQ(asideState, 1);
    EXPECT_EQ(asideCustom, 1);
    EXPECT_EQ(makeController().activeID(), "focus");
    // Reads from the controller made one line earlier, so this value too has come back from disk.
    EXPECT_EQ(controller->custom().at("zen").anchor, "right");
}

// One wrong type anywhere gives an empty map, the same result as no file, and valid entries for
// other moods go with it. Unknown keys and nulls are tolerated and count as absent.
TEST_F(MoodControllerTest, TheCustomisationFileIsReadWholeOrNotAtAll)
{
    MoodCustomization full;
    full.widgets = std::vector<std::string> { "community-clock-widget", "Notes-jsx" };
    full.theme = "neon";
    full.anchor = "center";
    // The first entry leaves out only the third field, scaleY, and the second has nothing but
    // empty offsets. Offsets are the one part a layout entry must have, as the case without them
    // shows.
    full.layout = std::map<std::string, WidgetLayout> {
        { "Notes-jsx",
            WidgetLayout { { { "display-1", { 10, 20.5 } } }, 1.5, std::nullopt, WidgetSize { 300, 200 } } },
        { "community-clock-widget", WidgetLayout { {}, std::nullopt, std::nullopt, std::nullopt } },
    };
    struct Case {
        const char* name;
        std::optional<std::string> file;
        MoodCustomizations expected;
    };
    // In "one bad mood spoils the rest", focus is valid but zen is an array, so focus is lost too.
    // The last case is 300 balanced arrays, which is well-formed JSON and must still come back as
    // an empty map.
    const Case cases[] = {
        { "no file", std::nullopt, {} },
        { "every field",
            R"({"zen":{"widgets":["community-clock-widget","Notes-jsx"],"theme":"neon","anchor":"center",
                "layout":{"Notes-jsx":{"offsets":{"display-1":{"x":10,"y":20.5}},"scale":1.5,
                "size":{"width":300,"height":200}},"community-clock-widget":{"offsets":{}}}}})",
            { { "zen", full } } },
        { "nulls and other keys", R"({"focus":{"theme":null,"anchor":"right","colour":"red"},"zen":{}})",
            { { "focus", MoodCustomization { .anchor = "right" } }, { "zen", {} } } },
        { "a layout entry without offsets", R"({"zen":{"anchor":"right","layout":{"a":{"scale":1}}}})", {} },
        { "an offset without y", R"({"zen":{"layout":{"a":{"offsets":{"d":{"x":1}}}}}})", {} },
        { "a number among the widgets", R"({"zen":{"widgets":["a",2]}})", {} },
        { "a theme that is no text", R"({"zen":{"theme":3}})", {} },
        { "one bad mood spoils the rest", R"({"focus":{"anchor":"right"},"zen":[]})", {} },
        { "an array", R"([{"zen":{}}])", {} },
        { "not JSON", R"({"zen":{)", {} },
        { "too deep", std::string(300, '[') + std::string(300, ']'), {} },
    };
    for (const auto& c : cases) {
        std::filesystem::remove(moodsFolder / "custom.json");
        if (c.file)
            writeText(moodsFolder / "custom.json", *c.file);
        EXPECT_EQ(makeController().custom(), c.expected) << c.name;
    }
}

TEST_F(MoodControllerTest, CustomisationsAreSavedPrettySortedAndReadBack)
{
    MoodCustomization zenChange;
    zenChange.theme = "paper";
    zenChange.layout = std::map<std::string, WidgetLayout> {
        { "community-clock-widget", WidgetLayout { { { "k", { 1, 2 } } }, std::nullopt, 0.5, std::nullopt } },
    };
    auto& moods = makeController();
    int changes = 0;
    // Counts reports about the customisations only, so any other property would leave the number
    // alone.
    auto connection = moods.observe(
        [&](MoodController::Property property) { changes += property == MoodController::Property::Custom; });
    moods.setCustom({ { "zen", zenChange } });
    moods.setCustom({ { "zen", zenChange } });
    EXPECT_EQ(changes, 1) << "only a different value is reported";
    // The text is compared exactly: two-space indents, keys in alphabetical order, whole numbers
    // written as 1.0, and no key for an unset field such as scale, size or anchor. There is no
    // line break at the end.
    EXPECT_EQ(contentsOf(moodsFolder / "custom.json"), R"({
  "zen": {
    "layout": {
      "community-clock-widget": {
        "offsets": {
          "k": {
            "x": 1.0,
            "y": 2.0
          }
        },
        "scaleY": 0.5
      }
    },
    "theme": "paper"
  }
})");
    // Ends the observation before makeController() destroys the controller it was made on.
    connection.reset();
    EXPECT_EQ(makeController().custom(), (MoodCustomizations { { "zen", zenChange } }));
}

// Theme names are matched by exact case: "paper" gives Paper, while "Paper" names no theme and
// leaves Zen's own Clear.
TEST_F(MoodControllerTest, EffectiveTakesTheThemeThatNamesOneAndTheAnchor)
{
    struct Case {
        const char* name;
        std::optional<MoodCustomization> custom;
        WidgetTheme theme;
        std::string anchor;
    };
    const Case cases[] = {
        { "none", std::nullopt, WidgetTheme::Clear, "left" },
        { "a theme", MoodCustomization { .theme = "paper" }, WidgetTheme::Paper, "left" },
        { "a theme that names none", MoodCustomization { .theme = "Paper" }, WidgetTheme::Clear, "left" },
        { "an anchor", MoodCustomization { .anchor = "right" }, WidgetTheme::Clear, "right" },
        { "both", MoodCustomization { .theme = "neon", .anchor = "center" }, WidgetTheme::Neon, "center" },
        { "widgets and places only",
            MoodCustomization { .widgets = std::vector<std::string> { "x" },
                .layout = std::map<std::string, WidgetLayout> { { "x", {} } } },
            WidgetTheme::Clear, "left" },
    };
    for (const auto& c : cases) {
        auto& moods = makeController();
        moods.setCustom(c.custom ? MoodCustomizations { { "zen", *c.custom } } : MoodCustomizations {});
        // Starting from the catalogue entry makes the comparison cover every other field too, so a
        // custom widget list or layout must not leak into the effective mood.
        Mood expected = zen();
        expected.theme = c.theme;
        expected.anchor = c.anchor;
        EXPECT_EQ(moods.effective(zen()), expected) << c.name;
        // A change stored under "zen" must leave other moods exactly as the catalogue has them.
        EXPECT_EQ(moods.effective(*Mood::named("focus")), *Mood::named("focus")) << c.name;
    }
}

TEST_F(MoodControllerTest, WidgetIDsAreTheCustomListElseTheShippedCommunityWidgets)
{
    auto& moods = makeController();
    EXPECT_EQ(moods.widgetIDs(zen()), zenIDs()) << "the missing air-quality widget is left out";
    for (const auto& id : zenIDs())
        EXPECT_TRUE(id.starts_with("community-")) << id;
    // Of Focus's five catalogue widgets the fixture installs three, and they keep the catalogue's
    // order.
    EXPECT_EQ(moods.widgetIDs(*Mood::named("focus")),
        (std::vector<std::string> {
            communityID("focus.widget"), communityID("clock.widget"), communityID("daylight.widget") }));

    // An id the store does not know, listed twice: neither unknown ids nor duplicates are filtered
    // from a custom list.
    std::vector<std::string> own { "gone-widget", communityID("quote.widget"), "gone-widget" };
    moods.setCustom({ { "zen", MoodCustomization { .widgets = own } } });
    EXPECT_EQ(moods.widgetIDs(zen()), own) << "a custom list stands as it is";
    // setCustom() replaces the whole map, so the list set before is gone and the catalogue decides
    // again.
    moods.setCustom({ { "zen", MoodCustomization { .anchor = "right" } } });
    EXPECT_EQ(moods.widgetIDs(zen()), zenIDs());
}

// A theme or an anchor counts by being present, even when it names no theme or repeats Zen's own
// "left". A widget list counts only if it differs from the installed catalogue ids, order
// included, and remembered places never count.
TEST_F(MoodControllerTest, OnlyTheThemeTheAnchorOrAnotherWidgetListCustomise)
{
    auto reversed = zenIDs();
    std::reverse(reversed.begin(), reversed.end());
    auto fewer = zenIDs();
    fewer.pop_back();
    std::map<std::string, WidgetLayout> places { { zenIDs()[0], WidgetLayout { { { "k", { 5, 5 } } } } } };
    struct Case {
        const char* name;
        std::optional<MoodCustomization> custom;
        bool customized;
    };
    // An empty list is not the same as no list: it differs from Zen's three installed ids and so
    // customises the mood.
    const Case cases[] = {
        { "no entry", std::nullopt, false },
        { "an empty entry", MoodCustomization {}, false },
        { "remembered places only", MoodCustomization { .layout = places }, false },
        { "the catalogue's widgets", MoodCustomization { .widgets = zenIDs(), .layout = places }, false },
        { "the same widgets in another order", MoodCustomization { .widgets = reversed }, true },
        { "fewer widgets", MoodCustomization { .widgets = fewer }, true },
        { "no widgets", MoodCustomization { .widgets = std::vector<std::string> {} }, true },
        { "a theme", MoodCustomization { .widgets = zenIDs(), .theme = "neon" }, true },
        { "a theme that names none", MoodCustomization { .theme = "nothing" }, true },
        { "an anchor", MoodCustomization { .widgets = zenIDs(), .anchor = "left" }, true },
    };
    for (const auto& c : cases) {
        auto& moods = makeController();
        moods.setCustom(c.custom ? MoodCustomizations { { "zen", *c.custom } } : MoodCustomizations {});
        EXPECT_EQ(moods.isCustomized(zen()), c.customized) << c.name;
        EXPECT_FALSE(moods.isCustomized(*Mood::named("focus"))) << c.name;
    }
}

// An id outside the catalogue yields no active mood, just like no id at all.
TEST_F(MoodControllerTest, ActiveIsTheEffectiveMoodOfAKnownId)
{
    writeText(moodsFolder / "custom.json", R"({"zen":{"theme":"neon"}})");
    auto& moods = makeController();
    EXPECT_FALSE(moods.active());
    moods.setActiveID("zen");
    ASSERT_TRUE(moods.active());
    EXPECT_EQ(moods.active()->theme, WidgetTheme::Neon);
    moods.setActiveID("a-mood-of-another-version");
    EXPECT_FALSE(moods.active());

    // The same controller answers no and then yes, so the file is looked for at each call and not
    // remembered from the start.
    EXPECT_FALSE(moods.hasOriginal());
    writeText(moodsFolder / "original-prefs.json", "{}");
    EXPECT_TRUE(moods.hasOriginal());
}

// Setting a value equal to the current one is silent. Pausing twice and resuming once therefore
// gives two Paused reports, and an empty map over an empty map gives none.
TEST_F(MoodControllerTest, ObserversHearOfRealChangesOnly)
{
    auto& moods = makeController();
    std::vector<MoodController::Property> heard;
    auto connection = moods.observe([&](MoodController::Property property) { heard.push_back(property); });
    moods.setActiveID("focus");
    moods.setActiveID("focus");
    moods.setPaused(MoodController::Paused::Yes);
    moods.setPaused(MoodController::Paused::Yes);
    EXPECT_TRUE(moods.paused());
    moods.setPaused(MoodController::Paused::No);
    moods.setCustom({});
    // No queue is run before this check, so the reports must arrive during the setter calls, in
    // the order of the changes.
    EXPECT_EQ(heard,
        (std::vector<MoodController::Property> { MoodController::Property::ActiveID,
            MoodController::Property::Paused, MoodController::Property::Paused }));
    EXPECT_FALSE(std::filesystem::exists(moodsFolder / "custom.json")) << "nothing changed, nothing written";
}

} // namespace
} // namespace zembrio
