// Reading the PNG pictures that pages give: decoding, and the colour of one pixel.
#pragma once

#include "Support/GLibPtr.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <ostream>
#include <string>

namespace zembrio::testing {

struct Pixel {
    int red, green, blue, alpha;
    bool operator==(const Pixel&) const = default;
};

inline std::ostream& operator<<(std::ostream& stream, const Pixel& pixel)
{
    return stream << "rgba(" << pixel.red << ", " << pixel.green << ", " << pixel.blue << ", " << pixel.alpha
                  << ")";
}

// None when the bytes are not a PNG.
inline GObjectPtr<GdkPixbuf> decodePNG(const std::string& png)
{
    auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader
        || !gdk_pixbuf_loader_write(
            loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr)
        || !gdk_pixbuf_loader_close(loader.get(), nullptr))
        return {};
    return GObjectPtr<GdkPixbuf>::retain(gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

// The pixel at the column and row, which must lie inside the picture.
inline Pixel pixelAt(GdkPixbuf* picture, int x, int y)
{
    const guchar* row = gdk_pixbuf_read_pixels(picture) + y * gdk_pixbuf_get_rowstride(picture);
    const guchar* pixel = row + x * gdk_pixbuf_get_n_channels(picture);
    return { pixel[0], pixel[1], pixel[2], gdk_pixbuf_get_has_alpha(picture) ? pixel[3] : 255 };
}

} // namespace zembrio::testing
