// The cover image of the latest now-playing update that carried one, kept for the pages' artwork route
// ("/nowplaying/artwork/<id>"). Written by the now-playing source on the main thread, read by the URL scheme
// handler from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zembrio {

class NowPlayingArtwork {
public:
    static constexpr std::string_view routePrefix = "/nowplaying/artwork/";

    // Replaces the image and its id; the old image is released.
    void set(std::string bytes, std::string id);
    // The image when the id is the stored one; otherwise nothing.
    std::shared_ptr<const std::string> data(std::string_view id) const;

    // The route of an id, the id unchanged ("/nowplaying/artwork/a1").
    static std::string url(std::string_view id);
    // The content type of an image by its first bytes (PNG, GIF, WebP or JPEG); null for anything else.
    static const char* contentType(std::string_view bytes);

private:
    mutable std::mutex m_lock;
    std::optional<std::string> m_id;
    std::shared_ptr<const std::string> m_data;
};

} // namespace zembrio
