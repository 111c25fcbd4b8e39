// Whole pictures decoded and encoded in memory with gdk-pixbuf and whichever loaders are installed.
#pragma once

#include "Platform/PictureCoder.h"

namespace zembrio {

class PixbufPictureCoder final : public PictureCoder {
public:
    std::optional<Size> pixelSize(std::string_view bytes) override;
    std::optional<Picture> decode(std::string_view bytes, int maxPixelSize) override;
    std::optional<std::string> encodeJPEG(const Picture&, double quality) override;
    std::optional<std::string> encodePNG(const Picture&) override;
};

} // namespace zembrio
