// AppsProvider: the payload of the running apps, the icon cache, and "activate" over fake running apps.
#include "System/AppsProvider.h"

#include "Platform/Testing/FakeRunningApps.h"

#include <gtest/gtest.h>

using namespace zembrio;

namespace {

// The payload is returned as soon as sample() comes back, so the provider has to call back before
// that. Without a call the result is a null value, which fails the comparisons.
Json sample(AppsProvider& provider)
{
    Json payload;
    provider.sample([&](Json value) { payload = std::move(value); });
    return payload;
}

// Defaults to a page that may run commands, so only tests about that right need to name it.
SystemProvider::ActionResult perform(AppsProvider& provider, const std::string& action, const Json& arguments,
    SystemProvider::MayRunCommands mayRun = SystemProvider::MayRunCommands::Yes)
{
    // Empty until the provider answers. A missing answer is reported as a test failure and then
    // replaced by an error result, so the caller can go on without reading an empty optional.
    std::optional<SystemProvider::ActionResult> result;
    provider.perform(
        action, arguments, { mayRun }, [&](SystemProvider::ActionResult r) { result = std::move(r); });
    EXPECT_TRUE(result.has_value());
    return result.value_or(failure(SystemError::failed("no answer")));
}

// Sets only the identity. The flags keep their defaults, under which an app is regular, not active
// and not hidden, and tests change just the flag they are about.
RunningApp app(std::int64_t pid, std::string bundleID, std::optional<std::string> name)
{
    return RunningApp { pid, std::move(bundleID), std::move(name) };
}

} // namespace

TEST(AppsProvider, RunningListsRegularAppsInOrderAndFrontmostCarriesTheIcon)
{
    FakeRunningApps apps;
    RunningApp files = app(40, "org.gnome.Nautilus", "Files");
    files.isActive = true;
    RunningApp terminal = app(41, "xterm", "XTerm");
    terminal.isHidden = true;
    RunningApp panel = app(42, "panel", "Panel");
    // An app that is not regular is left out of "running", although the fake lists it among its
    // apps.
    panel.isRegular = false;
    apps.apps = { files, terminal, panel };
    // The app in front is asked for separately from the list, so the fake needs it in both places.
    // The isActive flag in "running" comes from the entry in the list.
    apps.activeApp = files;
    apps.icons["org.gnome.Nautilus"] = "PNG";
    AppsProvider provider(apps);

    // "UE5H" is the Base64 form of the three bytes "PNG". The icon belongs to "frontmost" alone;
    // the entries under "running" have no such key.
    Json expected = Json::parse(R"({
        "frontmost": {"name": "Files", "bundleId": "org.gnome.Nautilus", "pid": 40,
                      "icon": "data:image/png;base64,UE5H"},
        "running": [
            {"name": "Files", "bundleId": "org.gnome.Nautilus", "pid": 40, "isActive": true, "isHidden": false},
            {"name": "XTerm", "bundleId": "xterm", "pid": 41, "isActive": false, "isHidden": true}
        ]})");
    EXPECT_EQ(sample(provider), expected);
    // One drawing at size 64, for the app in front. Drawing an icon for each running app would
    // show up here as more entries.
    EXPECT_EQ(apps.iconsDrawn, std::vector<std::string> { "org.gnome.Nautilus 64" });
}

// The list of apps stays empty in each case, so "running" must be an empty array even when an app
// is in front: the provider does not add that app to the list. An empty id and a missing name both
// become null, as does an icon that cannot be had.
TEST(AppsProvider, FrontmostCases)
{
    struct Case {
        const char* name;
        std::optional<RunningApp> active;
        Json frontmost;
    };
    RunningApp panel = app(7, "panel", "Panel");
    panel.isRegular = false;
    const Case cases[] = {
        { "no active window", std::nullopt, nullptr },
        { "an app that is not regular is still in front", panel,
            Json::parse(R"({"name": "Panel", "bundleId": "panel", "pid": 7, "icon": null})") },
        { "no id and no name", app(8, "", std::nullopt),
            Json::parse(R"({"name": null, "bundleId": null, "pid": 8, "icon": null})") },
    };
    for (const Case& c : cases) {
        FakeRunningApps apps;
        apps.activeApp = c.active;
        AppsProvider provider(apps);
        Json payload = sample(provider);
        EXPECT_EQ(payload["frontmost"], c.frontmost) << c.name;
        EXPECT_EQ(payload["running"], Json::array()) << c.name;
    }
}

TEST(AppsProvider, AnIconIsMadeOnceAndAFailedOneIsTriedAgain)
{
    FakeRunningApps apps;
    apps.activeApp = app(9, "", "Tool");
    AppsProvider provider(apps);
    sample(provider);
    sample(provider);
    // No icon: asked again each time.
    EXPECT_EQ(apps.iconsDrawn.size(), 2u);
    // From here an icon can be had. The third sample draws it, which makes three drawings with the
    // two that failed, and the later samples take it from the cache. "UA==" is the Base64 form of
    // "P".
    apps.icons[""] = "P";
    sample(provider);
    sample(provider);
    EXPECT_EQ(apps.iconsDrawn.size(), 3u);
    EXPECT_EQ(sample(provider)["frontmost"]["icon"], "data:image/png;base64,UA==");
}

TEST(AppsProvider, ChangesOfTheAppsAskForASampleWhileStarted)
{
    FakeRunningApps apps;
    AppsProvider provider(apps);
    int refreshes = 0;
    // The first callback would take a payload and is not needed here; the second asks for a
    // sample. Starting does not ask by itself, since the count is 1 only after the first report.
    provider.start(ProviderContext { [](Json) {}, [&] { ++refreshes; } });
    EXPECT_TRUE(apps.watching());
    apps.report();
    EXPECT_EQ(refreshes, 1);
    // Stopping must end the watch, so that a later report no longer reaches the callback and the
    // count stays at 1.
    provider.stop();
    EXPECT_FALSE(apps.watching());
    apps.report();
    EXPECT_EQ(refreshes, 1);
}

TEST(AppsProvider, Activate)
{
    using MayRun = SystemProvider::MayRunCommands;
    // A case with a result expects success and that value; one without expects a failure with the
    // text in `error`. `launches` lists the apps the provider tried to start, including one whose
    // start failed.
    struct Case {
        const char* name;
        std::string action;
        Json arguments;
        MayRun mayRun;
        bool activationTaken;
        std::optional<std::string> launchFailure;
        // The answer, or the error text.
        std::optional<Json> result;
        std::string error;
        std::vector<std::string> launches;
    };
    const std::string missing = AppsProvider::missingBundleIDText;
    // A running app is raised without the right to run commands, and if it does not come forward
    // the answer is false, not an error, with no launch in its place. An app that is only
    // installed is started just for a page with that right. Any other page gets the same text as
    // for an unknown app, so the answer does not tell it what is installed.
    const Case cases[] = {
        { "a running app", "activate", { { "bundleId", "xterm" } }, MayRun::No, true, {}, Json(true), "",
            {} },
        { "a running app that is not raised", "activate", { { "bundleId", "xterm" } }, MayRun::Yes, false, {},
            Json(false), "", {} },
        { "an installed app, for a page that may run commands", "activate",
            { { "bundleId", "org.gnome.Maps" } }, MayRun::Yes, true, {}, Json(true), "",
            { "org.gnome.Maps" } },
        { "an installed app, for any other page", "activate", { { "bundleId", "org.gnome.Maps" } },
            MayRun::No, true, {}, std::nullopt, "No app with bundle id org.gnome.Maps", {} },
        { "an app that does not start", "activate", { { "bundleId", "org.gnome.Maps" } }, MayRun::Yes, true,
            "It broke.", std::nullopt, "It broke.", { "org.gnome.Maps" } },
        { "no such app", "activate", { { "bundleId", "com.example.None" } }, MayRun::Yes, true, {},
            std::nullopt, "No app with bundle id com.example.None", {} },
        { "an empty id", "activate", { { "bundleId", "" } }, MayRun::Yes, true, {}, std::nullopt, missing,
            {} },
        { "no id", "activate", Json::object(), MayRun::Yes, true, {}, std::nullopt, missing, {} },
        { "an id that is no text", "activate", { { "bundleId", 5 } }, MayRun::Yes, true, {}, std::nullopt,
            missing, {} },
        { "arguments that are no object", "activate", Json::array(), MayRun::Yes, true, {}, std::nullopt,
            missing, {} },
        { "another action", "quit", { { "bundleId", "xterm" } }, MayRun::Yes, true, {}, std::nullopt,
            "\"apps\" has no action \"quit\"", {} },
    };
    for (const Case& c : cases) {
        // New fakes for each case, so that the launches of one do not count in the next.
        FakeRunningApps apps;
        apps.apps = { app(5, "xterm", "XTerm") };
        // "xterm" is both running and installed. An empty `launches` therefore shows that the
        // running one was raised and no second one started.
        apps.installed = { "xterm", "org.gnome.Maps" };
        apps.activationTaken = c.activationTaken;
        apps.launchFailure = c.launchFailure;
        AppsProvider provider(apps);
        SystemProvider::ActionResult result = perform(provider, c.action, c.arguments, c.mayRun);
        if (c.result) {
            ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().description();
            EXPECT_EQ(result.value(), *c.result) << c.name;
        } else {
            ASSERT_FALSE(result.ok()) << c.name;
            EXPECT_EQ(result.error().description(), c.error) << c.name;
        }
        EXPECT_EQ(apps.launches, c.launches) << c.name;
    }
}

TEST(AppsProvider, AnActionWithoutThePagesRightsStartsNothing)
{
    FakeRunningApps apps;
    apps.installed = { "org.gnome.Maps" };
    AppsProvider provider(apps);
    std::optional<SystemProvider::ActionResult> result;
    // Called directly, since the helper above always names the right. The empty braces leave it at
    // its default, which must be the refusing one: an installed app is then not started, but an
    // answer still comes.
    provider.perform("activate", { { "bundleId", "org.gnome.Maps" } }, {},
        [&](SystemProvider::ActionResult r) { result = std::move(r); });
    ASSERT_TRUE(result && !result->ok());
    EXPECT_TRUE(apps.launches.empty());
}
