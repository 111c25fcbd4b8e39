// The builder's preview column: the badge, the placeholder, the details and the buttons with their enabling
// through the states of a new and of an edited widget.
#include "AI/AIPreviewContent.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

using namespace AIPreviewContent;

// Builds the facts by hand, changes them step by step as a builder session would, and checks what
// each function derives. Nothing is remembered between calls, so the facts alone decide the
// outcome. The badge and the apply button depend on comparing the draft's version with the applied
// one, which is why the tests mostly change version numbers.
Draft draft(int version)
{
    Draft made;
    made.code = "export default () => null;";
    made.image = std::string("\x89PNG", 4);
    made.version = version;
    return made;
}

// Leaves the installed, applied and undo facts at their defaults; tests set those themselves.
Facts creating(std::optional<Draft> shown, bool working = false)
{
    Facts made;
    made.draft = std::move(shown);
    made.isWorking = working;
    return made;
}

Facts editing(std::optional<Draft> shown)
{
    Facts made = creating(std::move(shown));
    made.isEdit = true;
    return made;
}

// Each button as "title" or "title (off)".
std::vector<std::string> row(const Facts& facts)
{
    std::vector<std::string> titles;
    // There is no copy button without a draft, so the row then starts with the mode buttons.
    if (auto copy = copyButton(facts))
        titles.push_back(copy->title);
    for (const auto& button : modeButtons(facts))
        titles.push_back(std::string(button.title) + (button.enabled ? "" : " (off)"));
    return titles;
}

using Titles = std::vector<std::string>;

TEST(AIPreviewContentTest, ANewWidgetGoesFromPlaceholderToPreviewToSaved)
{
    Facts facts = creating(std::nullopt, true);
    EXPECT_STREQ(placeholder(facts), "Building");
    EXPECT_FALSE(showsPicture(facts));
    EXPECT_EQ(badge(facts), std::nullopt);
    EXPECT_TRUE(details(facts).empty());
    // The buttons are already there while nothing can be added, only switched off.
    EXPECT_EQ(row(facts), (Titles { "Add to Menu Bar (off)", "Add to Desktop (off)" }));
    facts.isWorking = false;
    EXPECT_STREQ(placeholder(facts), "Your widget will appear here");

    facts.draft = draft(1);
    EXPECT_TRUE(showsPicture(facts));
    EXPECT_EQ(badge(facts), "Preview");
    EXPECT_EQ(row(facts), (Titles { "Copy Code", "Add to Menu Bar", "Add to Desktop" }));
    // The last button of the row is the prominent one.
    EXPECT_EQ(modeButtons(facts).back().style, Style::Prominent);

    // Installed: the install made that version the applied one.
    facts.installed = true;
    // Applied version 1 equals the draft's version, so the badge says "Saved" and there is nothing
    // to update. Draft 2 differs from it and turns both back.
    facts.appliedVersion = 1;
    EXPECT_EQ(badge(facts), "Saved");
    EXPECT_EQ(row(facts), (Titles { "Copy Code", "Update Widget (off)" }));
    facts.draft = draft(2);
    EXPECT_EQ(badge(facts), "Preview");
    EXPECT_EQ(row(facts), (Titles { "Copy Code", "Update Widget" }));
    // Refused commands: installed, nothing applied.
    facts.appliedVersion.reset();
    // With no applied version no draft counts as saved, so the update stays available even though
    // the widget is installed.
    EXPECT_EQ(badge(facts), "Preview");
    EXPECT_EQ(row(facts), (Titles { "Copy Code", "Update Widget" }));
}

TEST(AIPreviewContentTest, AnEditedWidgetAppliesFromItsFirstChangeAndUndoes)
{
    // Version 0 is the edited widget before any change: it has a picture and code to copy, but no
    // badge and nothing to apply.
    Facts facts = editing(draft(0));
    EXPECT_EQ(badge(facts), std::nullopt);
    EXPECT_EQ(row(facts), (Titles { "Copy Code", "Apply Changes (off)" }));
    facts.draft = draft(3);
    EXPECT_EQ(badge(facts), "Preview");
    EXPECT_EQ(row(facts), (Titles { "Copy Code", "Apply Changes" }));
    facts.appliedVersion = 3;
    facts.canUndo = true;
    EXPECT_EQ(badge(facts), "Saved");
    // Undo stands between copying and applying, and it can be used although there is nothing new
    // to apply.
    EXPECT_EQ(row(facts), (Titles { "Copy Code", "Undo", "Apply Changes (off)" }));
    facts.draft = draft(4);
    EXPECT_EQ(badge(facts), "Preview");
    EXPECT_EQ(row(facts), (Titles { "Copy Code", "Undo", "Apply Changes" }));
    // Undone: the undo and the applied version go.
    facts.draft = draft(3);
    // The draft is at version 3 again, which was applied before. With the applied version cleared
    // it counts as a preview and can be applied once more.
    facts.appliedVersion.reset();
    facts.canUndo = false;
    EXPECT_EQ(badge(facts), "Preview");
    EXPECT_EQ(row(facts), (Titles { "Copy Code", "Apply Changes" }));
}

TEST(AIPreviewContentTest, WorkOrErrorsLeaveOnlyCopyAndUndoUsable)
{
    // The first round is work without errors, the second errors without work, so each has to
    // switch the buttons off by itself.
    for (bool working : { true, false }) {
        Draft shown = draft(2);
        if (!working)
            shown.errors = { "ReferenceError: Foo is not defined", "second", "third" };
        Facts created = creating(shown, working);
        EXPECT_EQ(row(created), (Titles { "Copy Code", "Add to Menu Bar (off)", "Add to Desktop (off)" }));
        Facts edited = editing(shown);
        edited.isWorking = working;
        edited.canUndo = true;
        EXPECT_EQ(row(edited), (Titles { "Copy Code", "Undo", "Apply Changes (off)" }));
    }
}

TEST(AIPreviewContentTest, DetailsListTheFirstErrorTheSettingsAndCommands)
{
    Draft shown = draft(1);
    EXPECT_TRUE(details(creating(shown)).empty()) << "nothing to tell";
    shown.errors = { "ReferenceError: Foo is not defined", "TypeError", "SyntaxError" };
    shown.settings = { "City", "Units" };
    shown.commands = { "uptime" };
    // Without an image the placeholder returns, although there is a draft; the badge follows the
    // version and stays.
    shown.image.reset();
    Facts facts = creating(shown);
    EXPECT_FALSE(showsPicture(facts)) << "a render that showed nothing";
    EXPECT_STREQ(placeholder(facts), "Your widget will appear here");
    EXPECT_EQ(badge(facts), "Preview");
    // The order is fixed: error, settings, commands. Only the first of the three errors is told,
    // the setting names are joined by commas, and the command itself is not named.
    std::vector<Detail> expected {
        { "exclamationmark.triangle.fill", "ReferenceError: Foo is not defined", Tone::Error, 3 },
        { "slider.horizontal.3", "Settings: City, Units", Tone::Dim, 2 },
        { "terminal", "Runs commands on your computer \u2014 you'll be asked first", Tone::Warning, 0 },
    };
    EXPECT_EQ(details(facts), expected);
}

} // namespace
} // namespace zembrio
