// The idle benchmark's reference: a bare WebKit page drawn as Zembrio draws its widget pages, one transparent
// screen-sized desktop window showing one translucent card with the time, changed each wall-clock second.
// --rendering=zembrio (the default) uses the widget pages' own settings; --rendering=software turns
// acceleration off, which costs less but leaves stale frames on a transparent view, for comparison only.
#include "Platform/Linux/SignalConnection.h"
#include "Platform/Linux/WebKitDesktopSurface.h"
#include "Support/GLibPtr.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <glib-unix.h>
#include <string_view>
#include <vector>

using namespace zembrio;

namespace {

enum class Rendering { Zembrio, Software };

constexpr int screenWidth = 1920;
constexpr int screenHeight = 1080;

// The kit's small card in the frosted theme, light scheme, with the clock's large title; each tick is
// scheduled for the start of the next second.
constexpr const char* page = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
html, body { margin: 0; padding: 0; width: 100%; height: 100%; overflow: hidden; background: transparent; }
.card {
  position: absolute; left: 40px; top: 40px; width: 164px; height: 164px; box-sizing: border-box;
  display: flex; flex-direction: column; padding: 14px; border-radius: 18px;
  background: rgba(246, 246, 248, 0.72); border: 0.5px solid rgba(255, 255, 255, 0.28);
  box-shadow: 0 4px 18px rgba(0, 0, 0, 0.14); color: rgba(0, 0, 0, 0.88);
  font-family: system-ui, "Inter", "Cantarell", "Noto Sans", "DejaVu Sans", sans-serif;
}
.time { font-size: 28px; font-weight: 700; line-height: 1.1; }
</style></head><body>
<div class="card"><div class="time" id="time"></div></div>
<script>
const time = document.getElementById("time");
const two = (n) => String(n).padStart(2, "0");
function tick() {
  const now = new Date();
  time.textContent = `${two(now.getHours())}:${two(now.getMinutes())}:${two(now.getSeconds())}`;
  setTimeout(tick, 1000 - (Date.now() % 1000));
}
tick();
</script></body></html>)";

bool parseArguments(int argc, char** argv, Rendering& rendering)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--rendering=zembrio")
            rendering = Rendering::Zembrio;
        else if (argument == "--rendering=software")
            rendering = Rendering::Software;
        else
            return false;
    }
    return true;
}

gboolean quit(gpointer)
{
    gtk_main_quit();
    return G_SOURCE_CONTINUE;
}

} // namespace

int main(int argc, char** argv)
{
    Rendering rendering = Rendering::Zembrio;
    if (!parseArguments(argc, argv, rendering)) {
        std::fprintf(stderr, "Usage: %s [--rendering=zembrio|--rendering=software]\n", argv[0]);
        return 2;
    }
    if (rendering == Rendering::Zembrio)
        prepareWidgetPagePainting();
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "WebKitReference: there is no display to show the page on.\n");
        return 1;
    }
    GSourceId terminated(g_unix_signal_add(SIGTERM, quit, nullptr));
    GSourceId interrupted(g_unix_signal_add(SIGINT, quit, nullptr));

    auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    if (rendering == Rendering::Zembrio)
        applyWidgetPageRendering(settings.get());
    else
        webkit_settings_set_hardware_acceleration_policy(
            settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    // GTK owns a new top-level window; the holder adds a reference of its own until the window is gone.
    auto holder = GObjectPtr<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWindow* window = GTK_WINDOW(holder.get());
    gtk_window_set_title(window, "WebKit Reference");
    prepareDesktopWindow(window);
    std::vector<SignalConnection> connections;
    connections.emplace_back(window, "draw", G_CALLBACK(clearDesktopWindow), nullptr);
    connections.emplace_back(window, "delete-event", G_CALLBACK(gtk_true), nullptr);
    gtk_widget_set_size_request(GTK_WIDGET(window), screenWidth, screenHeight);
    gtk_window_resize(window, screenWidth, screenHeight);
    gtk_window_move(window, 0, 0);

    // The window's container takes the view's floating reference.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings.get(), nullptr));
    GdkRGBA transparent { 0, 0, 0, 0 };
    webkit_web_view_set_background_color(view, &transparent);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_realize(GTK_WIDGET(window));
    gtk_widget_show_all(GTK_WIDGET(window));
    webkit_web_view_load_html(view, page, "about:blank");

    gtk_main();
    connections.clear();
    gtk_widget_destroy(GTK_WIDGET(window));
    return 0;
}
