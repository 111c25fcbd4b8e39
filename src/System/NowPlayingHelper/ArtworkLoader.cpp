// Cover images by address, bounded in size and time.
#include "System/NowPlayingHelper/ArtworkLoader.h"

#include "Bridge/CurlLibrary.h"
#include "Support/GLibPtr.h"

#include <fstream>
#include <sys/stat.h>

namespace zembrio {

namespace {

// Turns an image address into bytes, or nothing on any failure. load picks the way by scheme:
// readFile for local files, downloadFile for http and https, where curl passes the body to receive
// piece by piece. Both ways hold to sizeLimit while reading, not only by the size announced
// beforehand.
std::optional<std::string> readFile(const std::string& url)
{
    GUniquePtr<char> path(g_filename_from_uri(url.c_str(), nullptr, nullptr));
    if (!path)
        return std::nullopt;
    struct stat status { };
    if (::stat(path.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0
        || static_cast<std::size_t>(status.st_size) > ArtworkLoader::sizeLimit)
        return std::nullopt;
    std::ifstream file(path.get(), std::ios::binary);
    // One byte more than the limit is asked for, so a file that grew after the stat fills the
    // buffer past the limit and is refused rather than cut short.
    std::string bytes(ArtworkLoader::sizeLimit + 1, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    if (bytes.empty() || bytes.size() > ArtworkLoader::sizeLimit)
        return std::nullopt;
    return bytes;
}

struct Download {
    std::string body;
    bool tooLarge { false };
};

std::size_t receive(char* data, std::size_t size, std::size_t count, void* context)
{
    auto& download = *static_cast<Download*>(context);
    std::size_t length = size * count;
    // Checked before appending, so the body does not grow past the limit even when the server
    // gives no length.
    if (download.body.size() + length > ArtworkLoader::sizeLimit) {
        download.tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    download.body.append(data, length);
    return length;
}

std::optional<std::string> downloadFile(const std::string& url)
{
    const auto& loaded = CurlLibrary::load();
    if (!loaded)
        return std::nullopt;
    const CurlLibrary& curl = *loaded;
    CURL* handle = curl.easyInit();
    if (!handle)
        return std::nullopt;
    Download download;
    curl.easySetopt(handle, CURLOPT_URL, url.c_str());
    curl.easySetopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easySetopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl.easySetopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl.easySetopt(handle, CURLOPT_MAXREDIRS, 5L);
    // Keeps curl from using signals for its timeouts, which matters as this runs off the main
    // thread.
    curl.easySetopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl.easySetopt(handle, CURLOPT_TIMEOUT_MS, ArtworkLoader::downloadLimitMilliseconds);
    curl.easySetopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(ArtworkLoader::sizeLimit));
    curl.easySetopt(handle, CURLOPT_WRITEFUNCTION, &receive);
    curl.easySetopt(handle, CURLOPT_WRITEDATA, &download);
    CURLcode code = curl.easyPerform(handle);
    long status = 0;
    curl.easyGetinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl.easyCleanup(handle);
    // curl reports CURLE_OK for an answer such as 404 too, so the status is tested separately to
    // keep an error page from passing as an image.
    if (code != CURLE_OK || download.tooLarge || status < 200 || status >= 300 || download.body.empty())
        return std::nullopt;
    return std::move(download.body);
}

} // namespace

std::optional<std::string> ArtworkLoader::load(const std::string& url)
{
    GUniquePtr<char> scheme(g_uri_parse_scheme(url.c_str()));
    if (!scheme)
        return std::nullopt;
    std::string name = scheme.get();
    // Schemes are case-insensitive, so "HTTPS" has to match as well.
    for (auto& c : name)
        c = static_cast<char>(g_ascii_tolower(c));
    if (name == "file")
        return readFile(url);
    if (name == "http" || name == "https")
        return downloadFile(url);
    return std::nullopt;
}

} // namespace zembrio
