// Routes of "zembrio://app": matched on the decoded path, in order, the first match answering.
#include "Bridge/WidgetSchemeHandler.h"

#include "Bridge/AppAddress.h"
#include "Support/GLibPtr.h"
#include "Support/Text.h"

#include <fstream>
#include <gio/gio.h>
#include <memory>
#include <sstream>
#include <thread>

namespace zembrio {

namespace {

namespace fs = std::filesystem;

// Answers requests for the app's own scheme. start picks the thread: a user picture or a photo is
// read in the background and answered through the main queue when its source and the queue are
// present, and other requests go straight through answer. answer tries the picture, capture and
// icon routes before files, which fileURL resolves inside the runtime folder or a named root. Both
// ways share pictureAnswer and photoAnswer, so an answer does not depend on the thread that made
// it.
constexpr std::string_view appHost = "app";
constexpr std::string_view runtimePrefix = "/runtime/";
constexpr const char* noStore = "no-store";
constexpr const char* cacheForADay = "max-age=86400";
constexpr const char* cacheForAnHour = "max-age=3600";
constexpr const char* plainText = "text/plain; charset=utf-8";
constexpr std::string_view pictureRoute = "/userimage";

// "/fileicon.png" is matched as a prefix here and in personalNotFound. The two tests must agree,
// or a file icon could be served while personal resources are withheld.
bool isIconPath(const std::string& path)
{
    return path.starts_with("/symbol/") || path.starts_with("/appicon/") || path.starts_with("/fileicon.png");
}

// The folder as a path without dot segments or a trailing separator.
fs::path standardised(const fs::path& folder)
{
    // "/w/./a/../b/" becomes "/w/b/" and then "/w/b". isInside expects a folder without the final
    // separator; the size test keeps "/" itself from becoming empty.
    fs::path normal = folder.lexically_normal();
    std::string text = normal.native();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// Compares whole path components. With the folder "/a/b", "/a/b/c" is inside, "/a/bc/d" is not
// because its character at index 4 is "c", and "/a/b/" is not because nothing follows the
// separator.
bool isInside(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}

// The file itself, when it exists, is not a folder, and (with its links followed) still lies inside the
// folder.
std::optional<fs::path> existingFileInside(const fs::path& candidate, const fs::path& folder)
{
    std::error_code error;
    if (!fs::is_regular_file(candidate, error))
        return std::nullopt;
    // Both sides are resolved, so a link inside the folder that points out of it is refused, while
    // a folder that is itself reached through a link still works.
    fs::path realFile = fs::canonical(candidate, error);
    if (error)
        return std::nullopt;
    fs::path realFolder = fs::canonical(folder, error);
    if (error || !isInside(realFile.native(), realFolder.native()))
        return std::nullopt;
    // The path as requested, not the link's target, so the content type follows the name the page
    // asked for.
    return candidate;
}

std::optional<std::string> readWhole(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    // The test is on the file stream, not on bytes: copying an empty file sets the fail bit of
    // bytes, yet an empty file is a valid answer.
    if (stream.bad())
        return std::nullopt;
    return std::move(bytes).str();
}

SchemeResponse notFound(const char* contentType, const char* cacheControl)
{
    return { 404, contentType, cacheControl, {} };
}

// The answer of a personal route, as each gives it when it has nothing; none for every other path.
std::optional<SchemeResponse> personalNotFound(const std::string& path)
{
    if (path.starts_with("/photos/"))
        return notFound("image/jpeg", cacheForADay);
    if (path == pictureRoute)
        return notFound(plainText, noStore);
    // The one icon route that counts as personal; "/symbol/" and "/appicon/" get none here and are
    // served in either mode.
    if (path.starts_with("/fileicon.png"))
        return notFound("image/png", cacheForADay);
    if (path.starts_with("/nowplaying/artwork/"))
        return notFound("image/jpeg", cacheForAnHour);
    if (path == "/capture/preview.jpg")
        return notFound("image/jpeg", noStore);
    return std::nullopt;
}

} // namespace

WidgetSchemeHandler::WidgetSchemeHandler(std::function<Roots()> roots, fs::path runtimeFolder,
    SchemePictures pictures, ServePersonalResources personal)
    : m_roots(std::move(roots))
    , m_runtimeFolder(std::move(runtimeFolder))
    , m_pictures(std::move(pictures))
    , m_personal(personal)
{
}

WidgetSchemeHandler::WidgetSchemeHandler(std::function<fs::path()> widgetsFolder,
    std::function<fs::path()> communityFolder, fs::path runtimeFolder, SchemePictures pictures)
    : WidgetSchemeHandler(
        [widgetsFolder = std::move(widgetsFolder), communityFolder = std::move(communityFolder)] {
            // Both folders are asked for each time the roots are needed, so a changed folder
            // applies from the next file request. "/widgets/clock/a.jsx" is then looked up as
            // "clock/a.jsx" in the first.
            return Roots { { "widgets", widgetsFolder() }, { "community", communityFolder() } };
        },
        std::move(runtimeFolder), std::move(pictures))
{
}

void WidgetSchemeHandler::start(const std::shared_ptr<SchemeTask>& task) const
{
    std::optional<AppAddress> address = AppAddress::parse(task->url());
    bool personal = address && address->host == appHost && m_personal == ServePersonalResources::Yes;
    bool isPicture = personal && address->path == pictureRoute && m_pictures.userImages;
    bool isPhoto = personal && address->path.starts_with(PhotoLibrary::routePrefix) && m_pictures.photos;
    // Without a queue there is no way back to the main thread, so even a picture or photo is then
    // read on the calling thread.
    if ((!isPicture && !isPhoto) || !m_pictures.mainQueue) {
        task->respond(answer(task->url()));
        return;
    }
    // The engine gives no word when it drops a request, so a picture that arrives for a page that has gone
    // is answered all the same; the engine ignores it.
    std::function<void()> read;
    if (isPhoto) {
        // The function owns copies of all it needs and does not capture this: address is gone when
        // start returns, and the handler may be gone before the read ends. The picture branch
        // below keeps to the same rule.
        read = [queue = m_pictures.mainQueue, photos = m_pictures.photos, task,
                   component = address->path.substr(PhotoLibrary::routePrefix.size()),
                   size = address->queryItem("size")] {
            SchemeResponse response = photoAnswer(photos.get(), component, size);
            // Only the slow read happens in the background; the task is answered from the main
            // queue.
            queue->post(
                [task, response = std::move(response)]() mutable { task->respond(std::move(response)); });
        };
    } else {
        read = [userImages = m_pictures.userImages, queue = m_pictures.mainQueue, task,
                   path = address->queryItem("path").value_or("")] {
            SchemeResponse response = pictureAnswer(userImages->read(path));
            queue->post(
                [task, response = std::move(response)]() mutable { task->respond(std::move(response)); });
        };
    }
    // Without a supplied runner each read gets a thread of its own, which nothing joins.
    if (m_pictures.runInBackground)
        m_pictures.runInBackground(std::move(read));
    else
        std::thread(std::move(read)).detach();
}

SchemeResponse WidgetSchemeHandler::pictureAnswer(const Result<UserImage::Loaded, UserImage::Failure>& result)
{
    // Unlike the empty 404s of the other routes, a failure here has its own status and carries its
    // message as the body.
    if (!result)
        return { UserImage::status(result.error()), plainText, noStore, UserImage::message(result.error()) };
    return { 200, result->mime, noStore, result->data };
}

SchemeResponse WidgetSchemeHandler::photoAnswer(
    PhotoLibrary* photos, std::string_view component, const std::optional<std::string>& size)
{
    // The component is the whole rest of the decoded path: an id has no "/" (it is written "~"), so a rest
    // with one names nothing, and the library looks the id up in its index, never on disk.
    if (!photos || component.empty() || component.find('/') != std::string_view::npos)
        return notFound("image/jpeg", cacheForADay);
    // Stays none when the address has no size, which leaves the choice to PhotoLibrary::pixels.
    // The view borrows from size, so it must not outlive this call.
    std::optional<std::string_view> sizeText;
    if (size)
        sizeText = *size;
    std::optional<std::string> jpeg
        = photos->jpeg(PhotoLibrary::id(component), PhotoLibrary::pixels(sizeText));
    if (!jpeg)
        return notFound("image/jpeg", cacheForADay);
    return { 200, "image/jpeg", cacheForADay, std::move(*jpeg) };
}

SchemeResponse WidgetSchemeHandler::answer(std::string_view url) const
{
    std::optional<AppAddress> address = AppAddress::parse(url);
    if (address && address->host == appHost) {
        const std::string& path = address->path;
        // Must stay ahead of the routes below, so that no personal source is consulted when they
        // are withheld. The answer is the one the route gives when it has nothing.
        if (m_personal == ServePersonalResources::No) {
            if (auto withheld = personalNotFound(path))
                return *withheld;
        }
        if (path.starts_with(NowPlayingArtwork::routePrefix)) {
            std::string_view id = std::string_view(path).substr(NowPlayingArtwork::routePrefix.size());
            auto bytes = m_pictures.artwork ? m_pictures.artwork->data(id) : nullptr;
            // A player names any file it likes as its cover: only a picture is served.
            const char* type = bytes ? NowPlayingArtwork::contentType(*bytes) : nullptr;
            // The dereference relies on personalNotFound having a branch for this route. Its
            // literal has to match NowPlayingArtwork::routePrefix, or the optional would be empty;
            // the capture route below depends on it likewise.
            if (!type)
                return *personalNotFound(path);
            return { 200, type, cacheForAnHour, *bytes };
        }
        if (path.starts_with(PhotoLibrary::routePrefix))
            return photoAnswer(m_pictures.photos.get(),
                std::string_view(path).substr(PhotoLibrary::routePrefix.size()), address->queryItem("size"));
        if (path == ScreenCaptureFrameStore::route) {
            auto frame = m_pictures.captureFrames ? m_pictures.captureFrames->data() : nullptr;
            if (!frame)
                return *personalNotFound(path);
            return { 200, "image/jpeg", noStore, *frame };
        }
        // Also reached through start when there is no main queue. A missing "path" item is read as
        // an empty path, as it is there.
        if (path == pictureRoute) {
            if (!m_pictures.userImages)
                return notFound(plainText, noStore);
            return pictureAnswer(m_pictures.userImages->read(address->queryItem("path").value_or("")));
        }
        if (isIconPath(path)) {
            std::optional<std::string> icon = m_pictures.icons ? m_pictures.icons->png(url) : std::nullopt;
            if (!icon)
                return notFound("image/png", cacheForADay);
            return { 200, "image/png", cacheForADay, std::move(*icon) };
        }
    }

    // Everything unmatched lands here, including addresses that do not parse or name another host;
    // fileURL gives none for those.
    std::optional<fs::path> file = fileURL(url, m_roots ? m_roots() : Roots {}, m_runtimeFolder);
    if (!file)
        return notFound("text/plain", noStore);
    std::string contentType = mimeType(*file);
    std::optional<std::string> bytes = readWhole(*file);
    // The file can vanish or be unreadable after fileURL found it, so this is a 404 too, with the
    // file's own type.
    if (!bytes)
        return { 404, contentType, noStore, {} };
    return { 200, contentType, noStore, std::move(*bytes) };
}

// The runtime folder is tried before the roots, so a root named "runtime" would never be reached.
// The first matching prefix settles the result: a file missing there is not sought in later roots.
std::optional<fs::path> WidgetSchemeHandler::fileURL(
    std::string_view url, const Roots& roots, const fs::path& runtimeFolder)
{
    std::optional<AppAddress> address = AppAddress::parse(url);
    if (!address || address->scheme != "zembrio" || address->host != appHost)
        return std::nullopt;
    const std::string& path = address->path;

    if (path.starts_with(runtimePrefix)) {
        std::string name = path.substr(runtimePrefix.size());
        // The runtime folder is flat: "/runtime/index.html" names "index.html", while
        // "/runtime/a/b.js" names nothing.
        if (name.empty() || name.find('/') != std::string::npos || runtimeFolder.empty())
            return std::nullopt;
        fs::path base = standardised(runtimeFolder);
        return existingFileInside(base / name, base);
    }

    for (const auto& [name, folder] : roots) {
        // The closing separator keeps "/widgets2/a.js" from matching a root named "widgets".
        std::string prefix = "/" + name + "/";
        if (!path.starts_with(prefix))
            continue;
        std::string rest = path.substr(prefix.size());
        if (rest.empty() || folder.empty())
            return std::nullopt;
        // The rest is appended as text, so a rest that starts with "/" stays below the folder.
        fs::path base = standardised(folder);
        // Dot segments are folded before the test and before the disk is touched. With the base
        // "/w", the rest "a/../../x" becomes "/x" and is refused, while "a/../x" becomes "/w/x"
        // and passes.
        fs::path candidate = fs::path(base.native() + "/" + rest).lexically_normal();
        if (!isInside(candidate.native(), base.native()))
            return std::nullopt;
        return existingFileInside(candidate, base);
    }
    return std::nullopt;
}

std::string WidgetSchemeHandler::mimeType(const fs::path& file)
{
    // "Clock.JSX" gives "jsx". A name such as ".hidden" has no extension for the filesystem
    // library and ends as the unknown type.
    std::string extension = asciiLower(file.extension().native());
    if (!extension.empty())
        extension.erase(0, 1);
    // These fixed types come before the database, so widget sources, "jsx" and "coffee" included,
    // count as scripts whatever the system has registered.
    if (extension == "jsx" || extension == "js" || extension == "mjs" || extension == "coffee")
        return "text/javascript; charset=utf-8";
    if (extension == "json")
        return "application/json; charset=utf-8";
    if (extension == "css")
        return "text/css; charset=utf-8";
    if (extension == "html")
        return "text/html; charset=utf-8";

    constexpr const char* unknown = "application/octet-stream";
    if (extension.empty())
        return unknown;
    // The shared MIME database, asked by name alone, so the file's contents never change the answer.
    std::string probe = "file." + extension;
    gboolean uncertain = FALSE;
    GUniquePtr<char> guessed(g_content_type_guess(probe.c_str(), nullptr, 0, &uncertain));
    if (!guessed)
        return unknown;
    GUniquePtr<char> mime(g_content_type_get_mime_type(guessed.get()));
    if (!mime || g_strcmp0(mime.get(), unknown) == 0)
        return unknown;
    std::string type = mime.get();
    // Types the database derives from plain text are declared as UTF-8; others, such as
    // "image/png", stay bare.
    if (g_content_type_is_a(guessed.get(), "text/plain"))
        type += "; charset=utf-8";
    return type;
}

} // namespace zembrio
