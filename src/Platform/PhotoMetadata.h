// What a photo file says about itself in its EXIF and XMP tags: when it was taken, where, how it is turned
// and how the user rated it. The Linux implementation is Gexiv2PhotoMetadata (exiv2 reads JPEG, PNG, TIFF,
// WebP and HEIC/AVIF containers).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zembrio {

class PhotoMetadata {
public:
    struct Tags {
        // "YYYY:MM:DD HH:MM:SS" as the camera wrote it (Exif.Photo.DateTimeOriginal, else
        // Exif.Image.DateTime), in the camera's local time; unchecked text.
        std::optional<std::string> taken;
        // The offset of that local time from UTC, as the camera wrote it ("+02:00"), when it did.
        std::optional<std::string> takenOffset;
        // Degrees, north and east positive; both or neither.
        std::optional<double> latitude;
        std::optional<double> longitude;
        // The stored pixel size, before the orientation is applied; 0 when the tags do not tell.
        int width { 0 };
        int height { 0 };
        // The EXIF orientation, 1 to 8; 1 when absent or out of range.
        int orientation { 1 };
        // The XMP rating (0 to 5; 0 when absent).
        int rating { 0 };
    };

    virtual ~PhotoMetadata() = default;

    // The tags of the file; nothing when the file cannot be read or is no picture the library knows. May be
    // called on any thread, from several at once.
    virtual std::optional<Tags> read(const std::filesystem::path&) = 0;
};

} // namespace zembrio
