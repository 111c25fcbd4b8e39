// GeneralSettings: the behaviour switches' rules, the offer of the other app's folder, the folder chooser,
// the arrangement commands and the login item on real files.
#include "App/GeneralSettings.h"

#include "App/LoginItem.h"
#include "AppTestSupport.h"
#include "Platform/Testing/FakeConsent.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

namespace fs = std::filesystem;

// Plays the folder dialog: it returns at once and keeps the folder it was told to start in. An
// empty answer stands for Cancel.
class AnsweringChooser final : public FolderChooser {
public:
    std::optional<fs::path> chooseFolder(const fs::path& start) override
    {
        asked.push_back(start);
        return answer;
    }
    std::optional<fs::path> answer;
    std::vector<fs::path> asked;
};

class GeneralSettingsTest : public ::testing::Test {
protected:
    // Spelled out from the temporary home rather than taken from LoginItem, so the tests also
    // check where the entry is written.
    fs::path autostartFile() const { return app.home.path() / "config" / "autostart" / LoginItem::fileName; }

    // Must stay the first member: its constructor sets the environment that
    // LoginItem::defaultFile() depends on, and the model below is made from it.
    AppHarness app;
    // Refers to the model the harness owns, so a test here must not call make() again.
    AppModel& model { app.make() };
    LoginItem loginItem { LoginItem::defaultFile(), "/usr/bin/zembrio" };
    FakeConsent consent;
};

TEST_F(GeneralSettingsTest, BehaviourSwitchesAreEnabledByTheOnesAboveThem)
{
    struct Case {
        bool interaction;
        bool locked;
        // The first value of a pair is whether the switch is on, the second whether it can be
        // used.
        GeneralSettings::Toggle move;
        GeneralSettings::Toggle clear;
    };
    // The stored values keep showing while a switch is greyed out.
    const Case cases[] = {
        { true, false, { true, true }, { true, true } },
        { true, true, { false, true }, { true, false } },
        { false, false, { true, false }, { true, false } },
        { false, true, { false, false }, { true, false } },
    };
    // One object serves all four cases, so the switches must be read from the store at each call,
    // not once when the tab is made.
    GeneralSettings settings(model, loginItem, consent);
    for (const auto& test : cases) {
        model.store().setInteractionEnabled(test.interaction);
        model.store().setPositionsLocked(test.locked);
        EXPECT_EQ(settings.clickableWidgets(), (GeneralSettings::Toggle { test.interaction, true }));
        // Being on is the opposite of the lock, and being usable follows the interaction switch.
        // With interaction off and positions unlocked that gives on but greyed out.
        EXPECT_EQ(settings.moveByDragging(), test.move) << test.interaction << test.locked;
        // Usable just when interaction is on and the positions are unlocked. It reads as on in
        // every case because nothing has been stored for it.
        EXPECT_EQ(settings.clearWhileMoving(), test.clear) << test.interaction << test.locked;
    }
}

TEST_F(GeneralSettingsTest, SwitchesWriteTheStoreAndTheDefaultsAndReportIt)
{
    GeneralSettings settings(model, loginItem, consent);
    int changes = 0;
    // The connection is kept in a variable so that the observer stays connected while the switches
    // change.
    auto connection = settings.observe([&] { ++changes; });

    // The store keeps the opposite value: turning dragging off locks the positions.
    settings.setMoveByDragging(false);
    EXPECT_TRUE(model.store().positionsLocked());
    settings.setClickableWidgets(false);
    EXPECT_FALSE(model.store().interactionEnabled());
    settings.setClearWhileMoving(false);
    // Read through a second object on the same file, which shows that the value reached the disk
    // and not just the memory of the first.
    EXPECT_EQ(UserDefaults(app.defaults->file()).object("clearDesktopWhileMoving"), Json(false));
    EXPECT_FALSE(settings.clearWhileMoving().on);
    EXPECT_EQ(changes, 3);

    // A stored value that is not a Boolean reads as on, as the desktop clearer reads it.
    ASSERT_TRUE(app.defaults->set("clearDesktopWhileMoving", "no"));
    EXPECT_TRUE(settings.clearWhileMoving().on);
}

TEST_F(GeneralSettingsTest, OffersTheOtherAppsFolderOnlyWhenItIsThereAndNotInUse)
{
    const fs::path existing = app.classicFolder();
    // The folder hasn't been created yet, so there is nothing to offer, although the current
    // folder is a different one.
    EXPECT_FALSE(GeneralSettings::offersExistingFolder(existing, app.defaultFolder()));
    fs::create_directories(existing);
    struct Case {
        fs::path current;
        bool offered;
    };
    // The folders are compared by where they lead, not by their spelling: a trailing slash, "/."
    // and "widgets/../widgets" all name the folder already in use, so there is no offer. The last
    // row also starts with that folder's path but leads to its neighbour, so the offer stands.
    const Case cases[] = {
        { app.defaultFolder(), true },
        { existing, false },
        { existing.string() + "/", false },
        { existing / ".", false },
        { existing.parent_path() / "widgets" / ".." / "widgets", false },
        { existing / ".." / "other", true },
    };
    for (const auto& test : cases)
        EXPECT_EQ(GeneralSettings::offersExistingFolder(existing, test.current), test.offered)
            << test.current;

    GeneralSettings settings(model, loginItem, consent);
    model.store().start();
    EXPECT_TRUE(settings.offersExistingFolder());
    settings.useExistingFolder();
    EXPECT_EQ(model.store().folder(), existing);
    // Taking the offer ends it, because the folder is now the current one.
    EXPECT_FALSE(settings.offersExistingFolder());
    EXPECT_EQ(settings.location(), AppPaths::displayPath(existing));
}

TEST_F(GeneralSettingsTest, ChoosingAFolderStartsInTheCurrentOneAndCancellingChangesNothing)
{
    GeneralSettings settings(model, loginItem, consent);
    model.store().start();
    int changes = 0;
    auto connection = settings.observe([&] { ++changes; });
    AnsweringChooser chooser;
    settings.chooseFolder(chooser);
    // The chooser was opened once, at the current folder. As it gave no answer, the folder stays
    // and observers hear nothing.
    EXPECT_EQ(chooser.asked, (std::vector { app.defaultFolder() }));
    EXPECT_EQ(model.store().folder(), app.defaultFolder());
    EXPECT_EQ(changes, 0);

    chooser.answer = app.home.path() / "Chosen";
    // The folder is there before it is chosen, as one picked in a real dialog would be.
    fs::create_directories(*chooser.answer);
    settings.chooseFolder(chooser);
    EXPECT_EQ(model.store().folder(), *chooser.answer);
    EXPECT_EQ(changes, 1);
}

TEST_F(GeneralSettingsTest, ArrangeItemsCallTheDesktopAndUndoFollowsTheModel)
{
    GeneralSettings settings(model, loginItem, consent);
    int changes = 0;
    auto connection = settings.observe([&] { ++changes; });
    for (const auto& item : GeneralSettings::arrangeItems())
        settings.arrange(item);
    settings.undoArrange();
    // The desktop is made by the first command and used again by those after it, hence a single
    // "desktop.make". The 0 at the end of each arrangement means that no rectangles were given to
    // avoid.
    EXPECT_EQ(app.calls,
        (Calls { "desktop.make", "desktop.arrange bento left 0", "desktop.arrange bento center 0",
            "desktop.arrange bento right 0", "desktop.arrange tidy left 0", "desktop.undoArrange" }));

    EXPECT_FALSE(settings.canUndoArrange());
    model.setCanUndoArrange(true);
    EXPECT_TRUE(settings.canUndoArrange());
    // This one change comes from the model's undo state. The four arrangements and the undo above
    // were not reported, as they change nothing the tab shows.
    EXPECT_EQ(changes, 1);
}

TEST_F(GeneralSettingsTest, OpenAtLoginWritesAndRemovesTheAutostartEntry)
{
    GeneralSettings settings(model, loginItem, consent);
    EXPECT_FALSE(settings.launchAtLogin());
    settings.setLaunchAtLogin(true);
    EXPECT_TRUE(fs::is_regular_file(autostartFile()));
    EXPECT_TRUE(settings.launchAtLogin());
    EXPECT_EQ(settings.loginError(), std::nullopt);

    // A tab made anew reads the item's state.
    EXPECT_TRUE(GeneralSettings(model, loginItem, consent).launchAtLogin());

    settings.setLaunchAtLogin(false);
    EXPECT_FALSE(fs::exists(autostartFile()));
    EXPECT_FALSE(settings.launchAtLogin());
}

TEST_F(GeneralSettingsTest, AFailedChangeShowsItsErrorAndTheRealStateUntilAChangeSucceeds)
{
    // A file where the autostart folder belongs: the entry cannot be written, even by root.
    AppHarness::writeFile(autostartFile().parent_path(), "not a folder");
    GeneralSettings settings(model, loginItem, consent);
    int changes = 0;
    auto connection = settings.observe([&] { ++changes; });

    settings.setLaunchAtLogin(true);
    // The switch goes by the file, not by the request: nothing could be written, so it reads as
    // off.
    EXPECT_FALSE(settings.launchAtLogin());
    ASSERT_TRUE(settings.loginError());
    // A search that may match at position 0 alone, so this checks how the text begins. The reason
    // after it comes from the system and is not compared.
    EXPECT_EQ(settings.loginError()->rfind("Couldn't set Zembrio to open at login. ", 0), 0u)
        << *settings.loginError();
    EXPECT_EQ(settings.loginError()->back(), '.');
    EXPECT_EQ(changes, 1);

    // Takes away the file that stood in the way; the next change then makes the folder itself.
    fs::remove(autostartFile().parent_path());
    settings.setLaunchAtLogin(true);
    EXPECT_TRUE(settings.launchAtLogin());
    // The success clears the earlier error, which would otherwise stay beside a switch that works.
    EXPECT_EQ(settings.loginError(), std::nullopt);
}

TEST_F(GeneralSettingsTest, PrivacyRowsShowEachAnswerAndResetTakesOneBack)
{
    consent.states[ConsentSource::Photos] = ConsentState::Granted;
    consent.states[ConsentSource::Reminders] = ConsentState::Denied;
    GeneralSettings settings(model, loginItem, consent);
    using Row = GeneralSettings::PrivacyRow;
    // Asks for the rows anew at each call, so the same helper shows the state before and after the
    // reset.
    auto answers = [&] {
        std::vector<std::string> shown;
        for (const Row& row : settings.privacyRows())
            shown.push_back(std::string(row.title) + ": " + row.answer + (row.canReset ? " (reset)" : ""));
        return shown;
    };
    // There is a row for every source, asked or not, in a fixed order. A reset is offered for a
    // denial as well as for a grant, but not where there is no answer to take back.
    EXPECT_EQ(answers(),
        (std::vector<std::string> { "Photos: Allowed (reset)", "Calendar: Not asked yet",
            "Reminders: Not allowed (reset)", "Screen Recording: Not asked yet" }));

    int changes = 0;
    auto connection = settings.observe([&] { ++changes; });
    settings.resetConsent(ConsentSource::Photos);
    // One reset is reported once, so the tab can redraw its rows.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(consent.state(ConsentSource::Photos), ConsentState::NotDetermined);
    EXPECT_EQ(answers()[0], "Photos: Not asked yet");
}

} // namespace
} // namespace zembrio::testing
