// Helpers of the desktop tests on a real X server: the desktop layer over a widgets folder with every service
// it needs, waiting on the main loop, commands, and the test's own X connection for the screen's pixels and
// the windows' shapes.
#pragma once

#include "Bridge/FetchGovernor.h"
#include "Bridge/NetworkAccess.h"
#include "Bridge/WidgetFetcher.h"
#include "Desktop/DesktopLayer.h"
#include "Desktop/FloatingLayer.h"
#include "Desktop/NotchLayer.h"
#include "Desktop/WindowGlassLayer.h"
#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/Linux/GtkSystemIcons.h"
#include "Platform/Linux/PixbufPictureCoder.h"
#include "Platform/Linux/WebKitDesktopPlatform.h"
#include "Platform/Linux/X11DesktopSession.h"
#include "Platform/Testing/EmptySystemHub.h"
#include "Platform/Testing/InlineWorkQueue.h"
#include "Platform/Testing/MemoryKeyStore.h"
#include "Platform/Testing/RecordingWorkspace.h"
#include "Shell/ShellRunner.h"
#include "System/NowPlayingArtwork.h"
#include "TestSupport.h"
#include "UI/GtkNotchIsland.h"
#include "UI/GtkWidgetMenu.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <string>
#include <unistd.h>
#include <vector>

// Last: Xlib defines macros that other headers must not see.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace zembrio::testing {

// Runs the main loop until the condition holds, looking again at least every 50 ms since some conditions
// (the X server's pictures and shapes) do not wake the loop; false when it still does not hold after the
// generous bound, which only a broken desktop would reach.
inline bool waitUntil(
    const std::function<bool()>& condition, std::chrono::seconds bound = std::chrono::seconds(90))
{
    auto deadline = std::chrono::steady_clock::now() + bound;
    guint wake = g_timeout_add(
        50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!condition() && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(wake);
    return condition();
}

// Runs the main loop for a while, so that whatever the screen is still to show has been drawn.
inline void settle(std::chrono::milliseconds duration)
{
    auto deadline = std::chrono::steady_clock::now() + duration;
    waitUntil([&] { return std::chrono::steady_clock::now() >= deadline; });
}

// The standard output of a command.
inline std::string output(const std::string& command)
{
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return text;
    std::array<char, 4096> buffer;
    std::size_t count = 0;
    while ((count = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        text.append(buffer.data(), count);
    pclose(pipe);
    return text;
}

inline void run(const std::string& command)
{
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

inline std::string integer(double value)
{
    return std::to_string(static_cast<long>(std::lround(value)));
}

// How far apart two 0xRRGGBB colours are: the sum of their channels' differences.
inline int distance(unsigned long a, unsigned long b)
{
    int total = 0;
    for (int shift : { 0, 8, 16 })
        total += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
    return total;
}

// The test's own X connection, for pictures of the screen and window shapes.
class XConnection {
public:
    XConnection()
        : m_display(XOpenDisplay(nullptr))
    {
    }
    ~XConnection()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    Display* display() const { return m_display; }

    bool hasCompositor() const
    {
        return XGetSelectionOwner(m_display, XInternAtom(m_display, "_NET_WM_CM_S0", False)) != None;
    }

    // The screen's pixel at the point as 0xRRGGBB.
    unsigned long pixel(int x, int y) const
    {
        std::vector<unsigned long> one = pixels(x, y, 1, 1);
        return one.empty() ? 0 : one.front();
    }

    // The screen's pixels in the rectangle as 0xRRGGBB, row by row; none when it leaves the screen.
    std::vector<unsigned long> pixels(int x, int y, int width, int height) const
    {
        std::vector<unsigned long> values;
        XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), x, y, static_cast<unsigned>(width),
            static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (!image)
            return values;
        values.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column)
                values.push_back(XGetPixel(image, column, row) & 0xFFFFFF);
        }
        XDestroyImage(image);
        return values;
    }

    // The window's input shape, in its own coordinates.
    std::vector<ScreenRect> inputShape(std::uint64_t window) const
    {
        int count = 0, ordering = 0;
        XRectangle* rectangles = XShapeGetRectangles(m_display, window, ShapeInput, &count, &ordering);
        std::vector<ScreenRect> shape;
        for (int i = 0; i < count; ++i)
            shape.push_back({ double(rectangles[i].x), double(rectangles[i].y), double(rectangles[i].width),
                double(rectangles[i].height) });
        if (rectangles)
            XFree(rectangles);
        return shape;
    }

private:
    Display* m_display;
};

// Whether a test desktop shows floating widgets, as the app does, or leaves them out.
enum class WithFloating { No, Yes };
// Whether it shows the notch island.
enum class WithNotch { No, Yes };

// The desktop layer over a widgets folder of its own, with the real WebKit platform, the real desktop clearer
// and every service the pages use, and the floating layer when asked; the test fills the folder and starts
// the store and the layer.
struct TestDesktop {
    explicit TestDesktop(WithFloating withFloating = WithFloating::No, WithNotch withNotch = WithNotch::No)
        : widgets(folder.path() / "widgets")
        , prefsURL(folder.path() / "support" / "widget-settings.json")
        , defaults(folder.path() / "config" / "defaults.json")
        , context(WebKitPageContext::Folders { folder.path() / "web-data", folder.path() / "web-cache" })
        , platform(context)
        , store(widgets, folder.path() / "Community Widgets", prefsURL, inMemoryKeyStore(),
              WidgetStoreServices { defaults, queue, notifications,
                  [] { return std::chrono::system_clock::now(); }, &platform.screenKeys() })
        , layer(store,
              DesktopServices { queue, platform.platform(),
                  BridgeServices { hub, network, shell, workspace, fetches, fetcher, queue },
                  ZEMBRIO_RUNTIME_FOLDER,
                  SchemePictures {
                      std::make_shared<IconRenderer>(icons), std::make_shared<UserImage>(coder), &queue, {} },
                  nullptr, notifications },
              surfaces(withFloating, withNotch))
    {
        std::filesystem::create_directories(widgets);
    }

    // The surfaces the layer is given: the real clearer, on the window manager's show-desktop mode, the glass
    // backdrops drawn in the desktop windows, the GTK context menu over the real screens and the recording
    // workspace, and the floating layer and the notch island when asked.
    DesktopSurfaceServices surfaces(WithFloating withFloating, WithNotch withNotch)
    {
        DesktopSurfaceServices surfaces;
        surfaces.clearer = std::make_unique<DesktopClearer>(DesktopClearerServices {
            queue, defaults, platform.showingDesktop(), static_cast<std::int64_t>(getpid()) });
        surfaces.makeGlass
            = [this](DesktopWindow& window) { return std::make_unique<WindowGlassLayer>(window, session); };
        surfaces.menu = std::make_unique<GtkWidgetMenu>(
            queue, notifications, WidgetMenuServices { platform.displays(), workspace, {} });
        if (withFloating == WithFloating::Yes) {
            auto made = std::make_unique<FloatingLayer>(store,
                FloatingServices { platform.platform(),
                    BridgeServices { hub, network, shell, workspace, fetches, fetcher, queue },
                    ZEMBRIO_RUNTIME_FOLDER,
                    SchemePictures { std::make_shared<IconRenderer>(icons),
                        std::make_shared<UserImage>(coder), &queue, {} },
                    {}, {}, {} });
            floating = made.get();
            surfaces.floating = std::move(made);
        }
        if (withNotch == WithNotch::Yes) {
            auto made = std::make_unique<NotchLayer>(store, notchServices());
            notch = made.get();
            surfaces.notch = std::move(made);
        }
        return surfaces;
    }

    // The notch island's services, with the real island window; downloads run when the test says.
    NotchServices notchServices()
    {
        return NotchServices { queue, platform.platform().screens, platform.platform().pointer, notchIslands,
            defaults, BridgeServices { hub, network, shell, workspace, fetches, fetcher, queue },
            ZEMBRIO_RUNTIME_FOLDER,
            SchemePictures {
                std::make_shared<IconRenderer>(icons), std::make_shared<UserImage>(coder), &queue, {} },
            artwork, artworkDownloads, [](const std::string&) { return std::optional<std::string>(); }, {} };
    }

    // The only screen's controller.
    DesktopWindowController& controller() { return *layer.controllers().begin()->second; }

    // The widgets' rectangles on the screen.
    std::vector<ScreenRect> widgetRects()
    {
        ScreenRect frame = controller().window().frame();
        std::vector<ScreenRect> rects;
        for (ScreenRect rect : controller().rects())
            rects.push_back({ frame.x + rect.x, frame.y + rect.y, rect.width, rect.height });
        return rects;
    }

    // Calls into the page and waits for its answer.
    Result<Json> call(const std::string& script)
    {
        std::optional<Result<Json>> answer;
        controller().window().page().callAsyncFunction(
            script, Json::object(), [&](Result<Json> result) { answer = result; });
        if (!waitUntil([&] { return answer.has_value(); }))
            return failure("no answer");
        return *answer;
    }

    TemporaryFolder folder;
    std::filesystem::path widgets;
    std::filesystem::path prefsURL;
    UserDefaults defaults;
    GLibMainQueue queue;
    NotificationCenter notifications;
    WebKitPageContext context;
    WebKitDesktopPlatform platform;
    EmptySystemHub hub;
    NetworkAccess network;
    ShellRunner shell { queue, [] { return ShellRunner::Environment { { "PATH", "/usr/bin:/bin" } }; } };
    RecordingWorkspace workspace;
    FetchGovernor fetches;
    WidgetFetcher fetcher { queue };
    GtkSystemIcons icons;
    PixbufPictureCoder coder;
    X11DesktopSession session;
    GtkNotchIslands notchIslands { context };
    NowPlayingArtwork artwork;
    InlineWorkQueue artworkDownloads;
    WidgetStore store;
    FloatingLayer* floating { nullptr }; // owned by the layer; set while the layer is made
    NotchLayer* notch { nullptr }; // likewise
    DesktopLayer layer;
};

} // namespace zembrio::testing
