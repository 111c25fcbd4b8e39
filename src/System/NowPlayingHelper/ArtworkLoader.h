// The bytes of a player's cover image (its "mpris:artUrl"): a local file, or an http or https download over
// the app's libcurl, each at most 8 MiB, the download within 15 s. Blocking; the helper runs it off its
// main loop.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace zembrio {

struct ArtworkLoader {
    static constexpr std::size_t sizeLimit = 8 * 1024 * 1024;
    static constexpr long downloadLimitMilliseconds = 15'000;

    // Nothing for another scheme, a missing or larger file, a failed or larger download, or an answer that
    // is not a success.
    static std::optional<std::string> load(const std::string& url);
};

} // namespace zembrio
