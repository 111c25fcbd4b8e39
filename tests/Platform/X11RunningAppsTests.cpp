// X11RunningApps: the names a desktop file is looked up by, and, on a headless desktop with a window
// manager, the apps of real windows, their change reports and bringing one forward.
#include "Platform/Linux/X11RunningApps.h"

#include "Platform/Testing/FakeSystemIcons.h"
#include "Support/GLibPtr.h"
#include "TestSupport.h"

#include <algorithm>
#include <fstream>
#include <gdk/gdk.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>

using namespace zembrio;

// The comparison is on whole vectors, so a case fails on a changed order or a repeated name as
// well as on a missing one.
TEST(X11RunningApps, DesktopFileCandidates)
{
    using Class = X11RunningApps::WindowClass;
    struct Case {
        const char* name;
        Class window;
        std::vector<std::string> candidates;
    };
    // In the first case the repeated org.gnome.Maps comes out once, and org.gnome.maps is derived
    // by lowering the case, as no field holds it. In the second the third field, XTerm, precedes
    // the second, xterm, and the empty first field adds nothing.
    const Case cases[] = {
        { "a GTK application", { "org.gnome.Maps", "org.gnome.Maps", "Org.gnome.Maps", "gnome-maps" },
            { "org.gnome.Maps", "Org.gnome.Maps", "org.gnome.maps", "gnome-maps" } },
        { "a class in capitals", { "", "xterm", "XTerm", "xterm" }, { "XTerm", "xterm" } },
        { "only a program", { "", "", "", "tool" }, { "tool" } },
        { "nothing", {}, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(X11RunningApps::desktopIDCandidates(c.window), c.candidates) << c.name;
}

namespace {

// Turns the main loop until the condition holds, for at most ten seconds of the X server's pace.
bool waitFor(const std::function<bool()>& condition)
{
    // The monotonic clock counts microseconds and ignores changes to the system time.
    gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!condition()) {
        // The deadline is looked at only after the condition has failed, so a condition that
        // already holds succeeds without turning the loop.
        if (g_get_monotonic_time() > end)
            return false;
        // FALSE keeps an iteration from blocking when no event is ready; otherwise a quiet loop
        // could sleep past the deadline. The inner loop handles everything pending before the
        // condition is asked again.
        while (g_main_context_iteration(nullptr, FALSE)) { }
        g_usleep(20'000);
    }
    return true;
}

// The active window as xprop reads it from the root window.
std::string activeWindowByXprop()
{
    gchar* text = nullptr;
    if (!g_spawn_command_line_sync("xprop -root _NET_ACTIVE_WINDOW", &text, nullptr, nullptr, nullptr))
        return {};
    GUniquePtr<char> out(text);
    std::string line = out.get();
    auto hash = line.find("# ");
    // For "# 0x1e00003, 0x0" the comma stands 11 characters after the hash, so 11 - 2 = 9
    // characters are taken: "0x1e00003".
    return hash == std::string::npos ? "" : line.substr(hash + 2, line.find_first_of("\n,", hash) - hash - 2);
}

// The first window of a program, as xdotool finds it by its process.
std::string windowOf(GPid pid)
{
    gchar* text = nullptr;
    // With --sync xdotool waits until the window exists, and the main loop stands still meanwhile.
    std::string command = "xdotool search --sync --pid " + std::to_string(pid);
    if (!g_spawn_command_line_sync(command.c_str(), &text, nullptr, nullptr, nullptr))
        return {};
    GUniquePtr<char> out(text);
    // strtoul stops at the line end, so only the first id counts. It is printed in hexadecimal to
    // compare equal to xprop's text: 20971523 becomes "0x1400003".
    unsigned long id = std::strtoul(out.get(), nullptr, 10);
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", id);
    return hex;
}

class X11RunningAppsLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here leaves out the test body, but TearDown still runs, with both pid lists
        // empty.
        if (!std::getenv("DISPLAY") || !gdk_init_check(nullptr, nullptr))
            GTEST_SKIP() << "needs an X display with a window manager";
        // Desktop files of two of the test windows' classes; the third has none.
        std::filesystem::path applications = std::filesystem::path(g_get_user_data_dir()) / "applications";
        std::filesystem::create_directories(applications);
        for (const char* name : { "ZembrioTestA", "ZembrioTestB" }) {
            // The temporary stream closes at the end of the statement, so the file is complete
            // before anything looks it up. name[11] is the last letter, which gives "Test A" and
            // "Test B".
            std::ofstream(applications / (std::string(name) + ".desktop"))
                << "[Desktop Entry]\nType=Application\nName=Test " << name[11] << "\nExec=true\n";
        }
        // One that starts a window of its own class when launched.
        std::ofstream(applications / "ZembrioTestD.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test D\nExec=" << ZEMBRIO_TEST_WINDOW
            << " zembrio-test-d ZembrioTestD D\n";
    }
    void TearDown() override
    {
        // These are children that GLib was told not to reap, so the pid of one that has already
        // ended is not reused while it stays unreaped, and a second SIGTERM does no harm.
        for (GPid pid : m_windows) {
            kill(pid, SIGTERM);
            g_spawn_close_pid(pid);
        }
        for (pid_t pid : m_launched)
            kill(pid, SIGTERM);
    }

    // The instance name doubles as the window title. The returned pid is the one the test window
    // publishes in _NET_WM_PID, which lets find() match the two.
    GPid show(const char* instance, const char* windowClass)
    {
        const gchar* argv[] = { ZEMBRIO_TEST_WINDOW, instance, windowClass, instance, nullptr };
        GPid pid = 0;
        EXPECT_TRUE(g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
            nullptr, nullptr, &pid, nullptr));
        m_windows.push_back(pid);
        return pid;
    }

    // Asks for a new list on each call, so it can serve as a wait condition; the result is empty
    // until the app appears.
    std::optional<RunningApp> find(X11RunningApps& apps, GPid pid)
    {
        for (const RunningApp& app : apps.running()) {
            if (app.pid == pid)
                return app;
        }
        return std::nullopt;
    }

    FakeSystemIcons icons;
    std::vector<GPid> m_windows;
    std::vector<pid_t> m_launched;
};

} // namespace

TEST_F(X11RunningAppsLive, WindowsAreAppsAndActivateBringsOneForward)
{
    X11RunningApps apps(icons);
    int changes = 0;
    Connection watch = apps.changed.connect([&] { ++changes; });

    GPid a = show("zembrio-test-a", "ZembrioTestA");
    // Each window is awaited before the next starts, which fixes the order checked further down.
    ASSERT_TRUE(waitFor([&] { return find(apps, a).has_value(); }));
    GPid b = show("zembrio-test-b", "ZembrioTestB");
    ASSERT_TRUE(waitFor([&] { return find(apps, b).has_value(); }));
    GPid c = show("zembrio-test-c", "ZembrioTestC");
    ASSERT_TRUE(waitFor([&] { return find(apps, c).has_value(); }));
    EXPECT_TRUE(waitFor([&] { return changes > 0; }));

    EXPECT_EQ(find(apps, a)->bundleID, "ZembrioTestA");
    EXPECT_EQ(find(apps, a)->name, "Test A");
    EXPECT_EQ(find(apps, b)->bundleID, "ZembrioTestB");
    // Without a desktop file: the program's file name, and the window class as the name.
    EXPECT_EQ(find(apps, c)->bundleID, "zembrio-test-window");
    EXPECT_EQ(find(apps, c)->name, "ZembrioTestC");
    EXPECT_TRUE(find(apps, c)->isRegular);
    // One snapshot serves all positions, since iterators of two separate lists could not be
    // subtracted.
    std::vector<RunningApp> running = apps.running();
    auto position = [&](GPid pid) {
        return std::find_if(running.begin(), running.end(), [&](const RunningApp& app) {
            return app.pid == pid;
        }) - running.begin();
    };
    EXPECT_LT(position(a), position(b));
    EXPECT_LT(position(b), position(c));

    std::string windowA = windowOf(a);
    ASSERT_FALSE(windowA.empty());
    // Another window must be active first, or the activation below would have nothing to change.
    ASSERT_TRUE(waitFor([&] { return activeWindowByXprop() != windowA && apps.active(); }));
    changes = 0;
    EXPECT_EQ(apps.activate("ZembrioTestA"), true);
    EXPECT_TRUE(waitFor([&] { return activeWindowByXprop() == windowA; })) << activeWindowByXprop();
    // The root window's property can change before the loop has delivered the event to apps, so
    // its own view is awaited separately.
    EXPECT_TRUE(waitFor([&] { return apps.active() && apps.active()->pid == a && changes > 0; }));
    EXPECT_TRUE(find(apps, a)->isActive);
    EXPECT_FALSE(find(apps, b)->isActive);

    // An empty result means no such app, distinct from a false one.
    EXPECT_EQ(apps.activate("ZembrioTestNone"), std::nullopt);
    EXPECT_TRUE(apps.isInstalled("ZembrioTestB"));
    EXPECT_FALSE(apps.isInstalled("ZembrioTestC"));
    EXPECT_FALSE(apps.isInstalled("../ZembrioTestB"));

    // A window that goes is reported, and its app with it.
    changes = 0;
    kill(c, SIGTERM);
    EXPECT_TRUE(waitFor([&] { return !find(apps, c) && changes > 0; }));
}

TEST_F(X11RunningAppsLive, HidingIsReportedAndAnInstalledAppIsLaunched)
{
    X11RunningApps apps(icons);
    int changes = 0;
    Connection watch = apps.changed.connect([&] { ++changes; });
    GPid a = show("zembrio-test-a", "ZembrioTestA");
    ASSERT_TRUE(waitFor([&] { return find(apps, a).has_value(); }));
    std::string windowA = windowOf(a);
    ASSERT_FALSE(windowA.empty());
    // Another window in front, so that minimising the first changes nothing but its own state.
    GPid b = show("zembrio-test-b", "ZembrioTestB");
    ASSERT_TRUE(waitFor([&] { return find(apps, b) && find(apps, b)->isActive; }));
    // The reports of its coming are over once the loop has been quiet for a while.
    gint64 quietUntil = g_get_monotonic_time() + G_USEC_PER_SEC / 2;
    // The condition is only the clock: waitFor serves to keep the loop turning for half a second.
    waitFor([&] { return g_get_monotonic_time() > quietUntil; });
    changes = 0;
    std::string minimise = "xdotool windowminimize " + windowA;
    ASSERT_TRUE(g_spawn_command_line_sync(minimise.c_str(), nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(waitFor([&] { return changes > 0 && find(apps, a)->isHidden; }));

    std::optional<Status> launched;
    apps.launch("ZembrioTestD", [&](Status status) { launched = status; });
    ASSERT_TRUE(waitFor([&] { return launched.has_value(); }));
    // Success here does not yet prove a window, so its appearance is awaited separately.
    EXPECT_TRUE(launched->ok()) << launched->error();
    auto running = [&] {
        for (const RunningApp& app : apps.running()) {
            if (app.bundleID == "ZembrioTestD")
                return std::optional(app);
        }
        return std::optional<RunningApp>();
    };
    EXPECT_TRUE(waitFor([&] { return running().has_value(); }));
    // This process was started by apps and not by show(), so its pid has to be noted for TearDown
    // to end it.
    if (auto app = running())
        m_launched.push_back(static_cast<pid_t>(app->pid));

    std::optional<Status> missing;
    apps.launch("ZembrioTestNone", [&](Status status) { missing = status; });
    // No waiting here: for an unknown id the callback has to run before launch() returns.
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->error(), "No app with bundle id ZembrioTestNone");
}
