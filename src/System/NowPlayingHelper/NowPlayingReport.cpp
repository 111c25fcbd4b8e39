// The helper's choices and its wire format, apart from the bus.
#include "System/NowPlayingHelper/NowPlayingReport.h"

#include "Support/GLibPtr.h"
#include "Support/Json.h"
#include "System/NowPlayingPick.h"

#include <charconv>
#include <cmath>

namespace zembrio::NowPlayingReport {

namespace {

// Turns player states into what the app reads, and the app's text into commands. pick chooses an
// index among the states, updateLine writes the chosen one as JSON with the name from
// bundleIdentifier, and parseCommand reads the other direction. The functions share no state, so a
// result depends on the arguments alone.
constexpr std::string_view mprisPrefix = "org.mpris.MediaPlayer2.";

} // namespace

std::optional<std::size_t> pick(const std::vector<PlayerState>& players)
{
    // The rule sees just two things of a player: whether it plays and when its position was read.
    // The result is an index into players.
    return pickTrack(
        players, [](const PlayerState& player) { return player.playing(); },
        [](const PlayerState& player) { return player.positionUpdatedAt; });
}

std::string bundleIdentifier(const PlayerState& player)
{
    if (player.desktopEntry && !player.desktopEntry->empty()) {
        std::string id = *player.desktopEntry;
        if (!id.ends_with(".desktop"))
            id += ".desktop";
        return id;
    }
    std::string_view name = player.busName;
    if (name.starts_with(mprisPrefix))
        name.remove_prefix(mprisPrefix.size());
    // "vlc.instance1234" becomes "vlc". The test for instance > 0 keeps a name that begins with
    // the suffix from being cut to nothing.
    if (auto instance = name.find(".instance"); instance != std::string_view::npos && instance > 0)
        name = name.substr(0, instance);
    return std::string(name);
}

std::string updateLine(const PlayerState* player, const std::optional<Artwork>& artwork)
{
    if (!player)
        return "{}";
    Json line = Json::object();
    line["timestamp"] = player->positionUpdatedAt;
    line["playing"] = player->playing();
    line["bundleId"] = bundleIdentifier(*player);
    if (player->identity)
        line["appName"] = *player->identity;
    if (player->title)
        line["title"] = *player->title;
    if (player->artist)
        line["artist"] = *player->artist;
    if (player->album)
        line["album"] = *player->album;
    // A length of zero or less is left out, so a reader finds either a positive duration or no
    // key.
    if (player->duration && *player->duration > 0)
        line["duration"] = *player->duration;
    if (player->position)
        line["elapsed"] = *player->position;
    if (artwork) {
        line["artworkId"] = artwork->id;
        if (artwork->bytes) {
            GUniquePtr<char> encoded(g_base64_encode(
                reinterpret_cast<const guchar*>(artwork->bytes->data()), artwork->bytes->size()));
            line["artwork"] = encoded.get();
        }
    }
    // Texts from players may hold bytes that are not UTF-8; they are replaced rather than refused.
    return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<Command> parseCommand(std::string_view line)
{
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    if (line == "toggle")
        return Command { CommandKind::Toggle };
    if (line == "play")
        return Command { CommandKind::Play };
    if (line == "pause")
        return Command { CommandKind::Pause };
    if (line == "next")
        return Command { CommandKind::Next };
    if (line == "previous")
        return Command { CommandKind::Previous };
    constexpr std::string_view seek = "seek ";
    if (!line.starts_with(seek))
        return std::nullopt;
    std::string_view number = line.substr(seek.size());
    double seconds = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), seconds);
    // "seek 12.5" is accepted; "seek 5x" leaves text over and "seek inf" parses but is not finite,
    // so both are refused. A negative number passes here and is raised to 0 by the helper's
    // carryOut.
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(seconds))
        return std::nullopt;
    return Command { CommandKind::Seek, seconds };
}

std::string artworkId(std::string_view artUrl)
{
    GUniquePtr<char> digest(g_compute_checksum_for_data(
        G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(artUrl.data()), artUrl.size()));
    // The first 24 of the digest's 64 hex digits. The address is hashed, not the image, so the id
    // is known before any bytes are loaded.
    return std::string(digest.get()).substr(0, 24);
}

} // namespace zembrio::NowPlayingReport
