// Real picture files for tests, made in the test: PNG, JPEG, BMP, TIFF and AVIF with gdk-pixbuf's own
// savers, HEIC with libheif's heif-enc; and the pixel size and format of picture bytes, read back.
#pragma once

#include "Support/GLibPtr.h"

#include <filesystem>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <optional>
#include <string>

namespace zembrio::testing {

// A picture of the size in one colour (alpha pictures half transparent), saved by gdk-pixbuf as "png",
// "jpeg", "bmp", "tiff" or "avif". False when the saver failed.
inline bool writePicture(
    const std::filesystem::path& path, int width, int height, bool alpha, const char* format)
{
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height));
    if (!pixbuf)
        return false;
    gdk_pixbuf_fill(pixbuf.get(), alpha ? 0x3366cc80 : 0x3366ccff);
    GError* error = nullptr;
    bool saved = gdk_pixbuf_save(pixbuf.get(), path.c_str(), format, &error, nullptr);
    g_clear_error(&error);
    return saved;
}

// An opaque HEIC picture, encoded by heif-enc from a PNG beside it. False when the tool failed.
inline bool writeHEIC(const std::filesystem::path& path, int width, int height)
{
    std::filesystem::path source = path.native() + ".source.png";
    if (!writePicture(source, width, height, false, "png"))
        return false;
    std::string output = path.native();
    std::string input = source.native();
    const char* arguments[] = { "heif-enc", "-q", "80", "-o", output.c_str(), input.c_str(), nullptr };
    int status = 1;
    GError* error = nullptr;
    bool ran = g_spawn_sync(nullptr, const_cast<char**>(arguments), nullptr,
        GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
        nullptr, nullptr, nullptr, &status, &error);
    g_clear_error(&error);
    std::filesystem::remove(source);
    return ran && g_spawn_check_wait_status(status, nullptr);
}

// What picture bytes hold, decoded by gdk-pixbuf.
struct DecodedPicture {
    std::string format; // "png", "jpeg", …
    int width { 0 };
    int height { 0 };
    bool hasAlpha { false };
};

inline std::optional<DecodedPicture> decodePicture(const std::string& bytes)
{
    auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
    GError* error = nullptr;
    bool written = gdk_pixbuf_loader_write(
        loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
    g_clear_error(&error);
    bool closed = gdk_pixbuf_loader_close(loader.get(), &error);
    g_clear_error(&error);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader.get());
    if (!written || !closed || !pixbuf || !format)
        return std::nullopt;
    gchar* name = gdk_pixbuf_format_get_name(format);
    DecodedPicture decoded { name, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
        static_cast<bool>(gdk_pixbuf_get_has_alpha(pixbuf)) };
    g_free(name);
    return decoded;
}

} // namespace zembrio::testing
