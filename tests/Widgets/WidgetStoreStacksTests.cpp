// The widget store's stacks (members, the active member, joining, leaving, stepping and tidying), nested
// batches, and the snapshots that let the user undo an automatic arrangement.
#include "WidgetStoreCopiesSupport.h"

#include <gtest/gtest.h>
#include <regex>

using namespace zembrio;
using namespace zembrio::testing;

namespace {

using IDs = std::vector<std::string>;

// Widgets a, b and c (ids a-jsx, b-jsx, c-jsx) and the given document.
WidgetStore& storeWith(CopiesHarness& harness, const std::string& document)
{
    // The three files and the document are written before the store is made, so the store starts
    // from them. A test that needs another widget has to write it before calling this.
    for (const auto* path : { "a.jsx", "b.jsx", "c.jsx" })
        harness.writeWidget(path);
    harness.writePrefs(document);
    return harness.make();
}

} // namespace

// The copy that was already in place gives the new stack its screen and becomes its active member;
// the copy that joins brings only its own offsets. Here b-jsx takes LEFT from a-jsx and keeps 5, 6
// for display X.
TEST(WidgetStoreStacks, AddingIntoALoneCopyFormsANewStackInOneBatch)
{
    CopiesHarness harness;
    auto& store = storeWith(harness, R"({"widgets": {
        "a-jsx": {"screen": {"display": {"_0": "LEFT"}}}, "b-jsx": {"offsets": {"X": {"x": 5, "y": 6}}}}})");
    harness.forgetSaved();

    store.addToStack("b-jsx", "a-jsx");
    auto saved = harness.saved();
    auto stack = saved.widgets.at("a-jsx").stack;
    ASSERT_TRUE(stack);
    // The new stack id must be an upper-case version 4 UUID: the third group starts with 4 and the
    // fourth with 8, 9, A or B.
    EXPECT_TRUE(std::regex_match(
        *stack, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << *stack;
    EXPECT_EQ(saved.widgets.at("b-jsx").stack, stack);
    EXPECT_EQ(saved.widgets.at("b-jsx").screen, ScreenChoice::display("LEFT"));
    EXPECT_EQ(saved.widgets.at("b-jsx").offsets.at("X"), (WidgetOffset { 5, 6 }));
    EXPECT_EQ(saved.stackActive.at(*stack), "a-jsx");
    // Two copies and the active entry change, yet listeners hear of it once, because the whole
    // join is one batch.
    EXPECT_EQ(harness.posts, 1);
    EXPECT_EQ(harness.layoutChanges, 1);

    auto info = store.stackInfo("b-jsx");
    ASSERT_TRUE(info);
    // Members and names run in parallel, in widget order and not in order of joining. No meta is
    // set here, so the names are plain a and b.
    EXPECT_EQ(*info, (StackInfo { *stack, { "a-jsx", "b-jsx" }, { "a", "b" }, "a-jsx" }));

    // A further copy added into the stack leaves the active member as it is.
    store.addToStack("c-jsx", "b-jsx");
    // The target b-jsx is not the active member, which shows that any member can be named to reach
    // the stack and that naming one does not activate it.
    EXPECT_EQ(harness.saved().stackActive.at(*stack), "a-jsx");
    EXPECT_EQ(idsOf(store.stackMembers(*stack)), (IDs { "a-jsx", "b-jsx", "c-jsx" }));

    // Adding a copy into itself forms no stack of one.
    store.addToStack("a-jsx~9", "a-jsx~9");
    EXPECT_EQ(store.prefs("a-jsx~9").stack, std::nullopt);
}

// A move touches two stacks. When c-jsx leaves S1 for S2, only c-jsx~2 still carries S1, so its
// stack is cleared too and the S1 entry is dropped.
TEST(WidgetStoreStacks, MovingTheLastButOneCopyOutDissolvesTheOldStackInTheSameBatch)
{
    CopiesHarness harness;
    auto& store = storeWith(harness, R"({"stackActive": {"S1": "c-jsx", "S2": "a-jsx"}, "widgets": {
        "a-jsx": {"stack": "S2"}, "b-jsx": {"stack": "S2"}, "c-jsx": {"stack": "S1"},
        "c-jsx~2": {"copyOf": "c-jsx", "stack": "S1"}}})");

    store.addToStack("c-jsx", "b-jsx");
    auto saved = harness.saved();
    EXPECT_EQ(saved.widgets.at("c-jsx").stack, "S2");
    EXPECT_EQ(saved.widgets.at("c-jsx~2").stack, std::nullopt);
    // Comparing the whole map proves both that no entry for S1 is left behind and that S2 keeps
    // a-jsx active, although c-jsx was the active member where it came from.
    EXPECT_EQ(saved.stackActive, (std::map<std::string, std::string> { { "S2", "a-jsx" } }));
    EXPECT_EQ(harness.posts, 1);
    EXPECT_EQ(harness.layoutChanges, 1);

    store.removeFromStack("a-jsx");
    saved = harness.saved();
    EXPECT_EQ(saved.widgets.at("a-jsx").stack, std::nullopt);
    EXPECT_EQ(saved.stackActive.at("S2"), "b-jsx") << "the active member left, so the first visible one is";
    // The counts are not reset in this test, so 2 means one post for the move and one for the
    // removal.
    EXPECT_EQ(harness.posts, 2);

    store.removeFromStack("a-jsx"); // in no stack: nothing happens
    EXPECT_EQ(harness.posts, 2);
}

// Two counts matter here: the visible members decide what is shown, while all copies carrying the
// id decide whether tidying dissolves the stack. S has one visible member but two carriers; T has
// three carriers, of which c-jsx~2 floats.
TEST(WidgetStoreStacks, OnlyEnabledDesktopCopiesAreVisibleMembers)
{
    CopiesHarness harness;
    auto& store = storeWith(harness, R"({"stackActive": {"S": "b-jsx", "T": "c-jsx~2"}, "widgets": {
        "a-jsx": {"stack": "S"}, "b-jsx": {"stack": "S", "enabled": false},
        "c-jsx": {"stack": "T"}, "c-jsx~2": {"copyOf": "c-jsx", "stack": "T", "onTop": true},
        "c-jsx~3": {"copyOf": "c-jsx", "stack": "T"}}})");

    // One visible member shows no stack, but two copies carry the id, so tidying keeps it.
    EXPECT_EQ(store.stackInfo("a-jsx"), std::nullopt);
    store.tidyStack("S");
    EXPECT_EQ(store.prefs("a-jsx").stack, "S");
    EXPECT_EQ(store.prefs("b-jsx").stack, "S");

    // An active member that floats is not shown: the first visible member is, and tidying repairs the entry.
    auto info = store.stackInfo("c-jsx~3");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->members, (IDs { "c-jsx", "c-jsx~3" }));
    // The document still names the floating c-jsx~2 as active, so the answer comes from a fallback
    // to the first visible member and not from the stored entry.
    EXPECT_EQ(info->active, "c-jsx");
    EXPECT_EQ(store.stackInfo("c-jsx~2"), std::nullopt) << "a floating copy shows no stack";
    store.tidyStack("T");
    EXPECT_EQ(harness.saved().stackActive.at("T"), "c-jsx");

    // A widget reported as not a widget has no members.
    store.setStatus(WidgetStatus::notWidget(), "c-jsx");
    // The status is set for c-jsx alone, yet c-jsx~3 disappears as well: a status belongs to the
    // widget and so covers its further copies.
    EXPECT_TRUE(store.stackMembers("T").empty());
    EXPECT_EQ(store.stackInfo("c-jsx"), std::nullopt);
}

TEST(WidgetStoreStacks, StepsWrapAroundAndSelectingTheActiveMemberDoesNothing)
{
    CopiesHarness harness;
    auto& store = storeWith(harness, R"({"stackActive": {"S": "c-jsx"}, "widgets": {
        "a-jsx": {"stack": "S"}, "b-jsx": {"stack": "S"}, "c-jsx": {"stack": "S"},
        "a-jsx~2": {"copyOf": "a-jsx", "stack": "L"}, "b-jsx~2": {"copyOf": "b-jsx", "stack": "L", "enabled": false}}})");
    struct Case {
        int step;
        std::string active;
    };
    // The cases run in sequence, each starting where the last one ended, so their order matters.
    // With a, b, c at 0, 1, 2 and c active: 2+1 wraps to 0, 0-1 to 2, 2-4 = -2 to 1, 1+5 = 6 to 0,
    // and 0+3 to 0. A plain C++ remainder would leave -2 negative.
    const Case cases[] = { { 1, "a-jsx" }, { -1, "c-jsx" }, { -4, "b-jsx" }, { 5, "a-jsx" }, { 3, "a-jsx" } };
    for (const auto& test : cases) {
        store.stepStack("S", test.step);
        EXPECT_EQ(harness.saved().stackActive.at("S"), test.active) << test.step;
    }
    // Changing the active member is saved and changes the layout, but it does not post the
    // preference notification.
    EXPECT_EQ(harness.posts, 0);

    // The steps above saved and counted layout changes, so both records are cleared to let the
    // checks below speak only for the calls that must do nothing.
    harness.forgetSaved();
    harness.resetCounts();
    store.selectInStack("S", "a-jsx"); // already active
    store.selectInStack("S", "a-jsx~2"); // not a member
    // Two copies carry L, but b-jsx~2 is disabled, so there is nothing to step to.
    store.stepStack("L", 1); // one visible member
    store.stepStack("none", 1);
    EXPECT_FALSE(harness.wasSaved());
    EXPECT_EQ(harness.layoutChanges, 0);

    store.selectInStack("S", "b-jsx");
    EXPECT_EQ(harness.saved().stackActive.at("S"), "b-jsx");
    EXPECT_EQ(harness.layoutChanges, 1);
    EXPECT_EQ(harness.posts, 0);
}

TEST(WidgetStoreStacks, CandidatesAreOtherDesktopCopiesOutsideTheOwnStack)
{
    CopiesHarness harness;
    harness.writeWidget("d.jsx");
    auto& store = storeWith(harness, R"({"widgets": {
        "a-jsx": {"stack": "S"}, "a-jsx~2": {"copyOf": "a-jsx", "stack": "S"},
        "a-jsx~3": {"copyOf": "a-jsx", "onTop": true}, "a-jsx~4": {"copyOf": "a-jsx", "enabled": false},
        "b-jsx": {"stack": "T"}, "c-jsx": {}}})");
    // This keeps d-jsx out of both lists below, although it is otherwise an ordinary widget on the
    // desktop.
    store.setStatus(WidgetStatus::notWidget(), "d-jsx");

    // From a-jsx, the copy a-jsx~2 is left out for sharing stack S, a-jsx~3 for floating and
    // a-jsx~4 for being disabled. Being in another stack does not rule a copy out, so b-jsx stays.
    EXPECT_EQ(idsOf(store.stackCandidates({ harness.widget("a-jsx"), "a-jsx" })), (IDs { "b-jsx", "c-jsx" }));
    // c-jsx is in no stack, so only itself is excluded, and both members of S are offered
    // separately.
    EXPECT_EQ(idsOf(store.stackCandidates({ harness.widget("c-jsx"), "c-jsx" })),
        (IDs { "a-jsx", "a-jsx~2", "b-jsx" }));
}

TEST(WidgetStoreStacks, MemberNamesCarryTheCopySummary)
{
    CopiesHarness harness;
    auto& store = storeWith(harness, R"({"widgets": {
        "a-jsx": {"settings": {"city": "Oslo"}}, "a-jsx~2": {"copyOf": "a-jsx", "settings": {"city": "Rome"}},
        "a-jsx~3": {"copyOf": "a-jsx"}, "a-jsx~x": {"copyOf": "a-jsx", "settings": {"city": "Bern"}}}})");
    // The schema and the meta are set on a-jsx only and serve the names of all its copies.
    store.setSchema({ schemaField("city", SettingField::Kind::Text) }, "a-jsx");
    WidgetMeta meta;
    meta.name = "World Clock";
    store.setMeta(meta, "a-jsx");

    struct Case {
        std::string copyID;
        std::string name;
    };
    // The first copy shows the bare name even though it has a city. A further copy adds its city,
    // or the number from its id when it has no settings; the id ending in x has no number and gets
    // the bare name despite its city.
    const Case cases[] = {
        { "a-jsx", "World Clock" },
        { "a-jsx~2", "World Clock (Rome)" },
        { "a-jsx~3", "World Clock (Copy 3)" },
        { "a-jsx~x", "World Clock" },
    };
    for (const auto& test : cases)
        EXPECT_EQ(store.stackName({ harness.widget("a-jsx"), test.copyID }), test.name) << test.copyID;
}

TEST(WidgetStoreStacks, RemovingACopyFromTheDesktopTidiesItsStack)
{
    CopiesHarness harness;
    auto& store = storeWith(harness, R"({"stackActive": {"S": "a-jsx", "T": "b-jsx~2"}, "widgets": {
        "a-jsx": {"stack": "S"}, "b-jsx": {"stack": "S"},
        "b-jsx~2": {"copyOf": "b-jsx", "stack": "T"}, "c-jsx": {"stack": "T"}}})");

    // A first copy stays in its stack while hidden: two copies still carry it, and the active one is
    // repaired.
    store.removeFromDesktop("a-jsx");
    EXPECT_EQ(harness.saved().widgets.at("a-jsx").stack, "S");
    EXPECT_EQ(harness.saved().stackActive.at("S"), "b-jsx");

    // A further copy goes, and the stack it leaves with one copy dissolves.
    store.removeFromDesktop("b-jsx~2");
    auto saved = harness.saved();
    // b-jsx~2 was both the active member of T and one of its two carriers, so c-jsx is left alone
    // and loses its stack along with the entry.
    EXPECT_EQ(saved.widgets.at("c-jsx").stack, std::nullopt);
    EXPECT_FALSE(saved.stackActive.contains("T"));
}

TEST(WidgetStoreStacks, NestedBatchesSaveAndNotifyOnlyAtTheOutermostEnd)
{
    CopiesHarness harness;
    auto& store = storeWith(harness, R"({"widgets": {}})");
    harness.forgetSaved();

    store.batchUpdate([&] {
        store.addToStack("b-jsx", "a-jsx"); // a batch of its own inside this one
        // The batch inside addToStack has ended by now, and its end must not close the outer one.
        EXPECT_TRUE(store.batching());
        store.updatePrefs("c-jsx", [](WidgetPrefs& prefs) { prefs.menuBar = true; });
        store.batchUpdate(
            [&] { store.updatePrefs("c-jsx", [](WidgetPrefs& prefs) { prefs.notch = true; }); });
        // This change comes after two inner batches have ended, so it would be saved at once if
        // either of them had ended the batching.
        store.updatePrefs("c-jsx", [](WidgetPrefs& prefs) { prefs.scale = 2; });
        EXPECT_FALSE(harness.wasSaved());
        EXPECT_EQ(harness.posts, 0);
        EXPECT_EQ(harness.layoutChanges, 0);
    });
    EXPECT_FALSE(store.batching());
    EXPECT_EQ(harness.posts, 1);
    EXPECT_EQ(harness.layoutChanges, 1);
    auto saved = harness.saved();
    // The file must match the state in memory in full, so that no change held back during the
    // batch is lost.
    EXPECT_EQ(saved, store.prefsFile());
    EXPECT_TRUE(saved.widgets.at("c-jsx").notch);
    EXPECT_EQ(saved.widgets.at("c-jsx").scale, 2);
    EXPECT_TRUE(saved.widgets.at("b-jsx").stack);
}

TEST(WidgetStoreArrange, SnapshotsAreSavedAtOnceAndKeptAcrossRestarts)
{
    CopiesHarness harness;
    auto& store = storeWith(harness, R"({"widgets": {"a-jsx": {"offsets": {"M": {"x": 1, "y": 2}}}}})");
    EXPECT_FALSE(store.hasSavedArrange());
    auto before = WidgetStore::PrefsMap { { "a-jsx", store.prefs("a-jsx") } };
    auto after = before;
    // Only the copy of the map is altered, so before still holds 1, 2 and the two maps can be told
    // apart after the restart.
    after["a-jsx"].offsets["M"] = { 40, 40 };

    harness.forgetSaved();
    store.batchUpdate([&] {
        store.saveArrangeSnapshot(before);
        EXPECT_TRUE(harness.wasSaved()) << "a snapshot is written whatever the batch says";
        store.saveArrangeResult(after);
    });
    harness.resetCounts();
    // Storing a result is bookkeeping and moves no widget, so it must raise neither a notification
    // nor a layout change.
    store.saveArrangeResult(after);
    EXPECT_EQ(harness.posts, 0);
    EXPECT_EQ(harness.layoutChanges, 0);

    // The second store knows only what was written to disk. The earlier reference is not used from
    // here on.
    auto& again = harness.make();
    EXPECT_TRUE(again.hasSavedArrange());
    EXPECT_EQ(again.savedArrangeSnapshot(), before);
    EXPECT_TRUE(again.layoutUnchangedSinceArrange(after));
}

TEST(WidgetStoreArrange, OnlyOffsetsScalesAndSizeTellAChangedLayout)
{
    CopiesHarness harness;
    auto& store = storeWith(harness, R"({"widgets": {}})");
    EXPECT_FALSE(store.layoutUnchangedSinceArrange({})) << "no result saved";
    store.saveArrangeSnapshot({});
    EXPECT_FALSE(store.layoutUnchangedSinceArrange({})) << "a snapshot without a result";

    WidgetPrefs arranged;
    arranged.offsets = { { "M", { 0, 20 } } };
    // The size must be set, because the resized case below reaches through it. Scale and scaleY
    // stay absent, so that setting them to 1 counts as a change.
    arranged.size = WidgetSize { 100, 50 };
    store.saveArrangeResult({ { "a-jsx", arranged }, { "b-jsx", arranged } });

    struct Case {
        const char* name;
        std::function<void(WidgetPrefs&)> change;
        bool unchanged;
    };
    const Case cases[] = {
        { "nothing", [](WidgetPrefs&) {}, true },
        { "theme, settings and surfaces",
            [](WidgetPrefs& p) {
                p.theme = "dark";
                p.settings["k"] = 1;
                p.menuBar = true;
            },
            true },
        { "negative zero is zero", [](WidgetPrefs& p) { p.offsets["M"].x = -0.0; }, true },
        { "moved", [](WidgetPrefs& p) { p.offsets["M"].x = 11; }, false },
        { "another display",
            [](WidgetPrefs& p) {
                // Even a zero offset counts as a change when the display had no entry in the
                // result.
                p.offsets["N"] = { 0, 0 };
            },
            false },
        { "scale from absent to one", [](WidgetPrefs& p) { p.scale = 1.0; }, false },
        { "vertical scale", [](WidgetPrefs& p) { p.scaleY = 1.0; }, false },
        { "resized", [](WidgetPrefs& p) { p.size->height = 51; }, false },
        { "size dropped", [](WidgetPrefs& p) { p.size.reset(); }, false },
    };
    for (const auto& test : cases) {
        // Each case starts from a fresh copy of the arranged preferences, so changes do not add
        // up.
        auto current = arranged;
        test.change(current);
        // The result also holds b-jsx, which is not passed in. A copy missing from the current map
        // is no change, whereas one missing from the result is.
        EXPECT_EQ(store.layoutUnchangedSinceArrange({ { "a-jsx", current } }), test.unchanged) << test.name;
    }
    EXPECT_TRUE(store.layoutUnchangedSinceArrange({})) << "an empty map, with a result saved";
    EXPECT_FALSE(store.layoutUnchangedSinceArrange({ { "c-jsx", arranged } })) << "a copy the result lacks";
}
