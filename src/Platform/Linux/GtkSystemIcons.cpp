// Icons looked up in the GTK icon theme at the exact pixel size, placed on a transparent square of that size
// when the theme's picture is not square, and saved as PNG.
#include "Platform/Linux/GtkSystemIcons.h"

#include "Support/GLibPtr.h"

#include <algorithm>
#include <gio/gdesktopappinfo.h>
#include <memory>

namespace zembrio {

namespace {

// Finds an icon by name, desktop file or file path and returns PNG bytes, or nothing when a step
// fails. Application and file icons both go through draw(), which can fall back to a named theme
// icon; symbolic icons take their own path without that fallback. All of them end in squarePNG(),
// and the lookups share m_theme and these flags, which ask GTK to scale a picture to the requested
// size.
constexpr auto lookupFlags = GTK_ICON_LOOKUP_FORCE_SIZE;

// The picture as a PNG of exactly pixels × pixels: scaled down to fit when larger, centred on transparency
// when it is not square.
std::optional<std::string> squarePNG(GdkPixbuf* picture, int pixels)
{
    GObjectPtr<GdkPixbuf> square = GObjectPtr<GdkPixbuf>::retain(picture);
    int width = gdk_pixbuf_get_width(picture);
    int height = gdk_pixbuf_get_height(picture);
    if (width != pixels || height != pixels) {
        square = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, pixels, pixels));
        if (!square)
            return std::nullopt;
        // gdk_pixbuf_new() leaves the pixels uninitialised; zero makes the area around the picture
        // transparent.
        gdk_pixbuf_fill(square.get(), 0);
        // The cap at 1 keeps a small picture at its own size. A 128×64 picture for 64 pixels gets
        // scale 0.5, is drawn 64×32 and sits at x 0, y 16; a 1000×1 one would get height 0, hence
        // the minimum of 1.
        double scale = std::min(1.0, static_cast<double>(pixels) / std::max(width, height));
        int drawnWidth = std::max(1, static_cast<int>(width * scale));
        int drawnHeight = std::max(1, static_cast<int>(height * scale));
        int x = (pixels - drawnWidth) / 2;
        int y = (pixels - drawnHeight) / 2;
        gdk_pixbuf_composite(picture, square.get(), x, y, drawnWidth, drawnHeight, x, y, scale, scale,
            GDK_INTERP_BILINEAR, 255);
    }
    GUniqueOutPtr<char> buffer;
    gsize size = 0;
    GUniqueOutPtr<GError> error;
    bool saved = gdk_pixbuf_save_to_buffer(square.get(), buffer.out(), &size, "png", error.out(), nullptr);
    if (!saved || !buffer)
        return std::nullopt;
    // PNG data contains zero bytes, so the length must be given.
    return std::string(buffer.get(), size);
}

} // namespace

GtkSystemIcons::GtkSystemIcons()
{
    GdkScreen* screen = gdk_screen_get_default();
    // The screen's theme is borrowed, so a reference is added; a newly made one already belongs to
    // the caller.
    m_theme = screen ? GObjectPtr<GtkIconTheme>::retain(gtk_icon_theme_get_for_screen(screen))
                     : GObjectPtr<GtkIconTheme>::adopt(gtk_icon_theme_new());
}

std::optional<std::string> GtkSystemIcons::symbolicIcon(const std::vector<std::string>& names, int pixels)
{
    if (names.empty() || pixels <= 0)
        return std::nullopt;
    std::vector<const char*> list;
    for (const std::string& name : names)
        list.push_back(name.c_str());
    list.push_back(nullptr);
    auto info = GObjectPtr<GtkIconInfo>::adopt(
        gtk_icon_theme_choose_icon(m_theme.get(), list.data(), pixels, lookupFlags));
    if (!info)
        return std::nullopt;
    // The four blacks passed below are the foreground, success, warning and error colours, so a
    // symbolic icon gets no coloured parts.
    const GdkRGBA black { 0, 0, 0, 1 };
    GUniqueOutPtr<GError> error;
    auto picture = GObjectPtr<GdkPixbuf>::adopt(
        gtk_icon_info_load_symbolic(info.get(), &black, &black, &black, &black, nullptr, error.out()));
    if (!picture)
        return std::nullopt;
    return squarePNG(picture.get(), pixels);
}

std::optional<std::string> GtkSystemIcons::applicationIcon(const std::string& desktopFileID, int pixels)
{
    auto application = GObjectPtr<GDesktopAppInfo>::adopt(g_desktop_app_info_new(desktopFileID.c_str()));
    if (!application)
        return std::nullopt;
    // The icon is borrowed from the application object and may be null, which draw() accepts.
    return draw(g_app_info_get_icon(G_APP_INFO(application.get())), "application-x-executable", pixels);
}

std::optional<std::string> GtkSystemIcons::fileIcon(const std::filesystem::path& path, int pixels)
{
    auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
    GUniqueOutPtr<GError> error;
    auto info = GObjectPtr<GFileInfo>::adopt(g_file_query_info(
        file.get(), G_FILE_ATTRIBUTE_STANDARD_ICON, G_FILE_QUERY_INFO_NONE, nullptr, error.out()));
    // A path that cannot be queried gives nothing, not the fallback icon.
    if (!info)
        return std::nullopt;
    return draw(g_file_info_get_icon(info.get()), "text-x-generic", pixels);
}

// The icon (which may be absent) at the size, else the named fallback icon of the theme.
std::optional<std::string> GtkSystemIcons::draw(GIcon* icon, const char* fallbackName, int pixels)
{
    if (pixels <= 0)
        return std::nullopt;
    GObjectPtr<GtkIconInfo> info;
    if (icon)
        info = GObjectPtr<GtkIconInfo>::adopt(
            gtk_icon_theme_lookup_by_gicon(m_theme.get(), icon, pixels, lookupFlags));
    // Reached both without an icon and when the theme lacks the given one; a picture that is found
    // but fails to load gets no second try.
    if (!info)
        info = GObjectPtr<GtkIconInfo>::adopt(
            gtk_icon_theme_lookup_icon(m_theme.get(), fallbackName, pixels, lookupFlags));
    if (!info)
        return std::nullopt;
    GUniqueOutPtr<GError> error;
    auto picture = GObjectPtr<GdkPixbuf>::adopt(gtk_icon_info_load_icon(info.get(), error.out()));
    if (!picture)
        return std::nullopt;
    return squarePNG(picture.get(), pixels);
}

} // namespace zembrio
