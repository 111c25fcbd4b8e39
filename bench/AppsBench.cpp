// Measures the apps source: the median cost of one sample over twenty windows of twenty processes, on a
// headless X server of its own with a window manager, against running `wmctrl -lp` over the same windows in
// the same run. The bench starts itself with "--window" for each window's process.
#include "HeadlessDisplay.h"
#include "Platform/Linux/X11RunningApps.h"
#include "Platform/Testing/FakeSystemIcons.h"
#include "System/AppsProvider.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <gdk/gdk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

// Last: Xlib defines macros that other headers must not see.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace zembrio;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int windows = 20;

template <typename Work> double medianMicroseconds(int count, Work&& work)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + count / 2, times.end());
    return times[static_cast<std::size_t>(count / 2)];
}

// One window with its class and process id, shown until the process is ended.
int showWindow(const char* name)
{
    Display* x = XOpenDisplay(nullptr);
    if (!x)
        return 1;
    ::Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 160, 100, 0, 0, 0xFFFFFF);
    std::string instance = name, className = std::string("Bench") + name;
    XClassHint hint { instance.data(), className.data() };
    XSetClassHint(x, window, &hint);
    XStoreName(x, window, name);
    long pid = getpid();
    XChangeProperty(x, window, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(&pid), 1);
    XMapWindow(x, window);
    XFlush(x);
    XEvent event;
    for (;;)
        XNextEvent(x, &event);
}

// One run of the program with its output thrown away; false when it did not start or failed.
bool run(std::vector<std::string> command)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> arguments;
    for (std::string& part : command)
        arguments.push_back(part.data());
    arguments.push_back(nullptr);
    pid_t child = 0;
    int status = -1;
    if (posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ) == 0)
        ::waitpid(child, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return status == 0;
}

// Turns the main loop and looks again every 20 ms, until the condition holds or the bound has passed: what
// is waited for happens in other processes.
bool poll(const std::function<bool()>& condition, std::chrono::seconds bound)
{
    auto giveUpAt = Clock::now() + bound;
    while (!condition()) {
        if (Clock::now() > giveUpAt)
            return false;
        while (g_main_context_iteration(nullptr, FALSE)) { }
        g_usleep(20'000);
    }
    return true;
}

// Starts the program with its messages thrown away.
pid_t start(std::vector<std::string> command)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> arguments;
    for (std::string& part : command)
        arguments.push_back(part.data());
    arguments.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ) != 0)
        child = 0;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--window")
        return showWindow(argv[2]);

    auto home = makeThrowawayHome("zembrio-apps-bench");
    if (!home)
        return 1;
    HeadlessDisplay server;
    std::string reason;
    auto display = server.start(reason);
    if (!display) {
        std::printf("skipped: no headless X server (%s)\n", reason.c_str());
        return 0;
    }
    setenv("DISPLAY", display->c_str(), 1);
    std::vector<pid_t> children;
    auto stopAll = [&] {
        for (pid_t child : children) {
            kill(child, SIGTERM);
            ::waitpid(child, nullptr, 0);
        }
    };
    children.push_back(start({ "metacity", "--sm-disable", "--no-composite" }));
    if (!gdk_init_check(nullptr, nullptr)) {
        std::printf("skipped: GDK did not open the display\n");
        stopAll();
        return 0;
    }
    FakeSystemIcons icons;
    X11RunningApps apps(icons);
    if (!poll([] { return run({ "wmctrl", "-m" }); }, std::chrono::seconds(30))) {
        std::printf("skipped: no window manager (or no wmctrl) on the headless display\n");
        stopAll();
        return 0;
    }
    for (int i = 0; i < windows; ++i)
        children.push_back(start({ argv[0], "--window", "w" + std::to_string(i) }));
    bool shown = poll([&] { return apps.running().size() == windows; }, std::chrono::seconds(30));
    if (!shown) {
        std::printf("skipped: the windows did not all appear (%zu of %d)\n", apps.running().size(), windows);
        stopAll();
        return 0;
    }

    AppsProvider provider(apps);
    std::size_t listed = 0;
    provider.sample([&](Json payload) { listed = payload["running"].size(); });
    double sample = medianMicroseconds(201, [&] { provider.sample([](Json) {}); });
    double wmctrl = medianMicroseconds(51, [] { run({ "wmctrl", "-lp" }); });
    std::printf("one sample of \"apps\" over %zu windows, median (microseconds): %.1f\n", listed, sample);
    std::printf("  reference: wmctrl -lp %.1f; apps / wmctrl %.3f\n", wmctrl, sample / wmctrl);
    stopAll();
    std::filesystem::remove_all(*home);
    return 0;
}
