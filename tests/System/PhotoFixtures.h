// Photo files for the photo library's tests, made in the test: a small JPEG from gdk-pixbuf, with EXIF and
// XMP tags written into it by gexiv2, and a picture decoder that counts its decodes.
#pragma once

#include "Bridge/PictureFixtures.h"
#include "Platform/Linux/Gexiv2PhotoMetadata.h"
#include "Platform/Linux/PixbufPictureCoder.h"
#include "Support/GLibPtr.h"

#include <atomic>
#include <filesystem>
#include <gexiv2/gexiv2.h>
#include <optional>
#include <string>

namespace zembrio::testing {

struct PhotoTags {
    std::optional<std::string> taken; // "YYYY:MM:DD HH:MM:SS"
    std::optional<std::string> offset; // "+02:00"
    int orientation { 0 }; // 0 writes none
    std::optional<double> latitude;
    std::optional<double> longitude;
    int rating { 0 }; // 0 writes none
};

// A JPEG of the size in one colour with the tags written into it. False when a step failed.
inline bool writePhoto(const std::filesystem::path& path, int width, int height, const PhotoTags& tags = {})
{
    std::filesystem::create_directories(path.parent_path());
    if (!writePicture(path, width, height, false, "jpeg"))
        return false;
    gexiv2_initialize();
    auto metadata = GObjectPtr<GExiv2Metadata>::adopt(gexiv2_metadata_new());
    GUniqueOutPtr<GError> error;
    if (!gexiv2_metadata_open_path(metadata.get(), path.c_str(), error.out()))
        return false;
    bool written = true;
    if (tags.taken)
        written &= gexiv2_metadata_try_set_tag_string(
            metadata.get(), "Exif.Photo.DateTimeOriginal", tags.taken->c_str(), error.out());
    if (tags.offset)
        written &= gexiv2_metadata_try_set_tag_string(
            metadata.get(), "Exif.Photo.OffsetTimeOriginal", tags.offset->c_str(), error.out());
    if (tags.orientation)
        gexiv2_metadata_try_set_orientation(
            metadata.get(), static_cast<GExiv2Orientation>(tags.orientation), error.out());
    if (tags.latitude && tags.longitude)
        written &= gexiv2_metadata_try_set_gps_info(
            metadata.get(), *tags.longitude, *tags.latitude, 0, error.out());
    if (tags.rating)
        written &= gexiv2_metadata_try_set_tag_string(
            metadata.get(), "Xmp.xmp.Rating", std::to_string(tags.rating).c_str(), error.out());
    return written && !error && gexiv2_metadata_save_file(metadata.get(), path.c_str(), error.out());
}

// The real tag reader, counting the files it reads.
class CountingPhotoMetadata final : public PhotoMetadata {
public:
    std::optional<Tags> read(const std::filesystem::path& file) override
    {
        ++reads;
        return m_metadata.read(file);
    }

    std::atomic<int> reads { 0 };

private:
    Gexiv2PhotoMetadata m_metadata;
};

// The real decoder, counting how often it decodes.
class CountingPictureCoder final : public PictureCoder {
public:
    std::optional<Size> pixelSize(std::string_view bytes) override { return m_coder.pixelSize(bytes); }
    std::optional<Picture> decode(std::string_view bytes, int maxPixelSize) override
    {
        ++decodes;
        return m_coder.decode(bytes, maxPixelSize);
    }
    std::optional<std::string> encodeJPEG(const Picture& picture, double quality) override
    {
        return m_coder.encodeJPEG(picture, quality);
    }
    std::optional<std::string> encodePNG(const Picture& picture) override
    {
        return m_coder.encodePNG(picture);
    }

    std::atomic<int> decodes { 0 };

private:
    PixbufPictureCoder m_coder;
};

} // namespace zembrio::testing
