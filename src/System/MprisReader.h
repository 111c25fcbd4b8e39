// The media players on the session bus (MPRIS) read in the app itself, for the now-playing source's players
// path: which players run, each one's track, and the playback commands sent to one.
#pragma once

#include "Platform/MainQueue.h"
#include "Platform/SystemBus.h"
#include "Support/Json.h"
#include "Support/WeakHandle.h"
#include "System/SystemNowPlaying.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

// One player's state on the players path.
struct MprisTrack {
    // "org.mpris.MediaPlayer2.vlc" and the like: whose track this is.
    std::string busName;
    // Its desktop-file id, else the bus name's last part; and its name, else the bundle identifier.
    std::string bundleId;
    std::string name;
    // "playing", "paused" or "stopped".
    std::string state;
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> album;
    std::optional<double> duration; // seconds
    std::optional<double> position; // seconds, at positionUpdatedAt
    SystemNowPlaying::Time positionUpdatedAt;
    // The cover image's address as the player gives it.
    std::optional<std::string> artworkUrl;

    bool isPlaying() const { return state == "playing"; }
    bool operator==(const MprisTrack&) const = default;
};

// Main thread only; every callback runs on it, never inside the call, and not once the reader is gone.
class MprisReader {
public:
    static constexpr const char* namePrefix = "org.mpris.MediaPlayer2.";

    // The session bus and the clock that dates the readings; both outlive the reader.
    MprisReader(SystemBus& sessionBus, MainQueue&);

    // The players' bus names in their order on the bus, or nothing when the bus does not answer.
    void players(std::function<void(std::optional<std::vector<std::string>>)>);
    // One player's track (none when it is stopped), or nothing when the player does not answer.
    void query(const std::string& busName, std::function<void(std::optional<std::optional<MprisTrack>>)>);
    // Calls a method without arguments of the player interface ("PlayPause", "Next"); whether it was taken.
    void command(const std::string& busName, const std::string& method, std::function<void(bool)>);

    // The track of a player's properties (the player interface's and the root interface's, as objects), read
    // at the given time; none when it is stopped.
    static std::optional<MprisTrack> track(
        const std::string& busName, const Json& player, const Json& root, SystemNowPlaying::Time at);
    // "playing" for playing, fast-forwarding and rewinding, "paused", and "stopped" for anything else, in
    // any case; absent gives "stopped".
    static std::string normalizeState(const std::optional<std::string>&);

private:
    SystemBus& m_bus;
    MainQueue& m_queue;
    WeakHandleFactory<MprisReader> m_weakFactory { *this };
};

} // namespace zembrio
