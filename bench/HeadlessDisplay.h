// What the benchmarks that drive a real web view share: a headless X server of their own, a throwaway home
// with its XDG folders (set before anything asks GLib for them), the page's owner and a wait on the main
// loop.
#pragma once

#include "Bridge/BridgeDelegate.h"
#include "Platform/PageCalls.h"
#include "Support/GLibPtr.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace zembrio {

// Xvfb on a display it picks itself, stopped when this goes away.
class HeadlessDisplay {
public:
    // The display's number once Xvfb has said it, or nothing (with the reason) when it does not start.
    std::optional<std::string> start(std::string& reason)
    {
        int descriptors[2];
        if (pipe(descriptors) != 0) {
            reason = "no pipe";
            return std::nullopt;
        }
        auto launcher = GObjectPtr<GSubprocessLauncher>::adopt(
            g_subprocess_launcher_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDERR_SILENCE)));
        g_subprocess_launcher_take_fd(launcher.get(), descriptors[1], 3);
        GError* error = nullptr;
        m_server = GObjectPtr<GSubprocess>::adopt(g_subprocess_launcher_spawn(launcher.get(), &error, "Xvfb",
            "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x800x24", nullptr));
        launcher = {}; // closes the launcher's copy of the write end
        if (!m_server) {
            reason = error ? error->message : "Xvfb did not start";
            if (error)
                g_error_free(error);
            close(descriptors[0]);
            return std::nullopt;
        }
        std::string number;
        pollfd readable { descriptors[0], POLLIN, 0 };
        char byte = 0;
        while (poll(&readable, 1, 30'000) == 1 && read(descriptors[0], &byte, 1) == 1 && byte != '\n')
            number += byte;
        close(descriptors[0]);
        if (number.empty() || byte != '\n') {
            reason = "Xvfb named no display";
            return std::nullopt;
        }
        return ":" + number;
    }

    ~HeadlessDisplay()
    {
        if (!m_server)
            return;
        g_subprocess_send_signal(m_server.get(), SIGTERM);
        g_subprocess_wait(m_server.get(), nullptr, nullptr);
    }

private:
    GObjectPtr<GSubprocess> m_server;
};

// A fresh folder under the temporary folder holding the home and XDG folders, set in the environment with
// the X11 backend; nothing when it cannot be made. The caller removes it.
inline std::optional<std::filesystem::path> makeThrowawayHome(const std::string& prefix)
{
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).native();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return std::nullopt;
    }
    fs::path root = pattern;
    for (const char* folder : { "data", "cache", "xdg-data", "xdg-config", "xdg-cache", "runtime" })
        fs::create_directories(root / folder);
    fs::permissions(root / "runtime", fs::perms::owner_all);
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "xdg-data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "xdg-config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "xdg-cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GDK_BACKEND", "x11", 1);
    unsetenv("WAYLAND_DISPLAY");
    return root;
}

// The page's owner: opens the ready gate on "ready".
class BenchOwner final : public BridgeDelegate {
public:
    BenchOwner(PageCalls& calls, std::filesystem::path folder)
        : m_calls(calls)
        , m_folder(std::move(folder))
    {
    }
    void bridge(const BridgeMessage& message) override
    {
        if (message.as<BridgeMessage::Ready>())
            m_calls.markReady();
    }
    std::filesystem::path commandDirectory() const override { return m_folder; }

private:
    PageCalls& m_calls;
    std::filesystem::path m_folder;
};

// Runs the default main context until the condition holds or the safety bound has passed.
inline bool waitUntil(
    const std::function<bool()>& condition, std::chrono::seconds safetyBound = std::chrono::seconds(300))
{
    auto giveUpAt = std::chrono::steady_clock::now() + safetyBound;
    while (!condition() && std::chrono::steady_clock::now() < giveUpAt)
        g_main_context_iteration(nullptr, TRUE);
    return condition();
}

// A top-level window showing the view at the size given, destroyed with this. `prepare` sets the window up
// before it is shown.
class BenchWindow {
public:
    BenchWindow(GtkWidget* view, int width, int height, const std::function<void(GtkWindow*)>& prepare = {})
        : m_window(gtk_window_new(GTK_WINDOW_TOPLEVEL))
    {
        if (prepare)
            prepare(GTK_WINDOW(m_window));
        gtk_window_set_default_size(GTK_WINDOW(m_window), width, height);
        gtk_container_add(GTK_CONTAINER(m_window), view);
        gtk_widget_show_all(m_window);
    }
    ~BenchWindow() { gtk_widget_destroy(m_window); }
    BenchWindow(const BenchWindow&) = delete;
    BenchWindow& operator=(const BenchWindow&) = delete;

private:
    GtkWidget* m_window;
};

// Loads the runtime page and waits for its "ready"; says so and answers false when it never comes.
inline bool loadRuntimePage(PageCalls& calls, const char* bench)
{
    calls.load("zembrio://app/runtime/index.html");
    if (waitUntil([&] { return calls.isReady(); }))
        return true;
    std::fprintf(stderr, "%s: the page never reported ready\n", bench);
    return false;
}

// A benchmark's main: a throwaway home, a headless X server and GTK on it, then the measurement, whose status
// it answers. Says the bench is skipped when no display can be had.
inline int runOnHeadlessDisplay(
    const char* bench, const std::function<int(const std::filesystem::path& home)>& measure)
{
    std::optional<std::filesystem::path> home = makeThrowawayHome(std::string("zembrio-") + bench);
    if (!home)
        return 1;
    int status = 0;
    {
        HeadlessDisplay display;
        std::string reason;
        std::optional<std::string> name = display.start(reason);
        if (!name) {
            std::printf("%s: skipped, no headless X server (%s)\n", bench, reason.c_str());
        } else {
            setenv("DISPLAY", name->c_str(), 1);
            if (!gtk_init_check(nullptr, nullptr))
                std::printf("%s: skipped, GTK cannot open the headless display %s\n", bench, name->c_str());
            else
                status = measure(*home);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(*home, ignored);
    return status;
}

} // namespace zembrio
