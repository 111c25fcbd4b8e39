// Decoding through a GdkPixbufLoader fed from memory (scaled while loading, so that JPEG decodes fewer
// pixels), and encoding with gdk_pixbuf_save_to_buffer. A TIFF counts as having alpha only when some pixel
// is not opaque, since its loader adds an alpha channel to every picture.
#include "Platform/Linux/PixbufPictureCoder.h"

#include "Support/GLibPtr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <memory>
#include <string_view>

namespace zembrio {

namespace {

// Bytes go to a loader in pieces, so that a header-only read can stop early.
constexpr std::size_t pieceSize = 64 * 1024;

// What the loader's "size-prepared" signal tells, and the size it is then asked to load at.
struct Preparation {
    PictureCoder::Size stored;
    bool prepared { false };
    int maxPixelSize { 0 }; // 0: keep the stored size
};

void sizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data)
{
    auto* preparation = static_cast<Preparation*>(data);
    preparation->stored = { width, height };
    preparation->prepared = true;
    int longer = std::max(width, height);
    if (preparation->maxPixelSize <= 0 || longer <= preparation->maxPixelSize || width <= 0 || height <= 0)
        return;
    double scale = static_cast<double>(preparation->maxPixelSize) / longer;
    int scaledWidth = std::max(1, static_cast<int>(std::lround(width * scale)));
    int scaledHeight = std::max(1, static_cast<int>(std::lround(height * scale)));
    gdk_pixbuf_loader_set_size(loader, std::min(scaledWidth, preparation->maxPixelSize),
        std::min(scaledHeight, preparation->maxPixelSize));
}

// A loader fed the bytes, until the size is known when stopEarly is set, else whole and closed. False when
// the loader refused the bytes.
bool feed(GdkPixbufLoader* loader, std::string_view bytes, const Preparation& preparation, bool stopEarly)
{
    GUniqueOutPtr<GError> error;
    for (std::size_t offset = 0; offset < bytes.size(); offset += pieceSize) {
        std::size_t length = std::min(pieceSize, bytes.size() - offset);
        if (!gdk_pixbuf_loader_write(
                loader, reinterpret_cast<const guchar*>(bytes.data() + offset), length, error.out())) {
            gdk_pixbuf_loader_close(loader, error.out());
            return false;
        }
        if (stopEarly && preparation.prepared)
            break;
    }
    bool closed = gdk_pixbuf_loader_close(loader, error.out());
    // A loader closed before all the bytes arrived may complain, but the size is known by then.
    return closed || (stopEarly && preparation.prepared);
}

std::optional<std::string> save(GdkPixbuf* pixbuf, const char* type, char** keys, char** values)
{
    GUniqueOutPtr<char> buffer;
    gsize size = 0;
    GUniqueOutPtr<GError> error;
    bool saved = gdk_pixbuf_save_to_bufferv(pixbuf, buffer.out(), &size, type, keys, values, error.out());
    if (!saved || !buffer)
        return std::nullopt;
    return std::string(buffer.get(), size);
}

// A pixbuf over the picture's own pixels, valid while the picture lives.
GObjectPtr<GdkPixbuf> wrap(const PictureCoder::Picture& picture)
{
    int channels = picture.hasAlpha ? 4 : 3;
    if (picture.width <= 0 || picture.height <= 0
        || picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height * channels)
        return {};
    return GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(picture.pixels.data(), GDK_COLORSPACE_RGB,
        picture.hasAlpha, 8, picture.width, picture.height, picture.width * channels, nullptr, nullptr));
}

// The TIFF loader hands every picture over with an alpha channel, whether the file has one or not.
bool alwaysAddsAlpha(GdkPixbufLoader* loader)
{
    GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
    GUniquePtr<char> name(format ? gdk_pixbuf_format_get_name(format) : nullptr);
    return name && std::string_view(name.get()) == "tiff";
}

bool isOpaque(const PictureCoder::Picture& picture)
{
    for (std::size_t alpha = 3; alpha < picture.pixels.size(); alpha += 4) {
        if (picture.pixels[alpha] != 0xff)
            return false;
    }
    return true;
}

PictureCoder::Picture withoutAlpha(const PictureCoder::Picture& picture)
{
    PictureCoder::Picture opaque { picture.width, picture.height, false, {} };
    opaque.pixels.reserve(picture.pixels.size() / 4 * 3);
    for (std::size_t pixel = 0; pixel + 3 < picture.pixels.size(); pixel += 4)
        opaque.pixels.insert(
            opaque.pixels.end(), picture.pixels.begin() + pixel, picture.pixels.begin() + pixel + 3);
    return opaque;
}

} // namespace

std::optional<PictureCoder::Size> PixbufPictureCoder::pixelSize(std::string_view bytes)
{
    auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
    Preparation preparation;
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(sizePrepared), &preparation);
    bool fed = feed(loader.get(), bytes, preparation, true);
    if (!fed || !preparation.prepared)
        return std::nullopt;
    return preparation.stored;
}

std::optional<PictureCoder::Picture> PixbufPictureCoder::decode(std::string_view bytes, int maxPixelSize)
{
    if (maxPixelSize <= 0)
        return std::nullopt;
    auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
    Preparation preparation;
    preparation.maxPixelSize = maxPixelSize;
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(sizePrepared), &preparation);
    if (!feed(loader.get(), bytes, preparation, false))
        return std::nullopt;
    GdkPixbuf* loaded = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!loaded)
        return std::nullopt;
    auto oriented = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_apply_embedded_orientation(loaded));
    if (!oriented)
        return std::nullopt;
    GdkPixbuf* pixbuf = oriented.get();
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    bool hasAlpha = gdk_pixbuf_get_has_alpha(pixbuf);
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8
        || channels != (hasAlpha ? 4 : 3))
        return std::nullopt;

    Picture picture;
    picture.width = gdk_pixbuf_get_width(pixbuf);
    picture.height = gdk_pixbuf_get_height(pixbuf);
    std::size_t rowBytes = static_cast<std::size_t>(picture.width) * channels;
    picture.pixels.resize(rowBytes * picture.height);
    const guint8* rows = gdk_pixbuf_read_pixels(pixbuf);
    int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(picture.pixels.data() + rowBytes * y, rows + static_cast<std::ptrdiff_t>(y) * rowstride,
            rowBytes);
    picture.hasAlpha = hasAlpha && (!alwaysAddsAlpha(loader.get()) || !isOpaque(picture));
    if (hasAlpha && !picture.hasAlpha)
        picture = withoutAlpha(picture);
    return picture;
}

std::optional<std::string> PixbufPictureCoder::encodeJPEG(const Picture& picture, double quality)
{
    GObjectPtr<GdkPixbuf> pixbuf = wrap(picture);
    if (!pixbuf)
        return std::nullopt;
    std::string percent = std::to_string(std::clamp(static_cast<int>(std::lround(quality * 100)), 0, 100));
    char qualityKey[] = "quality";
    char* keys[] = { qualityKey, nullptr };
    char* values[] = { percent.data(), nullptr };
    return save(pixbuf.get(), "jpeg", keys, values);
}

std::optional<std::string> PixbufPictureCoder::encodePNG(const Picture& picture)
{
    GObjectPtr<GdkPixbuf> pixbuf = wrap(picture);
    if (!pixbuf)
        return std::nullopt;
    return save(pixbuf.get(), "png", nullptr, nullptr);
}

} // namespace zembrio
