// The menu-bar widgets: one status item per menu-bar copy, named "Zembrio." and the copy id and titled with
// the widget's name; its menu edits the copy or takes it out of the menu bar; an item whose copy leaves the
// menu bar goes with its popover and page.
#include "MenuBarTestSupport.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

TEST(MenuBarWidgets, TwoCopiesOfOneWidgetGetTwoItemsTitledWithItsName)
{
    MenuBarHarness harness;
    harness.start();
    harness.addCopy("Clock-jsx~2", "Clock-jsx");
    harness.putInMenuBar("Clock-jsx");
    harness.putInMenuBar("Clock-jsx~2");

    ASSERT_EQ(harness.statusItems.live.size(), 2u);
    EXPECT_EQ(harness.statusItems.madeIDs,
        (std::vector<std::string> { "Zembrio.Clock-jsx", "Zembrio.Clock-jsx~2" }));
    for (const char* copyID : { "Clock-jsx", "Clock-jsx~2" }) {
        SCOPED_TRACE(copyID);
        FakeStatusItem& item = harness.statusItem(copyID);
        EXPECT_EQ(item.title, "Clock");
        EXPECT_EQ(item.tooltip, "Clock");
        EXPECT_EQ(item.iconName, MenuBarWidgetItem::iconName);
        EXPECT_EQ(item.primaryClick, StatusItem::PrimaryClick::Activates);
        ASSERT_EQ(item.menu.size(), 4u);
        EXPECT_EQ(item.menu[0].title, "Clock");
        EXPECT_EQ(item.menu[0].enabled, StatusMenuItem::Enabled::No);
        EXPECT_EQ(item.menu[1].title, "Edit Widget");
        EXPECT_EQ(item.menu[2].kind, StatusMenuItem::Kind::Separator);
        EXPECT_EQ(item.menu[3].title, "Remove from Menu Bar");
    }
    // The popover and its page are made on the first click only.
    EXPECT_TRUE(harness.popovers.made.empty());
    EXPECT_EQ(harness.item("Clock-jsx").panel(), nullptr);
}

TEST(MenuBarWidgets, RemoveFromMenuBarClearsTheFlagAndTheItemGoesWithItsPopoverAndPage)
{
    MenuBarHarness harness;
    harness.start();
    harness.putInMenuBar("Clock-jsx");
    harness.putInMenuBar("Notes-jsx");
    harness.statusItem("Clock-jsx").activated.emit({ 400, 10 });
    harness.pageReady();
    ASSERT_TRUE(harness.popover().shown);
    int removedBefore = harness.hub.removed;

    ASSERT_TRUE(harness.statusItem("Clock-jsx").choose("Remove from Menu Bar"));
    EXPECT_FALSE(harness.store().prefs("Clock-jsx").menuBar);
    EXPECT_EQ(harness.statusItems.find("Zembrio.Clock-jsx"), nullptr);
    EXPECT_EQ(harness.menuBar->items().count("Clock-jsx"), 0u);
    EXPECT_TRUE(harness.popover().page->destroyed);
    EXPECT_FALSE(harness.popover().shown);
    EXPECT_EQ(harness.hub.removed, removedBefore + 1);
    // The other copy keeps its item.
    EXPECT_NE(harness.statusItems.find("Zembrio.Notes-jsx"), nullptr);
}

TEST(MenuBarWidgets, EditWidgetOpensTheCopysSettingsPanelAtThePointer)
{
    MenuBarHarness harness;
    harness.start();
    harness.putInMenuBar("Notes-jsx");
    harness.fakes.pointer.position = { 1500, 12 };
    ASSERT_TRUE(harness.statusItem("Notes-jsx").choose("Edit Widget"));
    ASSERT_EQ(harness.settingsPanel->shown.size(), 1u);
    EXPECT_EQ(harness.settingsPanel->shown[0], "Notes-jsx");
    EXPECT_EQ(harness.settingsPanel->nearPoints[0], (ScreenPoint { 1500, 12 }));
    // The copy stays in the menu bar.
    EXPECT_TRUE(harness.store().prefs("Notes-jsx").menuBar);
}

TEST(MenuBarWidgets, ACopyTurnedOffForTheMenuBarLosesItsItemAtTheNextSync)
{
    MenuBarHarness harness;
    harness.start();
    harness.putInMenuBar("Clock-jsx");
    EXPECT_EQ(harness.statusItems.live.size(), 1u);
    harness.putInMenuBar("Clock-jsx", false);
    EXPECT_TRUE(harness.statusItems.live.empty());
    EXPECT_TRUE(harness.menuBar->items().empty());
}

} // namespace
} // namespace zembrio::testing
