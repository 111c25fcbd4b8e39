// The now-playing payloads and actions of the system path, and the hand-over to the players path when the
// helper is given up.
#include "System/NowPlayingProvider.h"

#include "Support/PlatformTexts.h"
#include "System/NowPlayingPick.h"
#include "System/PayloadValues.h"

#include <charconv>
#include <cmath>

namespace zembrio {

namespace {

// Publishes what is playing as one Json payload and carries playback actions back, over one of two
// routes. start either launches the stream, whose updates land in m_systemTrack and are published
// at once, or subscribes to the session bus, where a reported change only asks for a refresh and
// sample then queries the players into m_tracks. usingSystem picks the route for sample,
// currentValue and perform alike. When the stream reports itself unavailable, streamGaveUp changes
// to the second route, and nothing here changes back. Callbacks hold weak handles, so one that
// arrives after destruction does nothing, not even answer its caller.
constexpr const char* sourceName = "nowPlaying";

// The players a payload names, by the identifiers their apps go by: the desktop-file ids of their Linux
// builds, and the bundle identifiers of the Mac.
struct NamedPlayer {
    const char* name;
    std::vector<std::string> bundleIds;
};

// Built on the first call and shared by later ones. playerName compares whole identifiers, case
// included, so each spelling an app goes by needs an entry of its own.
const std::vector<NamedPlayer>& namedPlayers()
{
    static const std::vector<NamedPlayer> players {
        { "music", { "com.apple.Music" } },
        { "spotify", { "com.spotify.client", "spotify.desktop", "com.spotify.Client.desktop" } },
    };
    return players;
}

// The title, time and artwork keys are left out here, not sent as null, so a reader must not count
// on them when "player" is null.
Json nothingPlaying(const char* source, const char* automation)
{
    return Json { { "player", nullptr }, { "state", "stopped" }, { "app", nullptr }, { "source", source },
        { "automation", automation } };
}

// An absent time stays absent, so an unknown duration is not mistaken for a length of 0.
std::optional<double> roundedSeconds(const std::optional<double>& seconds)
{
    if (!seconds)
        return std::nullopt;
    return rounded(*seconds, 1);
}

} // namespace

// The initialisers after the first read m_services, not the moved-from parameter. That works
// because m_services is declared before them in the class, and members are initialised in the
// order of declaration.
NowPlayingProvider::NowPlayingProvider(NowPlayingServices services)
    : m_services(std::move(services))
    , m_players(m_services.sessionBus, m_services.queue)
    , m_systemAvailable(m_services.helper.has_value())
{
}

NowPlayingProvider::~NowPlayingProvider()
{
    // Revoked before the members go, so a callback set off while they are torn down finds no
    // provider.
    m_weakFactory.revokeAll();
}

void NowPlayingProvider::start(ProviderContext context)
{
    // Stored before either path begins: a launch that fails inside m_stream->start() already
    // reaches streamGaveUp, which needs the context to carry on.
    m_context = std::move(context);
    if (!m_systemAvailable)
        return observePlayers();
    auto self = m_weakFactory.handle();
    m_stream = std::make_unique<NowPlayingStream>(
        m_services.queue, m_services.helpers, m_services.helper, m_services.artwork);
    m_streamConnections.push_back(m_stream->updated.connect([self](const SystemNowPlaying& update) {
        auto* provider = self.get();
        if (!provider)
            return;
        // The previous track is read for its artwork id before it is overwritten with the result.
        provider->m_systemTrack = keepingArtwork(update, provider->m_systemTrack);
        if (provider->m_context)
            provider->m_context->publish(provider->currentValue());
    }));
    m_streamConnections.push_back(m_stream->unavailable.connect([self] {
        if (auto* provider = self.get())
            provider->streamGaveUp();
    }));
    // Comes after both connections because a failed launch emits unavailable from within this
    // call. By the time it returns, m_stream may be empty and the players path in use.
    m_stream->start();
}

void NowPlayingProvider::streamGaveUp()
{
    if (!m_stream)
        return;
    // Stays false for the life of this object, so a stop followed by a start goes straight to the
    // players and does not try the helper again.
    m_systemAvailable = false;
    m_stream->stop();
    // Inside the stream's own report: it goes once the report is over.
    m_streamConnections.clear();
    // Moving the stream out makes usingSystem false at once, while the posted closure keeps the
    // object alive until the queue runs it. The shared_ptr keeps that closure copyable, which a
    // captured unique_ptr would not.
    m_services.queue.post([stream = std::shared_ptr<NowPlayingStream>(std::move(m_stream))] {});
    if (m_context) {
        observePlayers();
        // The subscriptions tell only of later changes, so a player that is already running has to
        // be fetched by a refresh.
        m_context->refresh();
    }
}

void NowPlayingProvider::observePlayers()
{
    // What MPRIS players report in place of the notifications of named players: property changes, seeks,
    // and players that come and go. Only the players path listens, so the system path's app is not woken by
    // every property change on the bus.
    auto self = m_weakFactory.handle();
    auto changed = [self] {
        if (auto* provider = self.get())
            provider->playerChanged();
    };
    m_observers.push_back(
        m_services.sessionBus.subscribe("", "org.freedesktop.DBus.Properties", "PropertiesChanged", changed));
    m_observers.push_back(
        m_services.sessionBus.subscribe("", "org.mpris.MediaPlayer2.Player", "Seeked", changed));
    // The bus sends this for names of every kind, so an unrelated program that starts or quits can
    // also cause a refresh. sample then lists the players afresh.
    m_observers.push_back(m_services.sessionBus.subscribe(
        "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", changed));
}

void NowPlayingProvider::playerChanged()
{
    if (usingSystem() || m_refreshPending || !m_context)
        return;
    // Reports that come before the posted task runs end at the check above. Three property changes
    // in a row, as on a track change, thus give one refresh.
    m_refreshPending = true;
    m_services.queue.post([self = m_weakFactory.handle()] {
        auto* provider = self.get();
        if (!provider)
            return;
        // Cleared before the refresh, so a change reported from then on posts a new one. The
        // context is checked again because stop may have run in between.
        provider->m_refreshPending = false;
        if (provider->m_context && !provider->usingSystem())
            provider->m_context->refresh();
    });
}

void NowPlayingProvider::stop()
{
    m_observers.clear();
    // The tracks of both paths are dropped, so a later start does not show, or take artwork from,
    // what played before. m_automation is kept.
    m_tracks.clear();
    m_streamConnections.clear();
    if (m_stream)
        m_stream->stop();
    m_stream.reset();
    m_systemTrack.reset();
    m_context.reset();
}

void NowPlayingProvider::sample(SampleCallback done)
{
    // The stream pushes its updates, so the latest one is the answer and the bus is not asked.
    if (usingSystem())
        return done(currentValue());
    m_players.players([self = m_weakFactory.handle(), done = std::move(done)](auto names) mutable {
        auto* provider = self.get();
        if (!provider)
            return;
        // When the players can't be listed, the tracks already known are kept and answered with,
        // since a failed listing does not show that any player quit.
        if (!names)
            return done(provider->currentValue());
        // A player that is gone from the bus has quit.
        std::erase_if(provider->m_tracks, [&](const auto& entry) {
            return std::find(names->begin(), names->end(), entry.first) == names->end();
        });
        provider->queryPlayers(std::move(*names), 0, std::move(done));
    });
}

// Asks one player at a time: each answer calls this again with the next index, and the call that
// finds the index past the end answers with the finished value. The list of names moves along from
// callback to callback.
void NowPlayingProvider::queryPlayers(std::vector<std::string> names, std::size_t next, SampleCallback done)
{
    if (next >= names.size())
        return done(currentValue());
    // A copy, because the list it comes from is moved into the callback in the same call.
    std::string name = names[next];
    m_players.query(name,
        [self = m_weakFactory.handle(), names = std::move(names), next, name, done = std::move(done)](
            auto answer) mutable {
            auto* provider = self.get();
            if (!provider)
                return;
            // Three outcomes: no answer leaves the player's earlier track in place, an answer
            // without a track erases it, and an answer with one replaces it. A single player that
            // fails does not stop the round.
            if (answer) {
                provider->m_automation = "granted";
                if (auto track = std::move(*answer)) {
                    auto previous = provider->m_tracks.find(name);
                    if (!track->artworkUrl && previous != provider->m_tracks.end())
                        track->artworkUrl = previous->second.artworkUrl;
                    provider->m_tracks[name] = std::move(*track);
                } else {
                    provider->m_tracks.erase(name);
                }
            }
            provider->queryPlayers(std::move(names), next + 1, std::move(done));
        });
}

// For example, a paused track updated at 50 loses to a playing one updated at 10, while of two
// playing tracks updated at 10 and 20 the second wins. The result is a copy, so it may outlive the
// caller's list.
std::optional<MprisTrack> NowPlayingProvider::pick(const std::vector<MprisTrack>& tracks)
{
    auto best = pickTrack(
        tracks, [](const MprisTrack& track) { return track.isPlaying(); },
        [](const MprisTrack& track) { return track.positionUpdatedAt; });
    if (!best)
        return std::nullopt;
    return tracks[*best];
}

Json NowPlayingProvider::currentValue() const
{
    if (usingSystem())
        return value(m_systemTrack);
    std::vector<MprisTrack> tracks;
    // The map runs in order of bus name, so a tie in pickTrack goes to the name that sorts first,
    // whichever player answered first.
    for (const auto& [name, track] : m_tracks)
        tracks.push_back(track);
    return playersValue(pick(tracks), m_automation);
}

Json NowPlayingProvider::playersValue(const std::optional<MprisTrack>& track, const std::string& automation)
{
    if (!track)
        return nothingPlaying("players", automation.c_str());
    return Json {
        { "app", { { "bundleId", track->bundleId }, { "name", track->name } } },
        { "source", "players" },
        { "player", playerName(track->bundleId) },
        { "state", track->state },
        { "title", js(track->title) },
        { "artist", js(track->artist) },
        { "album", js(track->album) },
        { "duration", js(roundedSeconds(track->duration)) },
        { "position", js(roundedSeconds(track->position)) },
        { "positionUpdatedAt", jsTimestamp(track->positionUpdatedAt) },
        { "artworkUrl", js(track->artworkUrl) },
        { "automation", automation },
    };
}

Json NowPlayingProvider::value(const std::optional<SystemNowPlaying>& track)
{
    if (!track || track->isEmpty())
        return nothingPlaying("system", "granted");
    Json app = nullptr;
    // An app without a display name is shown by its identifier. Without an identifier "app" is
    // null, even if a name came along.
    if (track->bundleId)
        app = Json { { "bundleId", *track->bundleId },
            { "name", track->appName.value_or(*track->bundleId) } };
    // Not playing counts as paused only while there is a title. An update that has, say, only an
    // app is stopped.
    const char* state = track->playing ? "playing" : track->title ? "paused" : "stopped";
    return Json {
        { "app", app },
        { "source", "system" },
        { "player", playerName(track->bundleId) },
        { "state", state },
        { "title", js(track->title) },
        { "artist", js(track->artist) },
        { "album", js(track->album) },
        { "duration", js(roundedSeconds(track->duration)) },
        { "position", js(roundedSeconds(track->elapsed)) },
        { "positionUpdatedAt", jsTimestamp(track->positionUpdatedAt) },
        { "artworkUrl", track->artworkId ? Json(NowPlayingArtwork::url(*track->artworkId)) : Json(nullptr) },
        { "automation", "granted" },
    };
}

SystemNowPlaying NowPlayingProvider::keepingArtwork(
    SystemNowPlaying update, const std::optional<SystemNowPlaying>& previous)
{
    // All four fields must match, so a new title on the same album does not inherit the old cover
    // id. An id the update brings itself is left alone.
    if (!update.artworkId && previous && previous->artworkId && update.bundleId == previous->bundleId
        && update.title == previous->title && update.artist == previous->artist
        && update.album == previous->album)
        update.artworkId = previous->artworkId;
    return update;
}

std::string NowPlayingProvider::playerName(const std::optional<std::string>& bundleId)
{
    // No identifier, or one that is not in the table, gives "other".
    if (bundleId) {
        for (const auto& player : namedPlayers()) {
            for (const auto& id : player.bundleIds) {
                if (*bundleId == id)
                    return player.name;
            }
        }
    }
    return "other";
}

std::string NowPlayingProvider::seekCommand(double seconds)
{
    char text[64];
    // to_chars ignores the locale, so the decimal sign is a point everywhere. The shortest form of
    // a double fits well within 64 characters, which is why the error code is not looked at.
    auto written = std::to_chars(text, text + sizeof text, seconds);
    std::string number(text, written.ptr);
    // 42 is written as "42" and becomes "42.0", while 12.5 and 100000, written as "1e+05", stay as
    // they are. Infinity and NaN have no digits to extend.
    if (std::isfinite(seconds) && number.find_first_of(".e") == std::string::npos)
        number += ".0";
    return "seek " + number;
}

std::optional<std::string> NowPlayingProvider::helperCommand(const std::string& action, const Json& arguments)
{
    if (action == "playPause")
        return "toggle";
    if (action == "play" || action == "pause" || action == "next" || action == "previous")
        return action;
    // The position must be a Json number: the text "42" yields no command, and perform then
    // answers as for an unknown action.
    if (action == "seek" && arguments.is_object()) {
        auto position = arguments.find("position");
        if (position != arguments.end() && position->is_number())
            return seekCommand(position->get<double>());
    }
    return std::nullopt;
}

void NowPlayingProvider::perform(
    const std::string& action, const Json& arguments, const ActionCaller&, ActionCallback done)
{
    if (!usingSystem())
        return performOnPlayers(action, arguments, std::move(done));
    // The action is checked before the track, so a misspelt action is reported as unknown even
    // when nothing is playing.
    std::optional<std::string> command = helperCommand(action, arguments);
    if (!command)
        return done(failure(SystemError::unknownAction(sourceName, action)));
    if (!m_systemTrack || m_systemTrack->isEmpty())
        return done(failure(SystemError::failed("Nothing is playing")));
    if (!m_stream->send(*command))
        return done(failure(SystemError::failed("Playback controls aren't available right now")));
    // Says that the line was written to the helper, not that the player has obeyed. The change
    // itself shows in a later update.
    done(Json(true));
}

void NowPlayingProvider::performOnPlayers(
    const std::string& action, const Json& arguments, ActionCallback done)
{
    static const std::map<std::string, std::string> methods { { "playPause", "PlayPause" },
        { "play", "Play" }, { "pause", "Pause" }, { "next", "Next" }, { "previous", "Previous" } };
    auto method = methods.find(action);
    if (method == methods.end())
        return done(failure(SystemError::unknownAction(sourceName, action)));
    // A "player" that is not a string is ignored, and the action goes to the current player as if
    // none had been named.
    std::optional<std::string> named;
    if (arguments.is_object() && arguments.contains("player") && arguments["player"].is_string())
        named = arguments["player"].get<std::string>();
    m_players.players([self = m_weakFactory.handle(), method = method->second, named, done = std::move(done)](
                          auto names) mutable {
        auto* provider = self.get();
        if (!provider)
            return;
        // A failed listing counts as an empty one, so a named player is then answered as not
        // running.
        std::vector<std::string> running = names.value_or(std::vector<std::string> {});
        // A player is named by its bundle identifier, its "player" or its bus name.
        auto isNamed = [&](const std::string& busName, const std::string& name) {
            auto track = provider->m_tracks.find(busName);
            return busName == name
                || (track != provider->m_tracks.end()
                    && (track->second.bundleId == name || playerName(track->second.bundleId) == name));
        };
        std::optional<std::string> chosen;
        if (named) {
            for (const auto& [busName, track] : provider->m_tracks) {
                if (isNamed(busName, *named))
                    chosen = busName;
            }
            // A bus name is accepted without a known track, so a player can be reached before a
            // sample has seen it.
            if (!chosen && named->starts_with(MprisReader::namePrefix))
                chosen = *named;
            // m_tracks dates from the last sample, so the choice is held against the fresh list in
            // case the player has quit since.
            if (!chosen || std::find(running.begin(), running.end(), *chosen) == running.end())
                return done(failure(SystemError::failed(*named + " isn't running")));
        } else {
            // The same tracks and rule as in currentValue, so an unnamed action reaches the player
            // that is shown. With no track known, the first running player takes it.
            std::vector<MprisTrack> tracks;
            for (const auto& [busName, track] : provider->m_tracks)
                tracks.push_back(track);
            if (auto current = pick(tracks))
                chosen = current->busName;
            else if (!running.empty())
                chosen = running.front();
            else
                return done(failure(
                    SystemError::failed(std::string(platformText("Neither Music nor Spotify is running")))));
        }
        provider->m_players.command(*chosen, method, [self, done = std::move(done)](bool taken) {
            auto* provider = self.get();
            if (!provider)
                return;
            if (!taken)
                return done(failure(SystemError::failed("Playback controls aren't available right now")));
            provider->m_automation = "granted";
            done(Json(true));
        });
    });
}

} // namespace zembrio
