// AppDelegate: the launch sequence with the first-launch folder choice and the welcome widget, the old pack's
// migration offer, and the routing of opened URLs.
#include "App/AppDelegate.h"

#include "AppTestSupport.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

namespace fs = std::filesystem;

// Serves as the resource to copy and as the expected content of the copy, so a changed character
// or an added line break at its end would fail the comparison.
const std::string welcomeText = "// Welcome to Zembrio!\nexport const render = () => null;";

// Each test prepares folders, stored defaults and alert answers, runs a launch, and then reads the
// outcome from the defaults, the disk and one shared list of calls. The harness keeps the model
// after the delegate is gone, so the model's store can still be inspected.
class AppDelegateTest : public ::testing::Test {
protected:
    AppDelegateTest()
    {
        // The resource is written before any launch, because the launch copies the welcome widget
        // from the folder named by the variable set next.
        AppHarness::writeFile(resources.path() / "Welcome.jsx", welcomeText);
        app.environment.set("ZEMBRIO_RESOURCES", resources.path().string());
        app.environment.set(AppDelegate::testConfigurationVariable, std::nullopt);
    }

    // Runs the launch sequence once with a new model and delegate.
    void launch()
    {
        auto& model = app.make();
        // The reader answers for the test configuration variable only, from the fixture's own
        // field, so a test decides what the delegate sees without touching the process
        // environment.
        AppDelegate delegate(LaunchServices {
            model, startDock, alerts, [this](const char* name) -> std::optional<std::string> {
                if (std::string(name) == AppDelegate::testConfigurationVariable)
                    return testConfiguration;
                return std::nullopt;
            } });
        delegate.applicationDidFinishLaunching();
    }

    std::optional<std::string> storedFolder() const { return app.defaults->stringValue("widgetsFolder"); }
    // What the calls held after the launch, without the model's own start-up.
    Calls launchCalls() const
    {
        // Alerts are matched by their beginning because the title follows the word, as in "alert
        // Use your existing widgets?". Other entries, such as those of the community sync, are
        // dropped, and the order of the rest is kept.
        Calls shown;
        for (const auto& call : app.calls) {
            if (call == "dock.start" || call.starts_with("alert") || call == "activate"
                || call == "desktop.start")
                shown.push_back(call);
        }
        return shown;
    }

    TemporaryFolder resources;
    AppHarness app;
    // The dock and the alerts both write to the harness's list of calls, which is what lets a test
    // check that a question came before the dock started. Both need the harness, so they stay
    // declared below it.
    std::function<void()> startDock = [this] { app.calls.push_back("dock.start"); };
    ScriptedAlerts alerts { app.calls };
    // Empty by default, which means that the variable isn't set. An empty string is something
    // else: set, with no content.
    std::optional<std::string> testConfiguration;
};

TEST_F(AppDelegateTest, FirstLaunchWithoutClassicFolderTakesTheDefaultAndWritesTheWelcomeWidget)
{
    // Nothing is stored and there is no classic folder, so the default is taken without a
    // question.
    launch();
    EXPECT_EQ(storedFolder(), app.defaultFolder().string());
    EXPECT_EQ(app.model->store().folder(), app.defaultFolder());
    EXPECT_EQ(contentsOf(app.defaultFolder() / "Welcome.jsx"), welcomeText);
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_EQ(launchCalls(), (Calls { "dock.start", "desktop.start" }));
    // The welcome widget is one of the store's widgets once the model has started.
    ASSERT_EQ(app.model->store().widgets().size(), 1u);
    EXPECT_EQ(app.model->store().widgets()[0].relativePath, "Welcome.jsx");
}

TEST_F(AppDelegateTest, ClassicFolderBringsTheChoice)
{
    struct Case {
        const char* name;
        std::optional<std::size_t> answer; // none: the alert is closed
        bool usesClassic;
    };
    // The numbers are positions in the alert's list of buttons: 0 is "Use Existing Folder", 1 is
    // "Start Fresh". Closing the alert has to end like starting fresh, so the other app's folder
    // is used only after an explicit yes.
    for (const auto& c : { Case { "use existing", 0, true }, Case { "start fresh", 1, false },
             Case { "closed", std::nullopt, false } }) {
        SCOPED_TRACE(c.name);
        // The folder chosen in the previous case has to be forgotten, otherwise the next launch
        // would not ask. The alerts are the fixture's own, so their record is cleared separately.
        app.forgetEverything();
        alerts.shown.clear();
        AppHarness::writeFile(app.classicFolder() / "Old.jsx", "export const render = () => 'old';\n");
        if (c.answer)
            alerts.answers = { *c.answer };

        launch();

        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_EQ(alerts.shown[0],
            (Alert { "Use your existing widgets?",
                "Zembrio found a desktop widgets folder from another app. It can run those widgets directly, "
                "so "
                "you keep one folder for both apps. You can change this later in Settings.",
                { "Use Existing Folder", "Start Fresh" } }));
        // The order is the point: the app comes to the front before it asks, and the dock and the
        // desktop start only once the folder is settled.
        EXPECT_EQ(launchCalls(),
            (Calls { "activate", "alert Use your existing widgets?", "dock.start", "desktop.start" }));
        auto expected = c.usesClassic ? app.classicFolder() : app.defaultFolder();
        // The choice is checked in two places, as it must be stored for later launches and also be
        // in use by the store of the running model.
        EXPECT_EQ(storedFolder(), expected.string());
        EXPECT_EQ(app.model->store().folder(), expected);
        // The welcome widget goes into the app's own default folder only; a folder shared with
        // another app gets no file added.
        EXPECT_FALSE(fs::exists(app.classicFolder() / "Welcome.jsx"));
        EXPECT_EQ(fs::exists(app.defaultFolder() / "Welcome.jsx"), !c.usesClassic);
    }
}

TEST_F(AppDelegateTest, ChosenFolderIsNeverAskedAgain)
{
    AppHarness::writeFile(app.classicFolder() / "Old.jsx", "export const render = () => 'old';\n");
    // Answers "Start Fresh", which stores the default folder as the choice.
    alerts.answers = { 1 };
    launch();
    // Removed so that a second launch which wrote the welcome widget again would be noticed. A
    // user who deleted it must not get it back.
    fs::remove(app.defaultFolder() / "Welcome.jsx");
    alerts.shown.clear();

    // The classic folder is still there, so the stored choice is what keeps the question away.
    launch();
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_FALSE(fs::exists(app.defaultFolder() / "Welcome.jsx"));
}

TEST_F(AppDelegateTest, ExistingWelcomeWidgetStaysAsTheUserLeftIt)
{
    // The file is there before the first launch, with text unlike the resource, so overwriting it
    // would show.
    AppHarness::writeFile(app.defaultFolder() / "Welcome.jsx", "// my own edits\n");
    launch();
    EXPECT_EQ(contentsOf(app.defaultFolder() / "Welcome.jsx"), "// my own edits\n");
}

TEST_F(AppDelegateTest, TestConfigurationInTheEnvironmentStopsTheLaunch)
{
    // Without the variable this folder would bring up the question, so the empty list of calls
    // shows that the launch stopped before it.
    AppHarness::writeFile(app.classicFolder() / "Old.jsx", "export const render = () => 'old';\n");
    // The variable's presence counts, not its content: an empty value stops the launch too.
    testConfiguration = "";
    launch();
    EXPECT_TRUE(app.calls.empty());
    EXPECT_FALSE(storedFolder());
    EXPECT_FALSE(fs::exists(app.defaultFolder()));
}

TEST_F(AppDelegateTest, OldPackIsOfferedForTheTrash)
{
    struct Case {
        const char* name;
        bool hasKit;
        std::optional<std::size_t> answer;
        std::optional<std::string> trashFailure;
        Calls alertsShown;
        bool trashed;
    };
    const std::string offer = "alert Zembrio Widgets are now built in";
    for (const auto& c : {
             // The scripted answer would move the folder if a question came up, so this case shows
             // that the name of the folder isn't enough: with Clock.jsx in place of lib/kit.jsx it
             // isn't taken for the old pack.
             Case { "no kit", false, 0, std::nullopt, {}, false },
             Case { "keep it", true, 1, std::nullopt, { offer }, false },
             Case { "move", true, 0, std::nullopt, { offer }, true },
             Case { "move fails", true, 0, "Couldn't move “Zembrio Widgets” to the Trash.",
                 { offer, "alert Couldn't move “Zembrio Widgets” to the Trash." }, false },
         }) {
        SCOPED_TRACE(c.name);
        app.forgetEverything();
        auto pack = app.defaultFolder() / "Zembrio Widgets";
        AppHarness::writeFile(pack / (c.hasKit ? "lib/kit.jsx" : "Clock.jsx"), "export const x = 1;\n");
        alerts.answers.clear();
        if (c.answer)
            alerts.answers = { *c.answer };

        // The launch is written out here because the store's trash function has to be replaced
        // between making the model and running the delegate, and launch() does both in one go.
        auto& model = app.make();
        std::vector<fs::path> trashed;
        model.store().trashItem = [&](const fs::path& item) -> Result<std::optional<fs::path>> {
            // A failing case returns before the path is recorded, so its list of trashed items
            // stays empty although the move was asked for.
            if (c.trashFailure)
                return failure(*c.trashFailure);
            trashed.push_back(item);
            // Success without a new location: the outer result holds a value, and that value is an
            // empty optional.
            return std::optional<fs::path>();
        };
        AppDelegate delegate(
            LaunchServices { model, startDock, alerts, [](const char*) { return std::nullopt; } });
        delegate.applicationDidFinishLaunching();

        Calls shown;
        for (const auto& call : app.calls) {
            if (call.starts_with("alert"))
                shown.push_back(call);
        }
        EXPECT_EQ(shown, c.alertsShown);
        // Compares the whole list, so the pack folder itself must be moved, once, and nothing else
        // with it.
        EXPECT_EQ(trashed, c.trashed ? std::vector<fs::path> { pack } : std::vector<fs::path> {});
        if (!c.alertsShown.empty()) {
            EXPECT_EQ(alerts.shown[0].informativeText,
                "They appear in the Gallery as Zembrio Community Widgets, so the copy in your widgets folder "
                "isn't "
                "needed. Move “Zembrio Widgets” to the Trash? Widgets you have on the desktop stay where "
                "they are.");
            EXPECT_EQ(alerts.shown[0].buttons, (std::vector<std::string> { "Move to Trash", "Keep It" }));
        }
    }
}

// No launch is run here, so the list of calls holds only what the URLs caused.
TEST_F(AppDelegateTest, OpenedURLsAreRoutedInOrder)
{
    auto& model = app.make();
    AppDelegate delegate(LaunchServices { model, startDock, alerts });
    // Five of these eleven are routed. A link needs the lower-case scheme and the host "install":
    // a user name, port or path around the host does no harm, while zembrio:/install has no host
    // at all. The file scheme is taken in capitals too.
    delegate.open({
        "zembrio://install?url=https%3A%2F%2Fexample.com%2Fclock.zbwidget",
        "zembrio://gallery/open",
        "zembrio:/install",
        "zembrio:install",
        "ZEMBRIO://install?url=x",
        "zembrio://user@install:8080/path",
        "file:///home/me/Downloads/Clock%20Face.zbwidget",
        "FILE:///tmp/upper.zbwidget",
        "https://example.com/clock.zbwidget",
        "not a url",
        "file:///home/me/Downloads/Clock%20Face.zbwidget",
    });
    // Links are passed on exactly as written, while file addresses become paths, so Clock%20Face
    // turns into "Clock Face". The importer is made once for the whole batch, and a file named
    // twice is imported twice.
    EXPECT_EQ(app.calls,
        (Calls {
            "importer.make",
            "importLink zembrio://install?url=https%3A%2F%2Fexample.com%2Fclock.zbwidget",
            "importLink zembrio://user@install:8080/path",
            "importFile keep /home/me/Downloads/Clock Face.zbwidget",
            "importFile keep /tmp/upper.zbwidget",
            "importFile keep /home/me/Downloads/Clock Face.zbwidget",
        }));
}

} // namespace
} // namespace zembrio::testing
