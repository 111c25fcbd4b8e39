// Whole pictures decoded from and encoded to bytes in memory, for pictures handed to pages at a bounded size.
// The Linux implementation is PixbufPictureCoder (gdk-pixbuf with the loaders installed: PNG, JPEG, GIF,
// TIFF, BMP, HEIF/HEIC, AVIF, …). Every operation may be called on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio {

class PictureCoder {
public:
    struct Size {
        int width { 0 };
        int height { 0 };

        bool operator==(const Size&) const = default;
    };

    // Pixels row by row without padding, red, green and blue (and alpha, not premultiplied, when the picture
    // has an alpha channel): three or four bytes each.
    struct Picture {
        int width { 0 };
        int height { 0 };
        bool hasAlpha { false };
        std::vector<std::uint8_t> pixels;
    };

    virtual ~PictureCoder() = default;

    // The stored pixel size of the first image in the bytes (before any orientation is applied), read from
    // its header where the format allows; nothing when no loader reads the bytes.
    virtual std::optional<Size> pixelSize(std::string_view bytes) = 0;

    // The first image, decoded with its stored orientation applied and scaled down so that its longer side is
    // at most maxPixelSize (a smaller picture keeps its size); nothing when it cannot be decoded.
    virtual std::optional<Picture> decode(std::string_view bytes, int maxPixelSize) = 0;

    // JPEG at the quality (0 to 1), any alpha dropped; nothing when the encoder fails.
    virtual std::optional<std::string> encodeJPEG(const Picture&, double quality) = 0;
    // PNG with the alpha channel the picture has; nothing when the encoder fails.
    virtual std::optional<std::string> encodePNG(const Picture&) = 0;
};

} // namespace zembrio
