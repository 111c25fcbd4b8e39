// Decodes picture files at a small size, for callers that only need a thumbnail's pixels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace zembrio {

class PictureReader {
public:
    // Pixels row by row without padding, four bytes each: red, green, blue and alpha (not premultiplied).
    struct Bitmap {
        int width { 0 };
        int height { 0 };
        std::vector<std::uint8_t> pixels;
    };

    virtual ~PictureReader() = default;

    // The first image of the file, scaled down so that its longer side is at most maxPixelSize (a smaller
    // picture keeps its size), decoded at that size where the format allows; nothing when the file cannot be
    // read or is not a picture.
    virtual std::optional<Bitmap> thumbnail(const std::filesystem::path&, int maxPixelSize) = 0;
};

} // namespace zembrio
