// Picture thumbnails decoded with gdk-pixbuf (and whichever loaders are installed: PNG, JPEG, HEIF, AVIF, …).
#include "Platform/Linux/PixbufPictureReader.h"

#include "Support/GLibPtr.h"

#include <algorithm>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <memory>

namespace zembrio {

namespace {

using PixbufPtr = GObjectPtr<GdkPixbuf>;

// Decodes the file, scaled down at load time (loaders that can, such as JPEG's, then decode fewer pixels).
// A picture already small enough is loaded as it is rather than scaled up.
PixbufPtr loadPixbuf(const std::filesystem::path& path, int maxPixelSize)
{
    GUniqueOutPtr<GError> error;
    int width = 0;
    int height = 0;
    bool smallEnough = gdk_pixbuf_get_file_info(path.c_str(), &width, &height) && width > 0 && height > 0
        && std::max(width, height) <= maxPixelSize;
    GdkPixbuf* pixbuf = smallEnough
        ? gdk_pixbuf_new_from_file(path.c_str(), error.out())
        : gdk_pixbuf_new_from_file_at_scale(path.c_str(), maxPixelSize, maxPixelSize, TRUE, error.out());
    return PixbufPtr::adopt(pixbuf);
}

} // namespace

std::optional<PictureReader::Bitmap> PixbufPictureReader::thumbnail(
    const std::filesystem::path& path, int maxPixelSize)
{
    if (maxPixelSize <= 0)
        return std::nullopt;
    PixbufPtr pixbuf = loadPixbuf(path, maxPixelSize);
    if (!pixbuf)
        return std::nullopt;
    GdkPixbuf* picture = pixbuf.get();
    int channels = gdk_pixbuf_get_n_channels(picture);
    if (gdk_pixbuf_get_colorspace(picture) != GDK_COLORSPACE_RGB
        || gdk_pixbuf_get_bits_per_sample(picture) != 8 || (channels != 3 && channels != 4))
        return std::nullopt;

    Bitmap bitmap;
    bitmap.width = gdk_pixbuf_get_width(picture);
    bitmap.height = gdk_pixbuf_get_height(picture);
    if (bitmap.width <= 0 || bitmap.height <= 0)
        return std::nullopt;
    bitmap.pixels.reserve(static_cast<std::size_t>(bitmap.width) * bitmap.height * 4);
    const guint8* rows = gdk_pixbuf_read_pixels(picture);
    int rowstride = gdk_pixbuf_get_rowstride(picture);
    for (int y = 0; y < bitmap.height; ++y) {
        const guint8* pixel = rows + static_cast<std::ptrdiff_t>(y) * rowstride;
        for (int x = 0; x < bitmap.width; ++x, pixel += channels) {
            bitmap.pixels.insert(bitmap.pixels.end(), pixel, pixel + 3);
            bitmap.pixels.push_back(channels == 4 ? pixel[3] : 0xff);
        }
    }
    return bitmap;
}

} // namespace zembrio
