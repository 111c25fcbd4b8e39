// Each read opens the file in a metadata object of its own, so reads on several threads share nothing but
// exiv2's global state, which gexiv2_initialize() sets up once. exiv2's own warnings about odd files are
// silenced: every file in the Pictures folder is read, and broken ones are common.
#include "Platform/Linux/Gexiv2PhotoMetadata.h"

#include "Support/GLibPtr.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <gexiv2/gexiv2.h>

namespace zembrio {

namespace {

std::optional<std::string> tagText(GExiv2Metadata* metadata, const char* tag)
{
    GUniqueOutPtr<GError> error;
    if (!gexiv2_metadata_try_has_tag(metadata, tag, error.out()) || error)
        return std::nullopt;
    GUniquePtr<char> text(gexiv2_metadata_try_get_tag_string(metadata, tag, error.out()));
    if (!text || error)
        return std::nullopt;
    return std::string(text.get());
}

} // namespace

Gexiv2PhotoMetadata::Gexiv2PhotoMetadata()
{
    gexiv2_initialize();
    gexiv2_log_set_level(GEXIV2_LOG_LEVEL_MUTE);
}

std::optional<PhotoMetadata::Tags> Gexiv2PhotoMetadata::read(const std::filesystem::path& file)
{
    auto metadata = GObjectPtr<GExiv2Metadata>::adopt(gexiv2_metadata_new());
    GUniqueOutPtr<GError> error;
    if (!metadata || !gexiv2_metadata_open_path(metadata.get(), file.c_str(), error.out()))
        return std::nullopt;

    Tags tags;
    tags.taken = tagText(metadata.get(), "Exif.Photo.DateTimeOriginal");
    if (tags.taken)
        tags.takenOffset = tagText(metadata.get(), "Exif.Photo.OffsetTimeOriginal");
    else
        tags.taken = tagText(metadata.get(), "Exif.Image.DateTime");

    double longitude = 0, latitude = 0, altitude = 0;
    if (gexiv2_metadata_try_get_gps_info(metadata.get(), &longitude, &latitude, &altitude, error.out())
        && std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90
        && std::fabs(longitude) <= 180) {
        tags.latitude = latitude;
        tags.longitude = longitude;
    }

    tags.width = std::max(0, gexiv2_metadata_get_pixel_width(metadata.get()));
    tags.height = std::max(0, gexiv2_metadata_get_pixel_height(metadata.get()));
    int orientation = static_cast<int>(gexiv2_metadata_try_get_orientation(metadata.get(), error.out()));
    tags.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    if (auto rating = tagText(metadata.get(), "Xmp.xmp.Rating")) {
        char* end = nullptr;
        long value = std::strtol(rating->c_str(), &end, 10);
        if (end != rating->c_str() && value >= 0 && value <= 5)
            tags.rating = static_cast<int>(value);
    }
    return tags;
}

} // namespace zembrio
