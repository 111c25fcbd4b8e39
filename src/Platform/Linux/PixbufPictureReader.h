// Picture thumbnails decoded with gdk-pixbuf (and whichever loaders are installed: PNG, JPEG, HEIF, AVIF, …).
#pragma once

#include "Platform/PictureReader.h"

namespace zembrio {

class PixbufPictureReader final : public PictureReader {
public:
    std::optional<Bitmap> thumbnail(const std::filesystem::path&, int maxPixelSize) override;
};

} // namespace zembrio
