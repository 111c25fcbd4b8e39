// One update of the now-playing helper: what plays, in which app, where, and the id of its cover image; read
// from one line of the helper's output.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zembrio {

struct SystemNowPlaying {
    using Time = std::chrono::system_clock::time_point;

    bool playing { false };
    // The playing app's desktop-file id, else its player's bus name.
    std::optional<std::string> bundleId;
    std::optional<std::string> appName;
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> album;
    // Seconds; only when greater than 0.
    std::optional<double> duration;
    // Seconds, at positionUpdatedAt.
    std::optional<double> elapsed;
    Time positionUpdatedAt;
    std::optional<std::string> artworkId;

    // An empty update means that nothing plays.
    bool isEmpty() const { return !bundleId && !title; }

    struct Parsed;
    // The update of one line (without its line feed) and the cover image's bytes it carried, or nothing when
    // the line is not an update: not a JSON object, or an error line. `now` is when the line was read.
    static std::optional<Parsed> parse(std::string_view line, Time now);

    bool operator==(const SystemNowPlaying&) const = default;
};

struct SystemNowPlaying::Parsed {
    SystemNowPlaying update;
    std::optional<std::string> artwork;
};

// Standard Base64 read strictly: only the alphabet, padding to a multiple of four, "=" only at the end.
// Nothing for any other text.
std::optional<std::string> strictBase64Decode(std::string_view);

} // namespace zembrio
