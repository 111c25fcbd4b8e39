// The classic catalogue, read leniently entry by entry, and its cache.
#include "Gallery/GalleryClient.h"

#include "Bridge/Downloader.h"
#include "Support/AppPaths.h"
#include "Support/DocumentFile.h"

#include <cmath>
#include <fstream>
#include <iterator>

#ifndef ZEMBRIO_CLASSIC_CATALOG_URL
#error "ZEMBRIO_CLASSIC_CATALOG_URL must be set by the build"
#endif

namespace fs = std::filesystem;

namespace zembrio {

namespace {

// A string member: absent (or null) gives none, another type fails the element.
bool readText(const Json& object, const char* key, std::optional<std::string>& field)
{
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return true;
    if (!found->is_string())
        return false;
    field = found->get<std::string>();
    return true;
}

// Absent and refused addresses both come back as none, so a widget can lose an optional address
// without being rejected.
std::optional<std::string> webAddress(const std::optional<std::string>& text)
{
    if (text && Downloader::isWebAddress(*text))
        return text;
    return std::nullopt;
}

} // namespace

std::optional<std::chrono::system_clock::time_point> GalleryWidget::modifiedDate() const
{
    if (!modifiedAt)
        return std::nullopt;
    auto milliseconds = std::chrono::duration<double, std::milli>(*modifiedAt);
    // The value is a double, so fractions of a millisecond last until this cast, which cuts the
    // rest off at the clock's tick. 1500 gives one and a half seconds after 1970.
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(milliseconds));
}

Json GalleryWidget::json() const
{
    Json object { { "id", id }, { "name", name }, { "downloadUrl", downloadUrl } };
    if (author)
        object["author"] = *author;
    if (description)
        object["description"] = *description;
    if (screenshotUrl)
        object["screenshotUrl"] = *screenshotUrl;
    if (repoUrl)
        object["repoUrl"] = *repoUrl;
    if (modifiedAt)
        object["modifiedAt"] = *modifiedAt;
    return object;
}

std::optional<GalleryWidget> GalleryWidget::fromJson(const Json& object)
{
    if (!object.is_object())
        return std::nullopt;
    GalleryWidget widget;
    // These go through locals because the required members are plain strings that can't show a
    // missing value, and the addresses still need a check. Author and description need neither and
    // are read straight into the record.
    std::optional<std::string> id, name, download, screenshot, repository;
    // readText fails only on a wrong type, so even a mistyped optional field rejects the element
    // here. Missing required fields pass this test and are caught by the next one.
    if (!readText(object, "id", id) || !readText(object, "name", name)
        || !readText(object, "downloadUrl", download) || !readText(object, "author", widget.author)
        || !readText(object, "description", widget.description)
        || !readText(object, "screenshotUrl", screenshot) || !readText(object, "repoUrl", repository))
        return std::nullopt;
    if (!id || !name || !download || !Downloader::isWebAddress(*download))
        return std::nullopt;
    widget.id = std::move(*id);
    widget.name = std::move(*name);
    widget.downloadUrl = std::move(*download);
    widget.screenshotUrl = webAddress(screenshot);
    widget.repoUrl = webAddress(repository);
    if (auto found = object.find("modifiedAt"); found != object.end() && !found->is_null()) {
        // Whole and fractional numbers are both accepted. A value that isn't finite is refused
        // because it couldn't be turned into a point in time.
        if (!found->is_number() || !std::isfinite(found->get<double>()))
            return std::nullopt;
        widget.modifiedAt = found->get<double>();
    }
    return widget;
}

namespace GalleryClient {

std::string catalogURL()
{
    return ZEMBRIO_CLASSIC_CATALOG_URL;
}

fs::path cacheFile()
{
    return AppPaths::supportDirectory() / cacheName;
}

Result<std::vector<GalleryWidget>> decode(std::string_view document)
{
    auto parsed = parseJson(document);
    if (!parsed || !parsed->is_object())
        return failure(notACatalogText);
    auto widgets = parsed->find("widgets");
    if (widgets == parsed->end() || !widgets->is_array())
        return failure(notACatalogText);
    std::vector<GalleryWidget> result;
    for (const auto& element : *widgets) {
        // A bad element is skipped without a trace, so an array in which nothing can be read still
        // succeeds, with an empty list.
        if (auto widget = GalleryWidget::fromJson(element))
            result.push_back(std::move(*widget));
    }
    return result;
}

std::optional<std::vector<GalleryWidget>> cached(const fs::path& cacheFile)
{
    std::error_code error;
    // Uses the same size limit as the download, so a body that fetch was able to store is not
    // refused here for its length.
    if (!fs::is_regular_file(cacheFile, error) || fs::file_size(cacheFile, error) > Downloader::documentLimit
        || error)
        return std::nullopt;
    std::ifstream stream(cacheFile, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(stream), {});
    // The cached text passes through the same decoding as a fresh download, so a damaged cache
    // counts as no cache rather than as an error.
    auto widgets = decode(bytes);
    if (!widgets)
        return std::nullopt;
    return std::move(widgets).value();
}

void fetch(Downloader& downloader, const std::string& url, const fs::path& cacheFile,
    std::function<void(Result<std::vector<GalleryWidget>>)> completion)
{
    // The path is a reference parameter, so the callback keeps its own copy along with the
    // completion; it may run after fetch has returned.
    downloader.download({ url, Downloader::documentLimit },
        [cacheFile, completion = std::move(completion)](Result<Downloader::Answer> answer) {
            if (!answer) {
                completion(failure(answer.error()));
                return;
            }
            // Status 0 is let through as well as 200 to 299, so 204 goes on to decoding while 304
            // and 404 fail.
            if (answer->status != 0 && (answer->status < 200 || answer->status > 299)) {
                completion(failure(Downloader::badStatusText(answer->status)));
                return;
            }
            auto widgets = decode(answer->body);
            // Only a body that decodes replaces the cache, so a rejected document leaves the
            // earlier one in place. This test has to come before the result is moved into the
            // completion below.
            if (widgets)
                (void)writeFileAtomically(cacheFile, answer->body);
            completion(std::move(widgets));
        });
}

} // namespace GalleryClient

} // namespace zembrio
