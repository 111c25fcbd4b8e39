// The widget store's copies: which exist, the lists each surface shows, names and summaries, and making,
// removing and deleting copies and widgets, with their keyring items, hidden page elements and stacks.
#include "WidgetStoreCopiesSupport.h"

#include <gtest/gtest.h>
#include <limits>

using namespace zembrio;
using namespace zembrio::testing;
namespace fs = std::filesystem;

namespace {

// A stand-in for the Trash: moves the item into a folder of the test and records what it was given, or
// fails with a fixed text.
struct FakeTrash {
    // The parameter hides the member of the same name and has been moved from by the time the body
    // runs, so the body has to reach the folder through this.
    explicit FakeTrash(fs::path folder)
        : folder(std::move(folder))
    {
        fs::create_directories(this->folder);
    }

    // The returned function captures this, so the FakeTrash has to stay alive and in place for as
    // long as the store may call it. Changing failing later also affects a function that was
    // already handed out.
    std::function<Result<std::optional<fs::path>>(const fs::path&)> operation()
    {
        return [this](const fs::path& item) -> Result<std::optional<fs::path>> {
            // The item is recorded before the failure check, so a refused attempt shows up in
            // items as well. An empty list therefore proves that the store never asked.
            items.push_back(item);
            if (failing)
                return failure(std::string("The item could not be moved."));
            // Just the last path component is kept, so Tools/Weather.widget lands directly in the
            // folder as Weather.widget. The rename moves a directory together with its contents,
            // and throws if it fails.
            auto place = folder / item.filename();
            fs::rename(item, place);
            return std::optional<fs::path>(place);
        };
    }

    fs::path folder;
    bool failing { false };
    std::vector<fs::path> items;
};

// A keyring that refuses one store: the one after the given number of further stores; the others work.
class RefusingSecretStore final : public SecretStore {
public:
    // Lookups and clears bypass the counter, so a rollback can still read and remove items after a
    // refusal.
    std::optional<std::string> lookup(const SecretKey& key) override { return m_items.lookup(key); }
    Status store(const SecretKey& key, const std::string& label, const std::string& value) override
    {
        // The value is compared before it is decremented. Starting from 1, the first store sees 1
        // and works, the second sees 0 and is refused, and the third sees -1 and works again. That
        // lets a rollback write an old value back after the refusal.
        if (storesBeforeRefusal-- == 0)
            return failure(std::string("Simulated keyring failure."));
        return m_items.store(key, label, value);
    }
    Status clear(const SecretKey& key) override { return m_items.clear(key); }

    // The initial -1 moves away from zero with each store, so nothing is refused until a test sets
    // a count. Tests set it after their own setup has written its items, because those writes
    // count too.
    int storesBeforeRefusal { -1 };

private:
    MemorySecretStore m_items;
};

// The count is of repeated units, not bytes: thirty times a letter with a combining accent is 90
// bytes long.
std::string thirtyOf(const std::string& unit, std::size_t count = 30)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += unit;
    return text;
}

} // namespace

// Membership follows copyOf and not the id. So zz~4 belongs to w-jsx, w-jsx~5 belongs to
// other-jsx, and w-jsx~7, which names no widget, is in neither list. Numbers compare as numbers,
// which puts ~10 after ~4, and the id without a number comes right after the first copy.
TEST(WidgetStoreCopies, FurtherCopiesAreTheEntriesThatNameTheWidgetInCopyNumberOrder)
{
    CopiesHarness harness;
    harness.writeWidget("w.jsx");
    harness.writeWidget("other.jsx");
    harness.writePrefs(R"({"widgets": {
        "w-jsx~10": {"copyOf": "w-jsx"}, "w-jsx~2": {"copyOf": "w-jsx"}, "w-jsx~x": {"copyOf": "w-jsx"},
        "zz~4": {"copyOf": "w-jsx"}, "w-jsx~5": {"copyOf": "other-jsx"}, "w-jsx~7": {}}})");
    auto& store = harness.make();

    EXPECT_EQ(idsOf(store.copies(harness.widget("w-jsx"))),
        (std::vector<std::string> { "w-jsx", "w-jsx~x", "w-jsx~2", "zz~4", "w-jsx~10" }));
    EXPECT_EQ(idsOf(store.copies(harness.widget("other-jsx"))),
        (std::vector<std::string> { "other-jsx", "w-jsx~5" }));

    // With the file gone, a write caused by the query below would bring it back and be noticed.
    // The widget asked about is in neither folder nor document, yet its first copy is still
    // listed.
    harness.forgetSaved();
    EXPECT_EQ(
        idsOf(store.copies(Widget { "lone-jsx", "lone.jsx" })), (std::vector<std::string> { "lone-jsx" }));
    EXPECT_FALSE(harness.wasSaved()) << "a query changes nothing";
}

// One document with copies on two displays, floating, in the menu bar, on the lock screen and in the notch,
// next to a legacy widget, a widget that is not one, one whose page failed and a community widget.
TEST(WidgetStoreCopies, EachSurfaceListsItsCopiesOfAFixtureDocument)
{
    CopiesHarness harness;
    for (const auto* path :
        { "Broken.jsx", "Clock.jsx", "Failing.jsx", "Notes.jsx", "Old.coffee", "Weather.jsx" })
        harness.writeWidget(path);
    harness.writeWidget("Pack/Radio.jsx", harness.communityFolder);
    // Several entries differ by one property so that each filter shows. Clock-jsx~3 is bound to a
    // display that neither query names, so it is missing from both desktop lists but still appears
    // in the notch. Weather-jsx is on top and moves from the desktop to the floating list.
    harness.writePrefs(R"({
        "allHidden": false,
        "stackActive": {},
        "widgets": {
            "Broken-jsx": {"screen": {"all": {}}, "notch": true, "menuBar": true},
            "Clock-jsx": {"screen": {"all": {}}},
            "Clock-jsx~2": {"copyOf": "Clock-jsx", "screen": {"display": {"_0": "SECOND"}}},
            "Clock-jsx~3": {"copyOf": "Clock-jsx", "screen": {"display": {"_0": "GONE"}}, "notch": true},
            "Notes-jsx": {"enabled": false, "menuBar": true, "lockScreen": true},
            "Old-coffee": {"screen": {"all": {}}, "menuBar": true},
            "Weather-jsx": {"onTop": true, "screen": {"all": {}}},
            "Weather-jsx~2": {"copyOf": "Weather-jsx", "onTop": true, "enabled": false, "menuBar": true},
            "Weather-jsx~3": {"copyOf": "Weather-jsx"},
            "community-Pack-Radio-jsx~2": {"copyOf": "community-Pack-Radio-jsx", "enabled": false, "notch": true}
        }})");
    auto& store = harness.make();
    // Broken-jsx asks for all displays, the notch and the menu bar, yet the notWidget status keeps
    // it out of all the lists. A page error does not: Failing-jsx has no entry, so its defaults
    // apply, and it stays on the main desktop.
    store.setStatus(WidgetStatus::notWidget(), "Broken-jsx");
    store.setStatus(WidgetStatus::error("SyntaxError"), "Failing-jsx");

    using IDs = std::vector<std::string>;
    // Hiding everything empties the desktop and floating lists and leaves the menu bar, lock
    // screen and notch as they were. Those three do not depend on enabled either: Notes-jsx is
    // disabled and still appears in two of them.
    auto check = [&](bool hidden) {
        IDs desktop = hidden ? IDs {} : IDs { "Clock-jsx", "Failing-jsx", "Weather-jsx~3" };
        IDs second = hidden ? IDs {} : IDs { "Clock-jsx", "Clock-jsx~2" };
        IDs floating = hidden ? IDs {} : IDs { "Weather-jsx" };
        EXPECT_EQ(idsOf(store.copies("MAIN", true)), desktop);
        EXPECT_EQ(idsOf(store.copies("SECOND", false)), second);
        EXPECT_EQ(idsOf(store.onTopCopies()), floating);
        EXPECT_EQ(idsOf(store.menuBarCopies()), (IDs { "Notes-jsx", "Weather-jsx~2" }));
        EXPECT_EQ(idsOf(store.lockScreenCopies()), (IDs { "Notes-jsx" }));
        EXPECT_EQ(idsOf(store.notchCopies()), (IDs { "Clock-jsx~3", "community-Pack-Radio-jsx~2" }));
    };
    check(false);
    // The main display's copies are only in the list asked for the main display.
    EXPECT_EQ(idsOf(store.copies("MAIN", false)), (IDs { "Clock-jsx" }));

    // The same store is checked again after the switch, so the lists have to follow the current
    // state and not a result kept from the first round.
    store.setAllHidden(true);
    check(true);
}

TEST(WidgetStoreCopies, DisplayNamesPreferMetadataThenTheCatalogueThenThePath)
{
    CopiesHarness harness;
    harness.writeWidget("my_clock.jsx");
    harness.writeWidget("Pack/Radio.jsx", harness.communityFolder);
    harness.writeWidget("Other/Tuner.jsx", harness.communityFolder);
    auto& store = harness.make();
    // The catalogue is keyed by the pack's folder, not by the widget id. Radio has both a
    // catalogue name and metadata, which shows that metadata wins. Tuner has just the catalogue
    // name, which wins over its path.
    store.communityNames()["Pack"] = "Radio Pack";
    store.communityNames()["Other"] = "Tuners";
    WidgetMeta named;
    named.name = "Meta Radio";
    store.setMeta(named, "community-Pack-Radio-jsx");

    EXPECT_EQ(store.displayName(harness.widget("community-Pack-Radio-jsx")), "Meta Radio");
    EXPECT_EQ(store.displayName(harness.widget("community-Other-Tuner-jsx")), "Tuners");
    // The path is the last resort: the extension is dropped and the underscore becomes a space.
    EXPECT_EQ(store.displayName(harness.widget("my_clock-jsx")), "my clock");
}

// The fields are tried in schema order and the first usable value becomes the summary. If there is
// none, a further copy falls back to its number, while the first copy and an id without a number
// get nullopt.
TEST(WidgetStoreCopies, SummariesComeFromTheFirstShortTextLocationOrTimezone)
{
    using Kind = SettingField::Kind;
    struct Case {
        const char* name;
        std::string copyID;
        WidgetStore::Settings settings;
        std::optional<std::string> expected;
    };
    const std::string thirty = thirtyOf("a");
    // This is 60 code points and 90 bytes, so a limit of thirty counted in either unit would
    // reject it. It passes because each letter and its accent count as one character.
    const std::string accented = thirtyOf("e\xCC\x81"); // 30 letters e, each with a combining accent
    // The limit of thirty characters applies to text fields but not to a city: the 31 character
    // title gives way to the time zone, while a city of 32 characters is used in full.
    const Case cases[] = {
        { "thirty characters", "w-jsx~2", { { "title", thirty } }, thirty },
        { "thirty-one characters pass on", "w-jsx~2",
            { { "title", thirty + "a" }, { "zone", "Europe/Oslo" } }, "Europe/Oslo" },
        { "counted as the user sees them", "w-jsx~2", { { "title", accented } }, accented },
        { "a city of any length", "w-jsx~2", { { "place", JSONValue::Object { { "city", thirty + "bc" } } } },
            thirty + "bc" },
        { "an empty city passes on", "w-jsx~2",
            { { "place", JSONValue::Object { { "city", "" } } }, { "zone", "UTC" } }, "UTC" },
        { "other kinds are not looked at", "w-jsx~4", { { "count", "Seven" } }, "Copy 4" },
        { "a number in a text field passes on", "w-jsx~4", { { "title", 5 } }, "Copy 4" },
        { "a first copy without one has none", "w-jsx", { { "title", "" } }, std::nullopt },
        { "a copy without a number has none", "w-jsx~x", {}, std::nullopt },
    };
    for (const auto& test : cases) {
        // A new harness for each row keeps the settings of one row from supplying the summary of
        // the next.
        CopiesHarness harness;
        harness.writeWidget("w.jsx");
        auto& store = harness.make();
        // The order matters: title comes before place and place before zone, so a row that reaches
        // the zone proves that the earlier fields were passed over. The count field comes first
        // and must be ignored even when it holds text.
        store.setSchema({ schemaField("count", Kind::Number), schemaField("title", Kind::Text, ""),
                            schemaField("place", Kind::Location), schemaField("zone", Kind::Timezone) },
            "w-jsx");
        store.updatePrefs(test.copyID, [&](WidgetPrefs& prefs) {
            // A first copy is recognised by having no copyOf, so the row for w-jsx leaves it unset
            // while the others name their widget.
            prefs.copyOf = test.copyID == "w-jsx" ? std::nullopt : std::optional<std::string>("w-jsx");
            prefs.settings = test.settings;
        });
        EXPECT_EQ(store.copySummary({ harness.widget("w-jsx"), test.copyID }), test.expected) << test.name;
    }

    // A field's default stands in for a value the copy never stored.
    CopiesHarness harness;
    harness.writeWidget("w.jsx");
    auto& store = harness.make();
    store.setSchema({ schemaField("zone", Kind::Timezone, "Asia/Tokyo") }, "w-jsx");
    EXPECT_EQ(store.copySummary({ harness.widget("w-jsx"), "w-jsx" }), "Asia/Tokyo");
}

// The new number is one more than the largest in use, and gaps are not filled: with ~2 and ~5
// present the next is ~6. An id without a number is ignored, so ~x alone still gives ~2. With ~0
// alone the result is ~1, because numbering starts at 2 just when no numbered copy exists.
TEST(WidgetStoreCopies, DuplicatesTakeTheNumberAfterTheLargest)
{
    struct Case {
        std::vector<std::string> further;
        std::string source;
        std::optional<std::string> expected;
    };
    // One more than the largest 64-bit value would overflow, so this id leaves no number to give
    // out and the row expects no copy.
    const std::string largest = "w-jsx~" + std::to_string(std::numeric_limits<std::int64_t>::max());
    const Case cases[] = {
        { {}, "w-jsx", "w-jsx~2" }, { { "w-jsx~2" }, "w-jsx", "w-jsx~3" },
        { { "w-jsx~2" }, "w-jsx~2", "w-jsx~3" }, { { "w-jsx~2", "w-jsx~5" }, "w-jsx~2", "w-jsx~6" },
        { { "w-jsx~x" }, "w-jsx", "w-jsx~2" }, { { "w-jsx~0" }, "w-jsx", "w-jsx~1" },
        { {}, "w-jsx~7", "w-jsx~2" }, // a copy id without an entry duplicates the defaults
        { {}, "gone-jsx", std::nullopt }, { { largest }, "w-jsx", std::nullopt }, // no number is left
    };
    for (const auto& test : cases) {
        CopiesHarness harness;
        harness.writeWidget("w.jsx");
        auto& store = harness.make();
        for (const auto& id : test.further)
            store.updatePrefs(id, [](WidgetPrefs& prefs) { prefs.copyOf = "w-jsx"; });
        auto before = harness.saved();
        harness.resetCounts();

        auto made = harness.duplicate(store, test.source);
        // An unknown widget and used-up numbers are not errors. The call succeeds with an empty
        // optional, so callers have to check both the result and the value inside it.
        ASSERT_TRUE(made) << test.source;
        EXPECT_EQ(made.value(), test.expected) << test.source;
        if (!test.expected) {
            EXPECT_EQ(harness.saved(), before);
            EXPECT_EQ(harness.layoutChanges, 0);
        }
    }
}

// The source has almost all its fields filled in, so a field that the duplicate loses or shifts by
// mistake shows up in the comparison of whole WidgetPrefs.
TEST(WidgetStoreCopies, DuplicatesCopyTheSourceMovedByTwentyFourPoints)
{
    CopiesHarness harness;
    harness.writeWidget("w.jsx");
    harness.writePrefs(R"({"stackActive": {"S": "w-jsx~2"}, "widgets": {
        "w-jsx": {"enabled": false, "screen": {"display": {"_0": "B"}},
                  "offsets": {"A": {"x": 10, "y": 20}, "B": {"x": -5, "y": 0}},
                  "settings": {"city": "Paris", "units": "metric"}, "theme": "dark", "colors": {"text": "#ffffff"},
                  "scale": 2, "size": {"width": 200, "height": 100}, "menuBar": true, "lockScreen": true,
                  "lockOffsets": {"A": {"x": 1, "y": 2}}, "onTopClickThrough": true,
                  "topOffsets": {"A": {"x": 3, "y": 4}}, "notch": true,
                  "notchFrame": {"x": 0, "y": 0, "width": 50, "height": 20}, "lastUsed": 5, "stack": "S",
                  "keptInList": true},
        "w-jsx~2": {"copyOf": "w-jsx", "stack": "S"}}})");
    auto& store = harness.make();
    // The source is read before the call, and the expected copy is built from it. What is not
    // changed below has to be carried over unchanged, including the menu bar, the notch and the
    // stack.
    auto source = store.prefs("w-jsx");

    auto made = harness.duplicate(store, "w-jsx", { { "city", "Oslo" }, { "extra", true } });
    ASSERT_TRUE(made);
    ASSERT_EQ(made.value(), "w-jsx~3");

    auto expected = source;
    expected.enabled = true;
    expected.copyOf = "w-jsx";
    // Each stored desktop offset moves by 24 in both directions: 10, 20 becomes 34, 44 and -5, 0
    // becomes 19, 24. The lock screen and on-top offsets stay where they are.
    expected.offsets = { { "A", { 34, 44 } }, { "B", { 19, 24 } } };
    // The settings passed to duplicate are laid over the source's: city is replaced, extra is
    // added, and units comes from the source.
    expected.settings = { { "city", "Oslo" }, { "extra", true }, { "units", "metric" } };
    expected.lastUsed = referenceDateSeconds(harness.clock);
    EXPECT_EQ(store.prefs("w-jsx~3"), expected);
    // The document on disk is checked as well as the one in memory, so the duplicate must already
    // be saved when the result arrives.
    EXPECT_EQ(harness.saved().widgets.at("w-jsx~3"), expected);
    EXPECT_EQ(harness.saved().stackActive.at("S"), "w-jsx~2")
        << "the duplicate joins the stack, not as its active member";
    EXPECT_EQ(harness.layoutChanges, 1);
    EXPECT_EQ(harness.posts, 0);

    // A source at its default place everywhere gives the duplicate 24, 24 on every display connected now.
    harness.screens.list = { { "A", true }, { "B", false }, { "C", false } };
    auto second = harness.duplicate(store, "w-jsx~2");
    ASSERT_TRUE(second);
    ASSERT_EQ(second.value(), "w-jsx~4");
    EXPECT_EQ(store.prefs("w-jsx~4").offsets,
        (std::map<std::string, WidgetOffset> {
            { "A", { 24, 24 } }, { "B", { 24, 24 } }, { "C", { 24, 24 } } }));
}

TEST(WidgetStoreCopies, DuplicatesCarryTheirSecretsOrAreNotMade)
{
    CopiesHarness harness;
    harness.writeWidget("w.jsx");
    auto& store = harness.make();
    store.setSchema({ schemaField("token", SettingField::Kind::Secret) }, "w-jsx");
    ASSERT_TRUE(harness.setSetting(store, "token", JSONValue("s3cret"), "w-jsx"));

    auto made = harness.duplicate(store, "w-jsx");
    ASSERT_TRUE(made);
    ASSERT_EQ(made.value(), "w-jsx~2");
    // The settings hold a marker and the keyring holds the value, under an account made from the
    // copy id and the key. The duplicate therefore needs a keyring item of its own, because the
    // marker alone would lead to an empty account.
    EXPECT_EQ(store.prefs("w-jsx~2").settings.at("token"), JSONValue(WidgetStore::secretMarker));
    EXPECT_EQ(harness.secret("w-jsx~2", "token"), "s3cret");

    auto before = harness.saved();
    harness.resetCounts();
    // The failure starts after the first duplicate, so that one must survive. The second is
    // refused with an error, unlike the empty success when no number is left, and neither the
    // document nor the layout may change.
    harness.memory->setFailing(true);
    auto refused = harness.duplicate(store, "w-jsx");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Couldn't save token in the keyring.");
    EXPECT_FALSE(store.prefsFile().widgets.contains("w-jsx~3"));
    EXPECT_EQ(harness.saved(), before);
    EXPECT_EQ(harness.layoutChanges, 0);
}

// Copies asked for while the keyring still copies the secrets of earlier ones get numbers of their own.
TEST(WidgetStoreCopies, DuplicatesWaitingForTheKeyringTakeTheirOwnNumbers)
{
    CopiesHarness harness;
    harness.writeWidget("w.jsx");
    auto& store = harness.make();
    store.setSchema({ schemaField("token", SettingField::Kind::Secret) }, "w-jsx");
    ASSERT_TRUE(harness.setSetting(store, "token", JSONValue("s3cret"), "w-jsx"));

    std::vector<std::string> made;
    for (int i = 0; i < 2; ++i) {
        // The store is called directly so that two requests are open at the same time. Each
        // callback writes to made by reference, and the vector outlives both because the keyring
        // is answered within this test.
        store.duplicate("w-jsx", {}, [&](Result<std::optional<std::string>> copy) {
            ASSERT_TRUE(copy && copy.value());
            made.push_back(*copy.value());
        });
    }
    // Until the keyring is answered no callback has run and no copy is listed. The second request
    // must therefore take into account the number promised to the first, or both would become
    // w-jsx~2.
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(idsOf(store.copies(harness.widget("w-jsx"))), (std::vector<std::string> { "w-jsx" }));
    harness.answerKeyring();
    EXPECT_EQ(made, (std::vector<std::string> { "w-jsx~2", "w-jsx~3" }));
    EXPECT_EQ(harness.secret("w-jsx~2", "token"), "s3cret");
    EXPECT_EQ(harness.secret("w-jsx~3", "token"), "s3cret");
    EXPECT_EQ(harness.duplicate(store, "w-jsx").value(), "w-jsx~4") << "the next copy follows them";
}

TEST(WidgetStoreCopies, ADuplicateRefusedHalfwayLeavesNoSecretBehind)
{
    CopiesHarness harness;
    harness.writeWidget("w.jsx");
    auto refusing = std::make_shared<RefusingSecretStore>();
    AIKeyStore keyring(refusing, "test", "Test");
    // The store gets its own AIKeyStore over the same RefusingSecretStore. Results are read
    // through the local keyring, because harness.secret looks in the harness's own one.
    auto& store = harness.make(keyring);
    store.setSchema(
        { schemaField("a", SettingField::Kind::Secret), schemaField("b", SettingField::Kind::Secret) },
        "w-jsx");
    ASSERT_TRUE(harness.setSetting(store, "a", JSONValue("one"), "w-jsx"));
    ASSERT_TRUE(harness.setSetting(store, "b", JSONValue("two"), "w-jsx"));
    // An item left under the new copy's account is put back, not lost.
    ASSERT_TRUE(keyring.set("older", WidgetStore::secretAccount("w-jsx~2", "a")));

    // One store is let through and the next refused: a is written to the new account, then b
    // fails. The write that puts "older" back comes after the refusal and works again.
    refusing->storesBeforeRefusal = 1;
    auto refused = harness.duplicate(store, "w-jsx");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Couldn't save b in the keyring.");
    // By now "one" had replaced "older", so undoing the copy means restoring the previous value
    // and not just clearing the account. The account for b was never written and stays empty.
    EXPECT_EQ(keyring.get(WidgetStore::secretAccount("w-jsx~2", "a")), "older");
    EXPECT_EQ(keyring.get(WidgetStore::secretAccount("w-jsx~2", "b")), std::nullopt);
    EXPECT_FALSE(store.prefsFile().widgets.contains("w-jsx~2"));
}

TEST(WidgetStoreCopies, RemovingAFirstCopyOnlyTakesItOffTheDesktop)
{
    CopiesHarness harness;
    harness.writeWidget("w.jsx");
    harness.writePrefs(R"({"widgets": {"w-jsx": {"menuBar": true, "settings": {"city": "Oslo"},
        "offsets": {"A": {"x": 1, "y": 2}}}}})");
    auto& store = harness.make();
    auto before = store.prefs("w-jsx");

    // The first copy stands for the widget itself, so its entry stays with its settings, offsets
    // and place in the menu bar. Enabled is cleared and lastUsed is set from the virtual clock.
    store.removeFromDesktop("w-jsx");
    auto expected = before;
    expected.enabled = false;
    expected.lastUsed = referenceDateSeconds(harness.clock);
    EXPECT_EQ(harness.saved().widgets.at("w-jsx"), expected);
    EXPECT_EQ(idsOf(store.menuBarCopies()), (std::vector<std::string> { "w-jsx" }));
    EXPECT_EQ(harness.posts, 1);
    EXPECT_EQ(harness.layoutChanges, 1);
    // The copy still exists, so its hidden page elements have to be kept.
    EXPECT_TRUE(harness.forgotten.empty());

    // A first copy without an entry gains one, disabled.
    harness.writeWidget("v.jsx");
    // The file was written after the store was made, so a rescan is needed before the store knows
    // the widget.
    store.rescan();
    store.removeFromDesktop("v-jsx");
    EXPECT_FALSE(harness.saved().widgets.at("v-jsx").enabled);
}

TEST(WidgetStoreCopies, RemovingAFurtherCopyDeletesItWithItsSecretsAndHiddenElements)
{
    CopiesHarness harness;
    harness.writeWidget("w.jsx");
    auto& store = harness.make();
    store.setSchema({ schemaField("token", SettingField::Kind::Secret) }, "w-jsx");
    ASSERT_TRUE(harness.duplicate(store, "w-jsx"));
    ASSERT_TRUE(harness.duplicate(store, "w-jsx"));
    // The secret is set after both duplicates exist, so it belongs to w-jsx~3 alone and its
    // removal can be told apart from the other copies' items.
    ASSERT_TRUE(harness.setSetting(store, "token", JSONValue("s3cret"), "w-jsx~3"));
    harness.resetCounts();

    // The same call that merely disables a first copy deletes a further one. The entry is gone
    // from the saved document at once, while the keyring item is checked after the keyring has
    // been answered.
    store.removeFromDesktop("w-jsx~3");
    EXPECT_FALSE(harness.saved().widgets.contains("w-jsx~3"));
    harness.answerKeyring();
    EXPECT_EQ(harness.secret("w-jsx~3", "token"), std::nullopt);
    EXPECT_EQ(harness.forgotten, (std::vector<std::string> { "w-jsx~3" }));
    EXPECT_EQ(
        idsOf(store.copies(harness.widget("w-jsx"))), (std::vector<std::string> { "w-jsx", "w-jsx~2" }));
    EXPECT_EQ(harness.layoutChanges, 1);
    EXPECT_EQ(harness.posts, 0);

    // The highest number is free again.
    auto again = harness.duplicate(store, "w-jsx");
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value(), "w-jsx~3");
}

// The path is cut after the last folder whose name ends in .widget, and without such a folder the
// file itself is the item. For A.widget/B.widget/index.jsx that is A.widget/B.widget, so the outer
// folder and its other contents stay.
TEST(WidgetStoreCopies, DeletionItemsAreTheInnermostWidgetFolderOrTheFile)
{
    struct Case {
        std::string relativePath;
        std::string item;
    };
    const Case cases[] = {
        { "clock.jsx", "clock.jsx" },
        { "Weather.widget/index.jsx", "Weather.widget" },
        { "Tools/Weather.widget/lib/index.jsx", "Tools/Weather.widget" },
        { "Tools/clock.jsx", "Tools/clock.jsx" },
        { "A.widget/B.widget/index.jsx", "A.widget/B.widget" },
        { "Tools//Weather.widget/index.jsx", "Tools/Weather.widget" },
        { "Clock.widget", "Clock.widget" }, // the last part is the widget's own file, never its folder
        { "", "" },
    };
    for (const auto& test : cases)
        EXPECT_EQ(WidgetStore::deletionItem(test.relativePath), test.item) << test.relativePath;
}

TEST(WidgetStoreCopies, DeletingMovesTheItemAndForgetsEveryWidgetInside)
{
    CopiesHarness harness;
    harness.writeWidget("Tools/Weather.widget/index.jsx");
    harness.writeWidget("Tools/Weather.widget/radar.jsx");
    // This name begins with the same characters as the folder Weather.widget but is not inside it.
    // Comparing paths as plain text prefixes would delete this widget too.
    harness.writeWidget("Tools/Weather.widgetx.jsx");
    harness.writeWidget("Tools/clock.jsx");
    harness.writeWidget("Pack/Radio.jsx", harness.communityFolder);
    const std::string index = "Tools-Weather-widget-index-jsx";
    const std::string radar = "Tools-Weather-widget-radar-jsx";
    const std::string clock = "Tools-clock-jsx";
    // Each stack mixes copies that go with ones that stay. S keeps clock alone, while T keeps
    // clock's two disabled copies and loses radar, its active member.
    harness.writePrefs(R"({"stackActive": {"S": "Tools-Weather-widget-index-jsx~2",
                                           "T": "Tools-Weather-widget-radar-jsx"},
        "widgets": {
        "Tools-Weather-widget-index-jsx": {"settings": {"token": "@keychain"}},
        "Tools-Weather-widget-index-jsx~2": {"copyOf": "Tools-Weather-widget-index-jsx",
                                             "settings": {"token": "@keychain"}, "stack": "S"},
        "Tools-Weather-widget-radar-jsx": {"stack": "T", "enabled": false},
        "Tools-clock-jsx": {"stack": "S", "menuBar": true},
        "Tools-clock-jsx~2": {"copyOf": "Tools-clock-jsx", "stack": "T", "enabled": false},
        "Tools-clock-jsx~3": {"copyOf": "Tools-clock-jsx", "stack": "T", "enabled": false}}})");
    ASSERT_TRUE(harness.secrets.set("a", WidgetStore::secretAccount(index, "token")));
    ASSERT_TRUE(harness.secrets.set("b", WidgetStore::secretAccount(index + "~2", "token")));
    auto& store = harness.make();
    FakeTrash trash(harness.temporary.path() / "trash");
    // The operation belongs to this store object, so it has to be assigned after make, which
    // builds a new one.
    store.trashItem = trash.operation();
    store.setStatus(WidgetStatus::ok(), index);
    store.setStatus(WidgetStatus::error("oops"), radar);
    store.setStatus(WidgetStatus::ok(), clock);
    harness.resetCounts();

    std::vector<std::string> deletedIDs;
    // widgetsDeleted tells in advance what a deletion would take along: asking about index names
    // radar as well, because both live in the same folder. For a community widget the list is
    // empty.
    for (const auto& widget : store.widgetsDeleted(harness.widget(index)))
        deletedIDs.push_back(widget.id);
    EXPECT_EQ(deletedIDs, (std::vector<std::string> { index, radar }));
    EXPECT_TRUE(store.widgetsDeleted(harness.widget("community-Pack-Radio-jsx")).empty());

    auto deleted = store.deleteWidget(harness.widget(index));
    ASSERT_TRUE(deleted) << deleted.error();
    harness.answerKeyring();
    EXPECT_EQ(deleted.value(), trash.folder / "Weather.widget");
    // The folder is moved once as a whole, although two widgets inside it are forgotten.
    EXPECT_EQ(trash.items, (std::vector<fs::path> { harness.widgetsFolder / "Tools/Weather.widget" }));
    EXPECT_TRUE(fs::exists(trash.folder / "Weather.widget/radar.jsx"));

    auto saved = harness.saved();
    EXPECT_EQ(saved, store.prefsFile());
    std::set<std::string> left;
    for (const auto& [id, prefs] : saved.widgets)
        left.insert(id);
    EXPECT_EQ(left, (std::set<std::string> { clock, clock + "~2", clock + "~3" }));
    // Stack S is left with one copy and dissolves; stack T keeps its two hidden copies, and no longer names
    // the deleted copy as its active member.
    EXPECT_EQ(saved.widgets.at(clock).stack, std::nullopt);
    EXPECT_FALSE(saved.stackActive.contains("S"));
    EXPECT_FALSE(saved.stackActive.contains("T"));
    EXPECT_EQ(saved.widgets.at(clock + "~2").stack, "T");

    // Statuses are kept apart from the document and need their own cleanup. The failed radar page
    // must not leave an error behind for a widget that no longer exists.
    EXPECT_EQ(store.statuses().size(), 1u);
    EXPECT_TRUE(store.statuses().contains(clock));
    EXPECT_TRUE(harness.memory->items().empty());
    // Hidden elements are forgotten for each copy of both widgets, not just for the widget that
    // was asked about.
    EXPECT_EQ(harness.forgotten, (std::vector<std::string> { index, index + "~2", radar }));
    EXPECT_FALSE(store.widget(index));
    EXPECT_FALSE(store.widget(radar));
    EXPECT_TRUE(store.widget("Tools-Weather-widgetx-jsx"));
    EXPECT_EQ(harness.posts, 0);
    EXPECT_EQ(harness.layoutChanges, 1);

    // A widget made again under the same path starts clean: a new further copy finds nothing of the old one.
    harness.writeWidget("Tools/Weather.widget/index.jsx");
    store.rescan();
    // The id index~2 was in use before, with a stack and a secret. Getting the same id again makes
    // leftovers visible in the checks below.
    auto made = harness.duplicate(store, index);
    ASSERT_TRUE(made);
    ASSERT_EQ(made.value(), index + "~2");
    EXPECT_EQ(store.prefs(index + "~2").stack, std::nullopt);
    EXPECT_TRUE(store.prefs(index + "~2").settings.empty());
    EXPECT_EQ(harness.secret(index + "~2", "token"), std::nullopt);
}

// The Trash has to be asked before anything is forgotten. If preferences or secrets went first, a
// refusal would leave the widget's files in place without its settings.
TEST(WidgetStoreCopies, ADeletionTheTrashRefusesChangesNothing)
{
    CopiesHarness harness;
    harness.writeWidget("clock.jsx");
    harness.writeWidget("Pack/Radio.jsx", harness.communityFolder);
    harness.writePrefs(R"({"widgets": {"clock-jsx": {"settings": {"token": "@keychain"}, "stack": "S"},
        "clock-jsx~2": {"copyOf": "clock-jsx", "stack": "S"}}})");
    ASSERT_TRUE(harness.secrets.set("a", WidgetStore::secretAccount("clock-jsx", "token")));
    auto& store = harness.make();
    FakeTrash trash(harness.temporary.path() / "trash");
    trash.failing = true;
    store.trashItem = trash.operation();
    store.setStatus(WidgetStatus::ok(), "clock-jsx");
    harness.resetCounts();
    // The raw text is compared, so even a rewrite of the document with the same content in another
    // form would be noticed.
    auto document = contentsOf(harness.prefsURL);
    auto widgets = store.widgets();

    auto refused = store.deleteWidget(harness.widget("clock-jsx"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The item could not be moved.");
    EXPECT_EQ(contentsOf(harness.prefsURL), document);
    EXPECT_EQ(store.prefsFile(), harness.saved());
    EXPECT_EQ(store.widgets(), widgets);
    EXPECT_TRUE(store.statuses().contains("clock-jsx"));
    EXPECT_EQ(harness.secret("clock-jsx", "token"), "a");
    EXPECT_TRUE(harness.forgotten.empty());
    EXPECT_EQ(harness.layoutChanges, 0);

    // A community widget is never deleted, and the Trash is not asked.
    trash.items.clear();
    auto community = store.deleteWidget(harness.widget("community-Pack-Radio-jsx"));
    ASSERT_TRUE(community);
    EXPECT_EQ(community.value(), std::nullopt);
    EXPECT_TRUE(trash.items.empty());
    EXPECT_TRUE(fs::exists(harness.communityFolder / "Pack/Radio.jsx"));
}

// The pack's widgets pass their entries, secrets, hidden elements and stack places to the
// community widgets with the same relative paths. The top-level clock.jsx shares the file name but
// is outside the pack and keeps its own entry.
TEST(WidgetStoreCopies, MigratingAPackCarriesEveryCopyWithItsSecretsToTheCommunityIDs)
{
    CopiesHarness harness;
    harness.writeWidget("My Pack/clock.jsx");
    harness.writeWidget("My Pack/weather.jsx");
    harness.writeWidget("clock.jsx");
    harness.writeWidget("clock.jsx", harness.communityFolder);
    harness.writeWidget("weather.jsx", harness.communityFolder);
    // The community clock already has a first copy and a ~2, so the pack's copies collide with
    // both. The weather widget has an entry for ~5 but none for its first copy, which covers a
    // missing source entry.
    harness.writePrefs(R"({"stackActive": {"S": "My_Pack-clock-jsx~2"}, "widgets": {
        "My_Pack-clock-jsx": {"settings": {"token": "@keychain", "city": "Paris"}, "stack": "S"},
        "My_Pack-clock-jsx~2": {"copyOf": "My_Pack-clock-jsx", "settings": {"token": "@keychain"}, "stack": "S"},
        "My_Pack-clock-jsx~3": {"copyOf": "My_Pack-clock-jsx", "menuBar": true},
        "My_Pack-weather-jsx~5": {"copyOf": "My_Pack-weather-jsx", "notch": true},
        "community-clock-jsx": {"enabled": false},
        "community-clock-jsx~2": {"copyOf": "community-clock-jsx", "notch": true},
        "clock-jsx": {"settings": {"city": "Rome"}}}})");
    ASSERT_TRUE(harness.secrets.set("t1", WidgetStore::secretAccount("My_Pack-clock-jsx", "token")));
    ASSERT_TRUE(harness.secrets.set("t2", WidgetStore::secretAccount("My_Pack-clock-jsx~2", "token")));
    auto& store = harness.make();
    FakeTrash trash(harness.temporary.path() / "trash");
    store.trashItem = trash.operation();
    auto before = store.prefsFile().widgets;

    auto migrated = harness.migrateInstalledPack(store, harness.widgetsFolder / "My Pack");
    ASSERT_TRUE(migrated) << migrated.error();

    // A carried copy keeps all its preferences except copyOf, which must name the community widget
    // or the copy would no longer be listed under it.
    auto carried = [&](const std::string& id, const std::string& copyOf) {
        auto prefs = before.at(id);
        prefs.copyOf = copyOf;
        return prefs;
    };
    WidgetPrefs weather;
    auto saved = harness.saved();
    // The pack's first copy replaces the community entry that was disabled. The community ~2 keeps
    // its number, so the pack's ~2 becomes ~3 and its ~3 becomes ~4, while weather's ~5 is free
    // and stays. The weather widget gains a default entry for its first copy.
    EXPECT_EQ(saved.widgets,
        (std::map<std::string, WidgetPrefs> {
            { "clock-jsx", before.at("clock-jsx") },
            { "community-clock-jsx", before.at("My_Pack-clock-jsx") },
            { "community-clock-jsx~2", before.at("community-clock-jsx~2") },
            { "community-clock-jsx~3", carried("My_Pack-clock-jsx~2", "community-clock-jsx") },
            { "community-clock-jsx~4", carried("My_Pack-clock-jsx~3", "community-clock-jsx") },
            { "community-weather-jsx", weather },
            { "community-weather-jsx~5", carried("My_Pack-weather-jsx~5", "community-weather-jsx") },
        }));
    // The stack's active member is stored as a copy id, so it has to follow the renumbering from
    // ~2 to ~3.
    EXPECT_EQ(saved.stackActive.at("S"), "community-clock-jsx~3");
    EXPECT_EQ(harness.secret("community-clock-jsx", "token"), "t1");
    EXPECT_EQ(harness.secret("community-clock-jsx~3", "token"), "t2");
    EXPECT_EQ(harness.memory->items().size(), 2u) << "the old accounts are gone";
    // Each pair must use the final number, or hidden elements would end up with the community ~2
    // that was there before. The first weather copy is moved too, although it had no entry.
    EXPECT_EQ(harness.moved,
        (std::vector<std::pair<std::string, std::string>> {
            { "My_Pack-clock-jsx", "community-clock-jsx" },
            { "My_Pack-clock-jsx~2", "community-clock-jsx~3" },
            { "My_Pack-clock-jsx~3", "community-clock-jsx~4" },
            { "My_Pack-weather-jsx", "community-weather-jsx" },
            { "My_Pack-weather-jsx~5", "community-weather-jsx~5" },
        }));
    EXPECT_EQ(trash.items, (std::vector<fs::path> { harness.widgetsFolder / "My Pack" }));
    EXPECT_FALSE(store.widget("My_Pack-clock-jsx"));
    EXPECT_EQ(idsOf(store.copies(harness.widget("community-clock-jsx"))),
        (std::vector<std::string> { "community-clock-jsx", "community-clock-jsx~2", "community-clock-jsx~3",
            "community-clock-jsx~4" }));
    EXPECT_GE(harness.layoutChanges, 1);
}

// The secrets are copied before the document is changed or the pack goes to the Trash. A refusal
// at this first stage can then be undone completely, with the old accounts still holding their
// values.
TEST(WidgetStoreCopies, AMigrationTheKeyringRefusesChangesNothing)
{
    CopiesHarness harness;
    harness.writeWidget("My Pack/clock.jsx");
    harness.writePrefs(R"({"widgets": {
        "My_Pack-clock-jsx": {"settings": {"token": "@keychain"}},
        "My_Pack-clock-jsx~2": {"copyOf": "My_Pack-clock-jsx", "settings": {"token": "@keychain"}}}})");
    auto refusing = std::make_shared<RefusingSecretStore>();
    AIKeyStore keyring(refusing, "test", "Test");
    ASSERT_TRUE(keyring.set("t1", WidgetStore::secretAccount("My_Pack-clock-jsx", "token")));
    ASSERT_TRUE(keyring.set("t2", WidgetStore::secretAccount("My_Pack-clock-jsx~2", "token")));
    auto& store = harness.make(keyring);
    FakeTrash trash(harness.temporary.path() / "trash");
    store.trashItem = trash.operation();
    auto document = contentsOf(harness.prefsURL);
    auto inMemory = store.prefsFile();

    // The first secret reaches its community account and the second is refused. The finished one
    // must be cleared again, which the check for community-clock-jsx below confirms.
    refusing->storesBeforeRefusal = 1;
    auto refused = harness.migrateInstalledPack(store, harness.widgetsFolder / "My Pack");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Couldn't save token in the keyring.");
    EXPECT_EQ(contentsOf(harness.prefsURL), document);
    EXPECT_EQ(store.prefsFile(), inMemory);
    EXPECT_EQ(keyring.get(WidgetStore::secretAccount("My_Pack-clock-jsx", "token")), "t1");
    EXPECT_EQ(keyring.get(WidgetStore::secretAccount("My_Pack-clock-jsx~2", "token")), "t2");
    EXPECT_EQ(keyring.get(WidgetStore::secretAccount("community-clock-jsx", "token")), std::nullopt);
    EXPECT_TRUE(harness.moved.empty());
    EXPECT_TRUE(trash.items.empty());
}

// The Trash comes last, after the converted document is saved. A refusal there does not undo the
// conversion: the entry is already under the community id, while the pack's folder stays where it
// was.
TEST(WidgetStoreCopies, AMigrationTheTrashRefusesKeepsTheSavedDocumentAndDoesNotRescan)
{
    CopiesHarness harness;
    harness.writeWidget("My Pack/clock.jsx");
    harness.writePrefs(R"({"widgets": {"My_Pack-clock-jsx": {"menuBar": true}}})");
    auto& store = harness.make();
    FakeTrash trash(harness.temporary.path() / "trash");
    trash.failing = true;
    store.trashItem = trash.operation();
    // This file appears after the store's scan, so the store can learn of it just by scanning
    // again. Its absence at the end shows that the refused migration returned before a rescan.
    harness.writeWidget("late.jsx");

    // The location may end in a separator; the pack's name is still its last component.
    auto refused = harness.migrateInstalledPack(store, harness.widgetsFolder / "My Pack" / "");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The item could not be moved.");
    EXPECT_EQ(harness.saved().widgets.at("community-clock-jsx").menuBar, true);
    EXPECT_FALSE(harness.saved().widgets.contains("My_Pack-clock-jsx"));
    EXPECT_FALSE(store.widget("late-jsx"));
    EXPECT_EQ(harness.layoutChanges, 0);
}
