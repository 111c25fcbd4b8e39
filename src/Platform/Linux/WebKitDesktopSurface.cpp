// The desktop window's hints and the widget pages' rendering settings, in one place.
#include "Platform/Linux/WebKitDesktopSurface.h"

namespace zembrio {

namespace {

void prepareWidgetWindow(GtkWindow* window, GdkWindowTypeHint hint)
{
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_type_hint(window, hint);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    gtk_window_set_accept_focus(window, FALSE);
    gtk_window_set_focus_on_map(window, FALSE);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_stick(window);
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
        gtk_widget_set_visual(GTK_WIDGET(window), visual);
}

} // namespace

void prepareDesktopWindow(GtkWindow* window)
{
    prepareWidgetWindow(window, GDK_WINDOW_TYPE_HINT_DESKTOP);
    gtk_window_set_keep_below(window, TRUE);
}

void prepareFloatingWindow(GtkWindow* window)
{
    prepareWidgetWindow(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_keep_above(window, TRUE);
}

gboolean clearDesktopWindow(GtkWidget*, cairo_t* cairo, gpointer)
{
    cairo_save(cairo);
    cairo_set_source_rgba(cairo, 0, 0, 0, 0);
    cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cairo);
    cairo_restore(cairo);
    return FALSE; // the page draws next
}

void prepareWidgetPagePainting()
{
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

void applyWidgetPageRendering(WebKitSettings* settings)
{
    // Composited, so that every frame replaces the last. Without acceleration WebKitGTK 2.50 (Skia) blends
    // each partial update over the view's kept picture instead of copying it, which on a transparent view
    // leaves old text, moved cards and doubled translucency behind, whatever the window clears below it.
    // WebKit's compositing of only the damaged parts is left off: on shared-memory buffers it makes whatever
    // did not change vanish from the window. The layers are painted on the CPU
    // (prepareWidgetPagePainting).
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
}

} // namespace zembrio
