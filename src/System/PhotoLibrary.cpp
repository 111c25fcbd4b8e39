// The scan walks the folder without following links (a link could lead anywhere, or back up), skips hidden
// names and stops at fixed bounds; the tags of a file are read again only when its size or modification time
// changed. Thumbnails are kept in memory, the least recently used dropped first past 64 MiB.
#include "System/PhotoLibrary.h"

#include "Support/Text.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sys/stat.h>

namespace zembrio {

namespace fs = std::filesystem;

namespace {

constexpr int defaultEdge = 896;
constexpr int edgeStep = 128;
constexpr int largestEdge = 2048;
// Enough of a file for any picture's header, when its tags did not tell the size.
constexpr std::size_t headerBytes = 1024 * 1024;
constexpr std::size_t idLength = 32;

// Compares in lower case, so "IMG.JPG" passes. This only picks candidates by name; describe()
// later drops those whose contents give no picture size.
bool isPhotoExtension(const fs::path& file)
{
    static constexpr std::string_view extensions[] = { ".jpg", ".jpeg", ".jpe", ".png", ".heic", ".heif",
        ".avif", ".tif", ".tiff", ".webp", ".gif", ".bmp" };
    std::string extension = asciiLower(file.extension().native());
    return std::find(std::begin(extensions), std::end(extensions), extension) != std::end(extensions);
}

// SHA-256 in hexadecimal is 64 characters; the first 32 are kept, which is 128 bits of the digest.
std::string digest(std::string_view text)
{
    GUniquePtr<char> hex(g_compute_checksum_for_data(
        G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()), text.size()));
    return std::string(hex.get()).substr(0, idLength);
}

std::string albumID(const std::string& folderName)
{
    // The prefix keeps an album's id apart from a plain digest of its name. A file name cannot
    // contain a zero byte, so the prefix and the name cannot run together.
    std::string text = "album";
    text += '\0';
    text += folderName;
    return digest(text);
}

// File names are bytes and need not be UTF-8; GLib replaces what it cannot convert. The result is
// for titles only, while ids and lookups use the raw name.
std::string displayName(const std::string& folderName)
{
    GUniquePtr<char> name(g_filename_display_name(folderName.c_str()));
    return name ? std::string(name.get()) : folderName;
}

// At most `limit` bytes of the file; nothing when it cannot be read or is larger than the limit while
// `whole` is asked for.
std::optional<std::string> readFile(const fs::path& file, std::uintmax_t limit, bool whole)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return std::nullopt;
    std::string bytes;
    // With `whole`, one byte more than the limit is asked for: a file of exactly the limit fills
    // all but that byte and passes, and a larger one fills it and is refused below.
    bytes.resize(limit + (whole ? 1 : 0));
    stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer sets the end and fail flags but not the bad flag, so only the
    // bad flag means a read error. The count of bytes read then gives the real length.
    if (stream.bad())
        return std::nullopt;
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
    if (whole && bytes.size() > limit)
        return std::nullopt;
    return bytes;
}

bool isDigits(std::string_view text)
{
    return !text.empty()
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The digit check comes first because from_chars would accept a leading "-". A value too large for
// int yields nothing.
std::optional<int> number(std::string_view text)
{
    int value = 0;
    if (!isDigits(text))
        return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// "+hh:mm" or "-hh:mm" as a zone.
GUniquePtr<GTimeZone> offsetZone(std::string_view offset)
{
    // "+05:30" gives hours 5 and minutes 30. A null result does not reject the photo's time:
    // takenAt() then falls back to the zone it was given.
    if (offset.size() != 6 || (offset[0] != '+' && offset[0] != '-') || offset[3] != ':')
        return nullptr;
    auto hours = number(offset.substr(1, 2));
    auto minutes = number(offset.substr(4, 2));
    if (!hours || !minutes || *hours > 14 || *minutes > 59)
        return nullptr;
    std::string identifier(offset);
    return GUniquePtr<GTimeZone>(g_time_zone_new_identifier(identifier.c_str()));
}

} // namespace

PhotoLibrary::PhotoLibrary(Services services)
    : m_folder(std::move(services.folder))
    , m_metadata(services.metadata)
    , m_coder(services.coder)
{
    if (!services.timeZone.empty())
        m_timeZone.reset(g_time_zone_new_identifier(services.timeZone.c_str()));
    // GLib returns null for an identifier it does not know, so both an empty and an unknown
    // identifier end up at the local zone, and m_timeZone is set before the first scan.
    if (!m_timeZone)
        m_timeZone.reset(g_time_zone_new_local());
}

std::optional<double> PhotoLibrary::takenAt(
    std::string_view taken, std::optional<std::string_view> offset, GTimeZone* zone)
{
    // Tag text may be padded with spaces or zero bytes, which would fail the exact length check
    // below.
    while (!taken.empty() && (taken.back() == ' ' || taken.back() == '\0'))
        taken.remove_suffix(1);
    // "YYYY:MM:DD HH:MM:SS"
    if (taken.size() != 19 || taken[4] != taken[7] || (taken[4] != ':' && taken[4] != '-')
        || (taken[10] != ' ' && taken[10] != 'T') || taken[13] != ':' || taken[16] != ':')
        return std::nullopt;
    auto year = number(taken.substr(0, 4));
    auto month = number(taken.substr(5, 2));
    auto day = number(taken.substr(8, 2));
    auto hour = number(taken.substr(11, 2));
    auto minute = number(taken.substr(14, 2));
    auto second = number(taken.substr(17, 2));
    if (!year || !month || !day || !hour || !minute || !second || *year < 1)
        return std::nullopt;
    // An absent or malformed offset leaves this null, and the zone applies. With "+02:00",
    // "2024:05:01 10:00:00" is 08:00 UTC, so the result is 1714550400000.
    GUniquePtr<GTimeZone> fixed = offset ? offsetZone(*offset) : nullptr;
    // g_date_time_new refuses days a month does not have, 29 February of common years among them.
    GUniquePtr<GDateTime> moment(
        g_date_time_new(fixed ? fixed.get() : zone, *year, *month, *day, *hour, *minute, *second));
    if (!moment)
        return std::nullopt;
    return static_cast<double>(g_date_time_to_unix(moment.get())) * 1000.0;
}

// Called by scan() for a file that is new or changed. Returns nothing when neither the tags nor
// the decoder give a size, and scan() then leaves the file out.
std::optional<PhotoLibrary::Photo> PhotoLibrary::describe(
    const fs::path& file, const std::string& relative, std::uintmax_t size, std::int64_t modified)
{
    Photo photo;
    photo.file = file;
    // The zero byte cannot occur in a path, so path and numbers cannot blend into another file's
    // identity. Changing what goes in here changes every photo's id, and with it every address
    // already handed to a page.
    std::string identity = relative;
    identity += '\0';
    identity += std::to_string(size) + ":" + std::to_string(modified);
    photo.id = digest(identity);
    // Only the first folder counts: "Trip/day1/a.jpg" belongs to the album of "Trip". Without a
    // slash the album stays empty.
    auto slash = relative.find('/');
    if (slash != std::string::npos)
        photo.album = albumID(relative.substr(0, slash));
    // Nanoseconds to milliseconds. This stands unless a valid time in the tags replaces it below.
    photo.date = static_cast<double>(modified / 1'000'000);

    std::optional<PhotoMetadata::Tags> tags = m_metadata.read(file);
    int width = tags ? tags->width : 0;
    int height = tags ? tags->height : 0;
    if (width <= 0 || height <= 0) {
        // Not a picture the tag reader knows: the picture decoder says whether it is one at all.
        std::optional<std::string> header = readFile(file, headerBytes, false);
        std::optional<PictureCoder::Size> stored = header ? m_coder.pixelSize(*header) : std::nullopt;
        if (!stored)
            return std::nullopt;
        width = stored->width;
        height = stored->height;
    }
    // Orientations 5 to 8 turn the picture a quarter.
    bool turned = tags && tags->orientation >= 5 && tags->orientation <= 8;
    // Stored as 4000 by 3000 with orientation 6, a photo is reported as 3000 by 4000. This also
    // applies to a size from the decoder, as long as tags were read.
    photo.width = turned ? height : width;
    photo.height = turned ? width : height;
    if (tags) {
        if (tags->taken) {
            std::optional<std::string_view> offset;
            if (tags->takenOffset)
                offset = *tags->takenOffset;
            if (auto taken = takenAt(*tags->taken, offset, m_timeZone.get()))
                photo.date = *taken;
        }
        photo.favorite = tags->rating == 5;
        // One coordinate alone is no place, so both are set or neither.
        if (tags->latitude && tags->longitude) {
            photo.latitude = tags->latitude;
            photo.longitude = tags->longitude;
        }
    }
    return photo;
}

// Holds m_scanning throughout but takes m_lock only at the end, so jpeg() can go on serving the
// previous index while the folder is walked. The order is m_scanning before m_lock; code holding
// m_lock must not start a scan.
std::shared_ptr<const PhotoLibrary::Contents> PhotoLibrary::scan()
{
    std::lock_guard scanning(m_scanning);
    auto contents = std::make_shared<Contents>();
    std::map<std::string, Known> known;
    std::map<std::string, Album> albums;

    std::error_code error;
    // A folder that cannot be opened sets the error, the loop does not run, and an empty index is
    // published. An error while advancing ends the walk, keeping what was found so far.
    fs::recursive_directory_iterator walk(m_folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const fs::directory_entry& entry = *walk;
        std::string name = entry.path().filename().native();
        std::error_code statusError;
        // The status of the entry itself, not of a link's target: a link is then neither a
        // directory nor a regular file, and falls out below.
        fs::file_status status = entry.symlink_status(statusError);
        if (statusError)
            continue;
        if (fs::is_directory(status)) {
            // Depth is 0 for entries directly in the folder. A directory at depth 7 is not
            // entered, as 7 + 1 reaches the maximum of 8, so the deepest files considered are at
            // depth 7.
            if (name.starts_with(".") || walk.depth() + 1 >= maximumDepth)
                walk.disable_recursion_pending();
            continue;
        }
        if (name.starts_with(".") || !fs::is_regular_file(status) || !isPhotoExtension(entry.path()))
            continue;
        // Tested before the file is read, so the walk ends at the bound. Which photos made it then
        // depends on the order of the walk, not on their dates.
        if (contents->photos.size() >= maximumPhotos)
            break;
        struct stat info;
        // Gives the modification time in nanoseconds, which the cache and the id both use. It
        // fails when the file has vanished since the walk listed it, and the file is skipped.
        if (lstat(entry.path().c_str(), &info) != 0
            || static_cast<std::uintmax_t>(info.st_size) > maximumFileBytes)
            continue;
        auto size = static_cast<std::uintmax_t>(info.st_size);
        std::int64_t modified
            = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
        std::string relative = entry.path().lexically_relative(m_folder).native();

        std::optional<Photo> photo;
        auto earlier = m_known.find(relative);
        // Size and time must both match for the earlier description to be reused, id included.
        // Files that describe() refused are not in m_known, so they are tried again at each scan.
        if (earlier != m_known.end() && earlier->second.size == size && earlier->second.modified == modified)
            photo = earlier->second.photo;
        else
            photo = describe(entry.path(), relative, size, modified);
        if (!photo)
            continue;
        // Copied here, before the photo is moved into the contents at the end of the loop body.
        known[relative] = { size, modified, *photo };
        if (!photo->album.empty()) {
            // Keyed by the raw folder name, so two folders whose display names look alike stay
            // separate. An entry arises only with its first photo, so folders without photos make
            // no album.
            Album& album = albums[relative.substr(0, relative.find('/'))];
            album.id = photo->album;
            ++album.count;
        }
        contents->photos.push_back(std::move(*photo));
    }
    // Replaced rather than merged, so files that are gone, or were not reached, are no longer
    // remembered.
    m_known = std::move(known);

    // Photos with the same date are ordered by id, so their order does not depend on the walk and
    // stays the same from scan to scan.
    std::stable_sort(contents->photos.begin(), contents->photos.end(),
        [](const Photo& a, const Photo& b) { return a.date != b.date ? a.date > b.date : a.id < b.id; });
    for (auto& [folderName, album] : albums) {
        album.title = displayName(folderName);
        contents->albums.push_back(std::move(album));
    }
    std::stable_sort(contents->albums.begin(), contents->albums.end(),
        [](const Album& a, const Album& b) { return a.title < b.title; });

    std::unordered_map<std::string, fs::path> files;
    for (const auto& photo : contents->photos)
        files.emplace(photo.id, photo.file);
    // The index is built beforehand and swapped in under the lock, so jpeg() sees either the old
    // or the new one. Ids of removed or edited photos stop resolving here, even if their
    // thumbnails are still cached.
    std::lock_guard guard(m_lock);
    m_files = std::move(files);
    return contents;
}

// Leaves m_known alone, so a later scan need not read the tags again. It does not wait for a
// running scan, which will still publish its index afterwards; whoever takes access back has to
// call this again when that scan ends.
void PhotoLibrary::forget()
{
    std::lock_guard guard(m_lock);
    m_files.clear();
    m_thumbnails.clear();
    m_order.clear();
    m_thumbnailBytes = 0;
    ++m_generation;
}

// The lock covers the lookup and the storing, not the reading, decoding and encoding between them.
// Two threads may therefore make the same thumbnail at once; storeThumbnail() keeps the later one.
std::optional<std::string> PhotoLibrary::jpeg(std::string_view id, int edge)
{
    // Clamped before the key is built, so requests for 5000 and 2048 share one cache entry.
    edge = std::clamp(edge, 1, largestEdge);
    std::string key = std::string(id) + "@" + std::to_string(edge);
    fs::path file;
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(m_lock);
        // The index is asked before the cache, so a cached thumbnail is not handed out for an id
        // that has left the index.
        auto found = m_files.find(std::string(id));
        if (found == m_files.end())
            return std::nullopt;
        if (auto cached = m_thumbnails.find(key); cached != m_thumbnails.end()) {
            // Moves the entry to the most recently used end. Splicing keeps the list iterator
            // stored in the thumbnail valid.
            m_order.splice(m_order.end(), m_order, cached->second.place);
            return cached->second.bytes;
        }
        file = found->second;
        generation = m_generation;
    }
    std::optional<std::string> bytes = readFile(file, maximumFileBytes, true);
    if (!bytes)
        return std::nullopt;
    std::optional<PictureCoder::Picture> picture = m_coder.decode(*bytes, edge);
    if (!picture)
        return std::nullopt;
    std::optional<std::string> jpeg = m_coder.encodeJPEG(*picture, jpegQuality);
    if (!jpeg)
        return std::nullopt;
    storeThumbnail(key, *jpeg, generation);
    return jpeg;
}

void PhotoLibrary::storeThumbnail(const std::string& key, const std::string& bytes, std::uint64_t generation)
{
    std::lock_guard guard(m_lock);
    // The caller still returns its thumbnail when it is not kept. One larger than the whole cache
    // would otherwise push out everything and still not fit.
    if (generation != m_generation || bytes.size() > thumbnailCacheBytes)
        return;
    // Another thread may have stored the same key meanwhile. Its bytes and its place in the order
    // go first, or the total and the list would count the key twice.
    if (auto earlier = m_thumbnails.find(key); earlier != m_thumbnails.end()) {
        m_thumbnailBytes -= earlier->second.bytes.size();
        m_order.erase(earlier->second.place);
        m_thumbnails.erase(earlier);
    }
    // With 60 MiB held and 6 MiB to add, entries go from the front until at most 58 MiB remain.
    // Each key in m_order has its entry in m_thumbnails, so the lookup succeeds.
    while (m_thumbnailBytes + bytes.size() > thumbnailCacheBytes && !m_order.empty()) {
        auto oldest = m_thumbnails.find(m_order.front());
        m_thumbnailBytes -= oldest->second.bytes.size();
        m_thumbnails.erase(oldest);
        m_order.pop_front();
    }
    auto place = m_order.insert(m_order.end(), key);
    m_thumbnails.emplace(key, Thumbnail { bytes, place });
    m_thumbnailBytes += bytes.size();
}

std::string PhotoLibrary::url(std::string_view id)
{
    std::string text(id);
    // Keeps the id a single path component. Ids made by digest() are hexadecimal and contain
    // neither character; an id with a "~" of its own would not survive the way back through id().
    std::replace(text.begin(), text.end(), '/', '~');
    GUniquePtr<char> escaped(g_uri_escape_string(text.c_str(), nullptr, FALSE));
    return std::string(routePrefix) + (escaped ? escaped.get() : "");
}

std::string PhotoLibrary::id(std::string_view component)
{
    std::string text(component);
    std::replace(text.begin(), text.end(), '~', '/');
    return text;
}

int PhotoLibrary::pixels(std::optional<std::string_view> size)
{
    if (!size || size->empty())
        return defaultEdge;
    // from_chars takes a leading "-" but no "+".
    std::string_view text = size->front() == '+' ? size->substr(1) : *size;
    // A "-" counts as a sign only when no "+" came before it, so "+-5" fails the digit check and
    // gets the default, while "-300" is a number and gets the smallest edge.
    std::string_view digits
        = !text.empty() && text.front() == '-' && size->front() != '+' ? text.substr(1) : text;
    std::int64_t value = 0;
    if (!isDigits(digits))
        return defaultEdge;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits too many for 64 bits end here and give the default, not the largest edge.
    if (error != std::errc() || end != text.data() + text.size())
        return defaultEdge;
    if (value <= 64)
        return edgeStep;
    // Bounded before rounding up, so that adding 127 cannot overflow. For 300, (300 + 127) / 128
    // is 3, giving 384.
    std::int64_t bounded = std::min<std::int64_t>(value, largestEdge);
    std::int64_t rounded = (bounded + edgeStep - 1) / edgeStep * edgeStep;
    return static_cast<int>(std::min<std::int64_t>(rounded, largestEdge));
}

} // namespace zembrio
