// What the now-playing helper knows of each media player (MPRIS) on the session bus, which one it reports,
// the update line it prints for it, and the command lines it reads. No bus here: the helper's program fills
// the states in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio::NowPlayingReport {

struct PlayerState {
    // "org.mpris.MediaPlayer2.vlc" and the like.
    std::string busName;
    std::optional<std::string> desktopEntry;
    std::optional<std::string> identity;
    // "Playing", "Paused" or "Stopped".
    std::string playbackStatus;
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> album;
    std::optional<double> duration; // seconds
    std::optional<std::string> trackId;
    std::optional<std::string> artUrl;
    std::optional<double> position; // seconds, at positionUpdatedAt
    double positionUpdatedAt { 0 }; // milliseconds since 1970

    bool playing() const { return playbackStatus == "Playing"; }
};

// The player to report, by the rule of pickTrack (System/NowPlayingPick.h).
std::optional<std::size_t> pick(const std::vector<PlayerState>&);

// The app's identifier for the player: its desktop-file id ("vlc.desktop") when it names one, else the part
// of its bus name after "org.mpris.MediaPlayer2." without an ".instance…" suffix.
std::string bundleIdentifier(const PlayerState&);

struct Artwork {
    std::string id;
    // Present the first time an id is reported; later lines name the id only.
    std::optional<std::string> bytes;
};

// The update line (JSON, without its line feed) for the picked player, or "{}" (nothing plays) without one.
std::string updateLine(const PlayerState*, const std::optional<Artwork>&);

enum class CommandKind { Toggle, Play, Pause, Next, Previous, Seek };
struct Command {
    CommandKind kind;
    double seconds { 0 }; // for Seek
};
// A command line (without its line feed), or nothing for anything else.
std::optional<Command> parseCommand(std::string_view line);

// An id made of hex digits, the same for the same address.
std::string artworkId(std::string_view artUrl);

} // namespace zembrio::NowPlayingReport
