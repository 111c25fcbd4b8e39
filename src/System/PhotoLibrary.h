// The user's photo library: the Pictures folder, its first-level subfolders as albums, each photo's date,
// place and size from its tags, and the JPEG thumbnails behind the photos' addresses ("/photos/<id>").
// Made once by the app and shared by the "photos" source, which scans it, and the pages' URL scheme, which
// asks it for thumbnails.
//
// Photo ids are opaque: a digest of the photo's place in the folder, its size and its modification time, so
// that an id tells nothing of the file and an edited photo gets a new id (and no stale thumbnail). The scan
// builds the index from id to file; a thumbnail is made only for an id in the latest index, and no path is
// ever made from an id.
#pragma once

#include "Platform/PhotoMetadata.h"
#include "Platform/PictureCoder.h"
#include "Support/GLibPtr.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zembrio {

class PhotoLibrary {
public:
    struct Services {
        // The library's folder (the XDG Pictures folder); one that does not exist holds no photos.
        std::filesystem::path folder;
        PhotoMetadata& metadata;
        PictureCoder& coder;
        // The zone of the user's calendar, an identifier as GLib takes it ("Europe/Berlin"); empty for the
        // system's local zone. Photo times without an offset are read in it, and days are counted in it.
        std::string timeZone {};
    };

    struct Photo {
        std::string id;
        std::filesystem::path file;
        // The album's id; empty for a photo directly in the folder.
        std::string album;
        // Milliseconds since 1970: when it was taken, or the file's modification time when its tags do not
        // tell.
        double date { 0 };
        // The pixel size as shown, with the orientation applied; 0 when unknown.
        int width { 0 };
        int height { 0 };
        // Rated five stars.
        bool favorite { false };
        std::optional<double> latitude;
        std::optional<double> longitude;
    };

    struct Album {
        std::string id;
        std::string title;
        std::size_t count { 0 };
    };

    struct Contents {
        // Newest first.
        std::vector<Photo> photos;
        // By title.
        std::vector<Album> albums;
    };

    // Bounds of a scan, against a folder that holds anything at all.
    static constexpr std::size_t maximumPhotos = 50'000;
    static constexpr int maximumDepth = 8;
    // Larger files are skipped by the scan and never decoded.
    static constexpr std::uintmax_t maximumFileBytes = 200ull * 1024 * 1024;
    static constexpr std::size_t thumbnailCacheBytes = 64ull * 1024 * 1024;
    static constexpr double jpegQuality = 0.85;
    static constexpr std::string_view routePrefix = "/photos/";

    explicit PhotoLibrary(Services);
    PhotoLibrary(const PhotoLibrary&) = delete;
    PhotoLibrary& operator=(const PhotoLibrary&) = delete;

    const std::filesystem::path& folder() const { return m_folder; }
    // The calendar's zone; lives as long as the library.
    GTimeZone* timeZone() const { return m_timeZone.get(); }

    // Walks the folder, reads the tags of new or changed files, and makes the result the index. Blocks: call
    // it off the main thread. Scans run one at a time.
    std::shared_ptr<const Contents> scan();
    // Empties the index and the thumbnails, as when the user takes access back. Any thread.
    void forget();

    // The JPEG thumbnail of a photo in the index, its longer side at most `edge` pixels, orientation applied;
    // nothing for an id outside the index or a file that no longer decodes. Blocks; any thread.
    std::optional<std::string> jpeg(std::string_view id, int edge);

    // "/photos/" and the id, "/" written "~" and then percent-escaped.
    static std::string url(std::string_view id);
    // The id of a decoded last path component ("~" read as "/"); the inverse of url().
    static std::string id(std::string_view component);
    // The thumbnail edge for the "size" query value: 896 when absent or not a whole decimal number, 128 for
    // 64 or less, else rounded up to a multiple of 128, at most 2048.
    static int pixels(std::optional<std::string_view> size);

    // The moment of a "YYYY:MM:DD HH:MM:SS" tag in milliseconds, at the offset ("+02:00") when one is given,
    // else in the zone; nothing for text that is no valid time.
    static std::optional<double> takenAt(
        std::string_view taken, std::optional<std::string_view> offset, GTimeZone*);

private:
    // What the tags of one file said, kept while the file keeps its size and modification time.
    struct Known {
        std::uintmax_t size { 0 };
        std::int64_t modified { 0 };
        Photo photo;
    };

    std::optional<Photo> describe(const std::filesystem::path& file, const std::string& relative,
        std::uintmax_t size, std::int64_t modifiedNanoseconds);
    void storeThumbnail(const std::string& key, const std::string& bytes, std::uint64_t generation);

    std::filesystem::path m_folder;
    PhotoMetadata& m_metadata;
    PictureCoder& m_coder;
    GUniquePtr<GTimeZone> m_timeZone;

    // Held through a whole scan; guards m_known.
    std::mutex m_scanning;
    std::map<std::string, Known> m_known;

    // Guards everything below.
    std::mutex m_lock;
    std::unordered_map<std::string, std::filesystem::path> m_files;
    // Counts forget() calls, so that a thumbnail made across one is not kept.
    std::uint64_t m_generation { 0 };
    // Thumbnails by "<id>@<edge>", the least recently used first in m_order.
    struct Thumbnail {
        std::string bytes;
        std::list<std::string>::iterator place;
    };
    std::unordered_map<std::string, Thumbnail> m_thumbnails;
    std::list<std::string> m_order;
    std::size_t m_thumbnailBytes { 0 };
};

} // namespace zembrio
