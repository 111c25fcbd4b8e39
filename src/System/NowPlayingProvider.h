// The data source "nowPlaying": what the computer plays, in any app that offers the media-player interface
// (MPRIS), from the now-playing helper, and the playback controls sent back through it.
#pragma once

#include "Platform/MainQueue.h"
#include "Platform/SystemBus.h"
#include "System/MprisReader.h"
#include "System/NowPlayingStream.h"
#include "System/SystemProvider.h"

#include <map>
#include <memory>
#include <optional>

namespace zembrio {

struct NowPlayingServices {
    MainQueue& queue;
    // The login session's bus, where the players path reads the media players.
    SystemBus& sessionBus;
    HelperProcesses& helpers;
    // The helper, absent when the app ships without it.
    std::optional<HelperCommand> helper;
    // Where the cover images go, for the pages' artwork route; outlives the source.
    NowPlayingArtwork& artwork;
};

// Main thread only. Takes the system path (the helper's stream) while it runs and the helper has not been
// given up; otherwise the players path, which reads the media players on the session bus itself, one after
// another on each sample, and is sampled again whenever a player reports a change.
class NowPlayingProvider final : public SystemProvider {
public:
    explicit NowPlayingProvider(NowPlayingServices);
    ~NowPlayingProvider() override;

    std::string name() const override { return "nowPlaying"; }

    void start(ProviderContext) override;
    void stop() override;
    void sample(SampleCallback) override;
    // "playPause", "play", "pause", "next", "previous" and "seek" (a number of seconds under "position");
    // true when the helper took the command.
    void perform(
        const std::string& action, const Json& arguments, const ActionCaller&, ActionCallback) override;

    // The system path's payload of an update (the five keys of nothing playing when it is absent or empty).
    static Json value(const std::optional<SystemNowPlaying>&);
    // The update with the previous one's artwork id when it has none and describes the same item.
    static SystemNowPlaying keepingArtwork(SystemNowPlaying, const std::optional<SystemNowPlaying>& previous);
    // The helper's command for an action, or nothing when the action has none ("seek" without a number).
    static std::optional<std::string> helperCommand(const std::string& action, const Json& arguments);
    // "seek " and the seconds as the shortest text that reads back as the same number, always with a
    // fraction part or an exponent ("seek 42.0", "seek 12.5").
    static std::string seekCommand(double seconds);
    // The "player" of a bundle identifier: "music", "spotify" or "other".
    static std::string playerName(const std::optional<std::string>& bundleId);
    // The players path's payload of the picked track (the five keys of nothing playing without one).
    static Json playersValue(const std::optional<MprisTrack>&, const std::string& automation);
    // The track to show, by the rule of pickTrack.
    static std::optional<MprisTrack> pick(const std::vector<MprisTrack>&);

private:
    bool usingSystem() const { return m_systemAvailable && m_stream; }
    Json currentValue() const;
    void streamGaveUp();
    void observePlayers();
    // A player reported a change: on the players path, one refresh for all the reports of this turn.
    void playerChanged();
    void queryPlayers(std::vector<std::string> names, std::size_t next, SampleCallback);
    void performOnPlayers(const std::string& action, const Json& arguments, ActionCallback);

    NowPlayingServices m_services;
    MprisReader m_players;
    // The players path's latest track per player, by bus name.
    std::map<std::string, MprisTrack> m_tracks;
    // "unknown" until a player first answers, then "granted": the session's players need no permission.
    std::string m_automation { "unknown" };
    std::vector<BusSubscription> m_observers;
    bool m_refreshPending { false };
    std::unique_ptr<NowPlayingStream> m_stream;
    std::optional<SystemNowPlaying> m_systemTrack;
    bool m_systemAvailable;
    std::optional<ProviderContext> m_context;
    std::vector<Connection> m_streamConnections;
    WeakHandleFactory<NowPlayingProvider> m_weakFactory { *this };
};

} // namespace zembrio
