// The one cover image of the now-playing source, under a lock.
#include "System/NowPlayingArtwork.h"

namespace zembrio {

// Holds one image with its id and hands it out only to a caller naming that id. The bytes are
// shared, so a reader keeps the image it got even when a later set replaces it.
void NowPlayingArtwork::set(std::string bytes, std::string id)
{
    auto data = std::make_shared<const std::string>(std::move(bytes));
    std::lock_guard guard(m_lock);
    m_id = std::move(id);
    m_data = std::move(data);
}

std::shared_ptr<const std::string> NowPlayingArtwork::data(std::string_view id) const
{
    std::lock_guard guard(m_lock);
    if (!m_id || *m_id != id)
        return nullptr;
    return m_data;
}

std::string NowPlayingArtwork::url(std::string_view id)
{
    std::string url(routePrefix);
    url += id;
    return url;
}

const char* NowPlayingArtwork::contentType(std::string_view bytes)
{
    if (bytes.starts_with("\x89PNG\r\n\x1a\n"))
        return "image/png";
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a"))
        return "image/gif";
    // The length test comes first because substr throws when its start lies past the end, as it
    // would for a bare "RIFF".
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
        return "image/webp";
    if (bytes.starts_with("\xff\xd8\xff"))
        return "image/jpeg";
    return nullptr;
}

} // namespace zembrio
