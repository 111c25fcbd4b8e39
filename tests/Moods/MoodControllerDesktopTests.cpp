// The mood controller on the desktop: applying moods and turning them off over a real widget store and real
// files, the packing sequence on the virtual clock, the capture of the layout, the editor's changes, the
// backdrop windows per screen, the session's pauses, and what happens when the user's desktop cannot be set
// aside, read back or removed.
#include "Moods/MoodController.h"

#include "Moods/MoodTestSupport.h"
#include "Support/DocumentFile.h"
#include "Widgets/PrefsFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

namespace zembrio {
namespace {

using testing::contentsOf;
using testing::writeText;

const Mood& moodNamed(const char* id)
{
    static std::vector<Mood> moods = Mood::catalogue();
    return *std::find_if(moods.begin(), moods.end(), [&](const Mood& mood) { return mood.id == id; });
}

class MoodDesktopTest : public ::testing::Test, public testing::MoodHarness {
protected:
    MoodDesktopTest()
    {
        // Three of Focus's five widgets ship; Zen's clock, quote and daylight do too.
        for (const char* folder :
            { "focus.widget", "clock.widget", "todo.widget", "quote.widget", "daylight.widget" })
            writeFileBelow(communityFolder, std::string(folder) + "/index.jsx", widgetText);
        for (const char* file : { "Notes.jsx", "Float.jsx", "Old.coffee", "Broken.jsx" })
            writeFileBelow(widgetsFolder, file, widgetText);
        std::filesystem::create_directories(prefsURL.parent_path());
        writeText(prefsURL, R"({"widgets": {
            "Notes-jsx": {"offsets": {"screen-1": {"x": 40, "y": 60}}, "theme": "neon", "settings": {"n": 1}},
            "Notes-jsx~2": {"copyOf": "Notes-jsx", "offsets": {"screen-1": {"x": 400, "y": 60}}},
            "Float-jsx": {"onTop": true},
            "Broken-jsx": {"enabled": false}
        }})");
        make().rescan();
        store->setTheme(*WidgetTheme::fromRaw("paper"));
        before = store->prefsFile();
        makeController().start();
    }

    std::string id(const char* folder) const { return store->communityWidget(folder)->id; }
    std::vector<std::string> focusIDs() const
    {
        return { id("focus.widget"), id("clock.widget"), id("todo.widget"), id("daylight.widget") };
    }
    std::vector<std::string> enabledCopies() const
    {
        std::vector<std::string> ids;
        for (const Widget& widget : store->widgets()) {
            for (const WidgetCopy& copy : store->copies(widget)) {
                if (store->prefs(copy.id).enabled)
                    ids.push_back(copy.id);
            }
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Runs the packing sequence to its end with every widget loaded.
    void packed()
    {
        desktop.loaded = 100;
        queue.advance(5);
    }
    std::string theme() const { return std::string(store->theme().rawValue()); }
    std::string originalFile() const { return (moodsFolder / MoodController::originalFileName).string(); }

    PrefsFile before;
};

TEST_F(MoodDesktopTest, ApplyThenTurnOffGivesBackTheDesktopAsItWas)
{
    auto& moods = *controller;
    moods.apply(moodNamed("focus"));
    EXPECT_EQ(moods.activeID(), "focus");
    EXPECT_EQ(PrefsFile::load(originalFile()), before);
    EXPECT_EQ(contentsOf(moodsFolder / "state.json"), R"({"active":"focus","originalTheme":"paper"})");
    // The mood's widgets are on the main screen in the mood's theme; the floating one stays; the rest go.
    auto expected = focusIDs();
    expected.push_back("Float-jsx");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(enabledCopies(), expected);
    EXPECT_EQ(theme(), "midnight");
    EXPECT_EQ(backdrops.calls,
        (testing::TimedCalls { "0.00 screen-1 made", "0.00 screen-1 show focus",
            "0.00 screen-1 alpha 0 over 0.00", "0.00 screen-1 front", "0.00 screen-1 alpha 1 over 0.80" }));
    packed();

    backdrops.calls.clear();
    moods.turnOff();
    EXPECT_EQ(store->prefsFile(), before);
    EXPECT_EQ(theme(), "paper");
    EXPECT_FALSE(std::filesystem::exists(originalFile()));
    EXPECT_EQ(contentsOf(moodsFolder / "state.json"), "{}");
    EXPECT_EQ(moods.activeID(), std::nullopt);
    queue.advance(1);
    EXPECT_EQ(
        backdrops.calls, (testing::TimedCalls { "5.00 screen-1 alpha 0 over 0.50", "5.50 screen-1 out" }));
    EXPECT_TRUE(moods.windows().empty());
}

TEST_F(MoodDesktopTest, SwitchingMoodsKeepsTheFirstDesktopAndTheWindows)
{
    auto& moods = *controller;
    moods.apply(moodNamed("focus"));
    packed();
    auto kept = contentsOf(originalFile());
    backdrops.calls.clear();
    moods.apply(moodNamed("zen"));
    EXPECT_EQ(contentsOf(originalFile()), kept);
    EXPECT_EQ(moods.state().originalTheme, "paper");
    EXPECT_EQ(theme(), "clear");
    // The window stays, with its alpha; only its content changes.
    EXPECT_EQ(
        backdrops.calls, (testing::TimedCalls { "5.00 screen-1 frame 1280", "5.00 screen-1 show zen" }));
    // The first capture of a catalogue mood records its widgets in catalogue order: not customised.
    EXPECT_EQ(moods.custom().at("focus").widgets, focusIDs());
    EXPECT_FALSE(moods.isCustomized(moodNamed("focus")));
    packed();
    moods.turnOff();
    EXPECT_EQ(store->prefsFile(), before);
    EXPECT_EQ(theme(), "paper");
}

TEST_F(MoodDesktopTest, PackingWaitsForThePagesAtMostThreeSeconds)
{
    controller->apply(moodNamed("focus"));
    EXPECT_EQ(desktopCalls, (testing::TimedCalls { "0.00 staged yes" }));
    queue.advance(5);
    ASSERT_EQ(desktopCalls.size(), 3u);
    // The first look after 3.0 seconds packs what there is, 0.6 seconds later the desktop fades in.
    EXPECT_EQ(desktopCalls[1], "3.15 arrange bento left");
    EXPECT_EQ(desktopCalls[2], "3.75 staged no animated");
    // Half a second later the packed places are captured.
    ASSERT_TRUE(controller->custom().count("focus"));
    EXPECT_EQ(controller->custom().at("focus").layout->size(), 4u);

    // With every page loaded it packs at the first look.
    controller->turnOff();
    desktopCalls.clear();
    controller->reset(moodNamed("focus"));
    desktop.loaded = 4;
    controller->apply(moodNamed("focus"));
    queue.advance(2);
    EXPECT_EQ(desktopCalls,
        (testing::TimedCalls { "5.00 staged yes", "5.30 arrange bento left", "5.90 staged no animated" }));
}

TEST_F(MoodDesktopTest, ASecondApplyCancelsTheWaitingPacking)
{
    controller->edit(moodNamed("zen"), [](MoodCustomization& custom) { custom.anchor = "right"; });
    controller->apply(moodNamed("focus"));
    queue.advance(0.2);
    controller->apply(moodNamed("zen"));
    queue.advance(10);
    std::vector<std::string> arranged;
    for (const auto& call : desktopCalls) {
        if (call.find("arrange") != std::string::npos || call.find("animated") != std::string::npos)
            arranged.push_back(call);
    }
    EXPECT_EQ(arranged, (std::vector<std::string> { "3.35 arrange bento right", "3.95 staged no animated" }));
}

TEST_F(MoodDesktopTest, RememberedPlacesComeBackWithoutPacking)
{
    auto& moods = *controller;
    moods.apply(moodNamed("focus"));
    packed();
    // The user drags the clock; the next capture, at most 8 seconds later, records it.
    store->updatePrefs(id("clock.widget"), [](WidgetPrefs& prefs) {
        prefs.offsets["screen-1"] = { 500, 300 };
        prefs.scale = 1.5;
    });
    queue.advance(MoodController::captureInterval);
    EXPECT_EQ(moods.custom().at("focus").layout->at(id("clock.widget")).offsets.at("screen-1").x, 500);
    moods.turnOff();

    desktopCalls.clear();
    moods.apply(moodNamed("focus"));
    queue.advance(5);
    EXPECT_EQ(desktopCalls, (testing::TimedCalls { "13.00 staged no" }));
    auto clock = store->prefs(id("clock.widget"));
    EXPECT_EQ(clock.offsets.at("screen-1").x, 500);
    EXPECT_EQ(clock.scale, 1.5);
}

TEST_F(MoodDesktopTest, TheCaptureRecordsWhatIsOnTheDesktop)
{
    auto& moods = *controller;
    moods.apply(moodNamed("focus"));
    packed();
    // A widget put on the desktop joins at the end; one taken off leaves; floating, legacy widgets and pages
    // that are not widgets are never recorded.
    store->updatePrefs("Notes-jsx", [](WidgetPrefs& prefs) { prefs.enabled = true; });
    store->updatePrefs("Broken-jsx", [](WidgetPrefs& prefs) { prefs.enabled = true; });
    store->setStatus(WidgetStatus::notWidget(), "Broken-jsx");
    store->updatePrefs("Old-coffee", [](WidgetPrefs& prefs) { prefs.enabled = true; });
    store->updatePrefs(id("todo.widget"), [](WidgetPrefs& prefs) { prefs.enabled = false; });
    moods.captureLayout();
    const auto& entry = moods.custom().at("focus");
    EXPECT_EQ(entry.widgets,
        (std::vector<std::string> {
            id("focus.widget"), id("clock.widget"), id("daylight.widget"), "Notes-jsx" }));
    std::vector<std::string> recorded;
    for (const auto& [widget, layout] : *entry.layout)
        recorded.push_back(widget);
    std::sort(recorded.begin(), recorded.end());
    auto expected = *entry.widgets;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(recorded, expected);
    EXPECT_TRUE(moods.isCustomized(moodNamed("focus")));

    // An untouched desktop writes nothing.
    auto written = std::filesystem::last_write_time(moodsFolder / "custom.json");
    std::filesystem::remove(moodsFolder / "custom.json");
    moods.captureLayout();
    EXPECT_FALSE(std::filesystem::exists(moodsFolder / "custom.json")) << written.time_since_epoch().count();
}

TEST_F(MoodDesktopTest, EditsAndResetsChangeTheFileAndTheActiveMood)
{
    auto& moods = *controller;
    const Mood& focus = moodNamed("focus");
    moods.apply(focus);
    packed();
    ASSERT_TRUE(moods.custom().at("focus").layout);
    // A theme alone keeps the places and shows at once.
    moods.edit(focus, [](MoodCustomization& custom) { custom.theme = "neon"; });
    EXPECT_TRUE(moods.custom().at("focus").layout);
    EXPECT_EQ(theme(), "neon");
    // A side drops them, so the mood packs again.
    desktopCalls.clear();
    moods.edit(focus, [](MoodCustomization& custom) { custom.anchor = "center"; });
    EXPECT_FALSE(moods.custom().at("focus").layout);
    queue.advance(5);
    EXPECT_NE(
        std::find(desktopCalls.begin(), desktopCalls.end(), "5.30 arrange bento center"), desktopCalls.end());
    // A reset drops everything and applies the catalogue mood.
    moods.reset(focus);
    EXPECT_EQ(theme(), "midnight");
    EXPECT_FALSE(moods.isCustomized(focus));
    // Editing a mood that is not on changes only the file; emptying every field removes its entry.
    moods.edit(moodNamed("zen"), [](MoodCustomization& custom) { custom.theme = "solid"; });
    EXPECT_EQ(theme(), "midnight");
    moods.edit(moodNamed("zen"), [](MoodCustomization& custom) { custom.theme.reset(); });
    EXPECT_FALSE(moods.custom().count("zen"));
    EXPECT_EQ(contentsOf(moodsFolder / "custom.json").find("zen"), std::string::npos);
}

TEST_F(MoodDesktopTest, StacksAndSecondCopies)
{
    store->updatePrefs(id("clock.widget"), [](WidgetPrefs& prefs) { prefs.stack = "stack-1"; });
    store->updatePrefs(id("todo.widget"), [](WidgetPrefs& prefs) { prefs.stack = "stack-1"; });
    controller->apply(moodNamed("focus"));
    EXPECT_FALSE(store->prefs(id("clock.widget")).stack);
    EXPECT_FALSE(store->prefs("Notes-jsx~2").enabled);
}

TEST_F(MoodDesktopTest, TheSessionPausesTheBackdrops)
{
    struct Case {
        SessionEvent event;
        bool paused;
    };
    const Case cases[] = { { SessionEvent::ScreensDidSleep, true }, { SessionEvent::ScreensDidWake, false },
        { SessionEvent::SessionDidResignActive, true }, { SessionEvent::PowerStateDidChange, true },
        { SessionEvent::SessionDidBecomeActive, false } };
    for (const auto& c : cases) {
        session.send(c.event);
        EXPECT_EQ(controller->paused(), c.paused) << static_cast<int>(c.event);
    }
}

TEST_F(MoodDesktopTest, EachScreenHasItsWindow)
{
    controller->apply(moodNamed("night-owl"));
    queue.advance(1);
    backdrops.calls.clear();
    // A second screen gets its window at once, without a fade; a screen that goes takes its window along.
    screens.screens.push_back({ "screen-2", { 1280, 0, 1920, 1080 }, {}, {} });
    screens.announceChange();
    EXPECT_EQ(backdrops.calls,
        (testing::TimedCalls { "1.00 screen-1 frame 1280", "1.00 screen-1 show night-owl",
            "1.00 screen-2 made", "1.00 screen-2 show night-owl", "1.00 screen-2 alpha 1 over 0.00",
            "1.00 screen-2 front" }));
    backdrops.calls.clear();
    screens.screens.erase(screens.screens.begin());
    screens.announceChange();
    EXPECT_EQ(backdrops.calls,
        (testing::TimedCalls {
            "1.00 screen-2 frame 1920", "1.00 screen-2 show night-owl", "1.00 screen-1 out" }));
    EXPECT_EQ(controller->windows().size(), 1u);
}

TEST_F(MoodDesktopTest, AMoodOnAtLaunchShowsItsBackdropsOnly)
{
    controller->apply(moodNamed("focus"));
    packed();
    auto placed = store->prefsFile();
    backdrops.calls.clear();
    desktopCalls.clear();
    makeController().start();
    EXPECT_EQ(controller->activeID(), "focus");
    EXPECT_EQ(backdrops.calls.front(), "5.00 screen-1 made");
    EXPECT_TRUE(desktopCalls.empty());
    EXPECT_EQ(store->prefsFile(), placed);
}

TEST_F(MoodDesktopTest, TurningOffWithoutAKeptDesktopChangesNoPreferences)
{
    controller->apply(moodNamed("focus"));
    packed();
    std::filesystem::remove(originalFile());
    auto placed = store->prefsFile();
    controller->turnOff();
    EXPECT_EQ(store->prefsFile(), placed);
    EXPECT_EQ(theme(), "midnight");
    EXPECT_EQ(controller->activeID(), std::nullopt);
}

TEST_F(MoodDesktopTest, AKeptDesktopThatCannotBeReadIsNotPutBack)
{
    controller->apply(moodNamed("focus"));
    packed();
    writeText(originalFile(), R"({"widgets": {"Notes-jsx": {"enabled": "yes"}}})");
    auto placed = store->prefsFile();
    ::testing::internal::CaptureStderr();
    controller->turnOff();
    auto log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[Zembrio] Couldn't read " + originalFile()), std::string::npos) << log;
    EXPECT_EQ(store->prefsFile(), placed);
    EXPECT_EQ(theme(), "midnight");
    EXPECT_TRUE(std::filesystem::exists(originalFile()));
    EXPECT_EQ(controller->state().originalTheme, "paper");
    EXPECT_EQ(controller->activeID(), std::nullopt);
}

TEST_F(MoodDesktopTest, ADesktopThatCannotBeSetAsideKeepsTheMoodOff)
{
    // A file where the moods' folder should be refuses every write, root's too.
    std::filesystem::remove_all(moodsFolder);
    std::filesystem::create_directories(moodsFolder.parent_path());
    writeText(moodsFolder, "not a folder");
    makeController().start();
    ::testing::internal::CaptureStderr();
    controller->apply(moodNamed("focus"));
    auto log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[Zembrio] Couldn't save your desktop; the mood was not applied."), std::string::npos)
        << log;
    EXPECT_EQ(controller->activeID(), std::nullopt);
    EXPECT_EQ(store->prefsFile(), before);
    EXPECT_EQ(theme(), "paper");
    EXPECT_TRUE(controller->windows().empty());
    EXPECT_TRUE(desktopCalls.empty());
    EXPECT_TRUE(alerts.shown.empty()) << "told after the call returns";
    queue.advance(0);
    EXPECT_EQ(
        alerts.shown, (std::vector<std::string> { "Couldn't save your desktop; the mood was not applied." }));
}

TEST_F(MoodDesktopTest, AKeptDesktopTheSystemRefusesToRemoveIsNeverPutBackAgain)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root: MoodsTestsUnprivileged runs this as another user";
    controller->apply(moodNamed("focus"));
    packed();
    std::filesystem::permissions(
        moodsFolder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    ::testing::internal::CaptureStderr();
    controller->turnOff();
    auto log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[Zembrio] Couldn't remove " + originalFile()), std::string::npos) << log;
    EXPECT_EQ(store->prefsFile(), before);
    EXPECT_TRUE(std::filesystem::exists(originalFile()));
    EXPECT_EQ(contentsOf(moodsFolder / "state.json"), R"({"originalUsed":true})");
    EXPECT_FALSE(controller->hasOriginal());

    // After a relaunch too, turning off puts nothing back.
    makeController().start();
    store->updatePrefs("Notes-jsx", [](WidgetPrefs& prefs) { prefs.offsets["screen-1"] = { 1, 2 }; });
    auto changed = store->prefsFile();
    controller->turnOff();
    EXPECT_EQ(store->prefsFile(), changed);

    // The next mood sets the desktop aside afresh.
    std::filesystem::permissions(moodsFolder, std::filesystem::perms::owner_all);
    controller->apply(moodNamed("zen"));
    EXPECT_EQ(PrefsFile::load(originalFile()), changed);
    EXPECT_FALSE(controller->state().originalUsed);
    packed();
    controller->turnOff();
    EXPECT_EQ(store->prefsFile(), changed);
    EXPECT_FALSE(std::filesystem::exists(originalFile()));
}

} // namespace
} // namespace zembrio
