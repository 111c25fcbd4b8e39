// The mood editor's model over a real widget store and mood controller: what it shows for a mood never
// changed, how picking the mood's own theme or side again drops that part of the customisation, how the
// widget toggles store the whole list, and which widgets the search offers.
#include "Moods/MoodEditorContent.h"

#include "Moods/MoodTestSupport.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

class MoodEditorContentTest : public ::testing::Test, public testing::MoodHarness {
protected:
    MoodEditorContentTest()
    {
        for (const char* folder : { "focus.widget", "clock.widget", "todo.widget", "daylight.widget" })
            writeFileBelow(communityFolder, std::string(folder) + "/index.jsx", widgetText);
        for (const char* file : { "Alarm Clock.jsx", "Notes.jsx", "Old Clock.coffee", "Clock Page.jsx" })
            writeFileBelow(widgetsFolder, file, widgetText);
        make().rescan();
        // The catalogue names the clock "Time": a search for clock no longer finds it, though its id has it.
        store->communityNames()["clock.widget"] = "Time";
        store->setStatus(WidgetStatus::notWidget(), "Clock_Page-jsx");
        makeController();
    }

    std::string id(const char* folder) const { return store->communityWidget(folder)->id; }
    std::vector<std::string> catalogueIDs() const
    {
        return { id("focus.widget"), id("clock.widget"), id("todo.widget"), id("daylight.widget") };
    }
    MoodEditorContent editor() { return { *controller, *store, Mood::catalogue().front() }; }
};

TEST_F(MoodEditorContentTest, AMoodNeverChangedShowsTheCatalogue)
{
    auto focus = editor();
    EXPECT_EQ(focus.title(), "Customize Focus");
    EXPECT_FALSE(focus.canReset());
    EXPECT_EQ(focus.theme(), "midnight");
    EXPECT_EQ(focus.anchor(), "left");
    EXPECT_EQ(focus.chosen(), catalogueIDs());
    EXPECT_EQ(focus.selectedText(), "4 selected");
}

TEST_F(MoodEditorContentTest, PickingTheMoodsOwnThemeOrSideAgainDropsIt)
{
    auto focus = editor();
    focus.setTheme("neon");
    EXPECT_EQ(controller->custom().at("focus").theme, "neon");
    EXPECT_TRUE(focus.canReset());
    focus.setTheme("midnight");
    EXPECT_FALSE(controller->custom().count("focus"));
    EXPECT_FALSE(focus.canReset());

    focus.setAnchor("right");
    EXPECT_EQ(focus.anchor(), "right");
    EXPECT_TRUE(focus.canReset());
    focus.setAnchor("left");
    EXPECT_FALSE(focus.canReset());
    EXPECT_FALSE(controller->custom().count("focus"));
}

TEST_F(MoodEditorContentTest, TogglesStoreTheWholeList)
{
    auto focus = editor();
    focus.setChosen("Alarm_Clock-jsx", MoodEditorContent::Chosen::Yes);
    auto longer = catalogueIDs();
    longer.push_back("Alarm_Clock-jsx");
    EXPECT_EQ(focus.chosen(), longer);
    EXPECT_TRUE(focus.canReset());
    // Once more changes nothing; off again gives the catalogue's list, stored in full, not customised.
    focus.setChosen("Alarm_Clock-jsx", MoodEditorContent::Chosen::Yes);
    EXPECT_EQ(focus.chosen(), longer);
    focus.setChosen("Alarm_Clock-jsx", MoodEditorContent::Chosen::No);
    EXPECT_EQ(controller->custom().at("focus").widgets, catalogueIDs());
    EXPECT_FALSE(focus.canReset());

    focus.setChosen("Alarm_Clock-jsx", MoodEditorContent::Chosen::Yes);
    focus.reset();
    EXPECT_FALSE(controller->custom().count("focus"));
    EXPECT_EQ(focus.chosen(), catalogueIDs());
}

TEST_F(MoodEditorContentTest, TheSearchMatchesDisplayNamesOfRealWidgetsOnly)
{
    auto names = [](const std::vector<MoodEditorContent::Candidate>& candidates) {
        std::vector<std::string> list;
        for (const auto& candidate : candidates)
            list.push_back(candidate.name + (candidate.chosen ? " on" : ""));
        return list;
    };
    auto focus = editor();
    // Legacy widgets and pages that are not widgets are never offered; the rest is sorted by name.
    EXPECT_EQ(names(focus.candidates("")),
        (std::vector<std::string> {
            "Alarm Clock", "daylight on", "focus on", "Notes", "Time on", "todo on" }));
    EXPECT_EQ(names(focus.candidates(" \tCLOCK ")), (std::vector<std::string> { "Alarm Clock" }));
    EXPECT_TRUE(focus.candidates("zzz").empty());
    // The count takes every chosen id, listed or not.
    EXPECT_EQ(focus.selectedText(), "4 selected");
}

} // namespace
} // namespace zembrio
