// The classic catalogue of widgets of the older desktop-widget app: its record, the lenient reading of the
// catalogue document, its download from the address fixed when the app is built, and the cache of the last
// good download that lets the Classic tab show something at once or offline.
#pragma once

#include "Support/Json.h"
#include "Support/Result.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio {

class Downloader;

struct GalleryWidget {
    std::string id;
    std::string name;
    std::optional<std::string> author;
    std::optional<std::string> description;
    std::string downloadUrl; // always an http or https address
    std::optional<std::string> screenshotUrl; // http or https, else left out
    std::optional<std::string> repoUrl; // http or https, else left out
    std::optional<double> modifiedAt; // milliseconds since 1970

    std::optional<std::chrono::system_clock::time_point> modifiedDate() const;
    // The record with the catalogue's keys, absent fields left out.
    Json json() const;
    // One catalogue element; none when it is no object, a required key is missing or null, a value has the
    // wrong type, or the download address is not an http or https address. A screenshot or repository
    // address of another kind is dropped.
    static std::optional<GalleryWidget> fromJson(const Json&);

    bool operator==(const GalleryWidget&) const = default;
};

namespace GalleryClient {

inline constexpr std::string_view cacheName = "gallery-cache.json";
inline constexpr const char* notACatalogText
    = "The widget catalogue couldn't be read: it isn't in the expected form.";

// The catalogue's address, fixed when the app is built (the build setting ZEMBRIO_CLASSIC_CATALOG_URL).
std::string catalogURL();
// "gallery-cache.json" in the support folder.
std::filesystem::path cacheFile();

// The widgets of a catalogue document ({"widgets": [...]}) in document order, unreadable elements skipped;
// fails when the document is not JSON, not an object, or has no "widgets" array.
Result<std::vector<GalleryWidget>> decode(std::string_view document);

// The cache decoded; none when it is missing, unreadable or rejected.
std::optional<std::vector<GalleryWidget>> cached(const std::filesystem::path& cacheFile);

// Downloads the catalogue (up to Downloader::documentLimit), fails on an HTTP status outside 200 to 299 or a
// rejected document, and on success writes the body as it came to the cache file atomically (failures
// there are ignored) before answering. The completion runs on the main queue. Main thread.
void fetch(Downloader&, const std::string& url, const std::filesystem::path& cacheFile,
    std::function<void(Result<std::vector<GalleryWidget>>)>);

} // namespace GalleryClient

} // namespace zembrio
