// The now-playing payloads and actions of the system path, and the hand-over to the players path when the
// helper is given up.
#include "System/NowPlayingProvider.h"

#include "System/PayloadValues.h"

#include <charconv>
#include <cmath>

namespace zembrio {

namespace {

constexpr const char* sourceName = "nowPlaying";

// The players a payload names, by the identifiers their apps go by: the desktop-file ids of their Linux
// builds, and the bundle identifiers of the Mac.
struct NamedPlayer {
    const char* name;
    std::vector<std::string> bundleIds;
};

const std::vector<NamedPlayer>& namedPlayers()
{
    static const std::vector<NamedPlayer> players {
        { "music", { "com.apple.Music" } },
        { "spotify", { "com.spotify.client", "spotify.desktop", "com.spotify.Client.desktop" } },
    };
    return players;
}

Json nothingPlaying(const char* source, const char* automation)
{
    return Json { { "player", nullptr }, { "state", "stopped" }, { "app", nullptr }, { "source", source },
        { "automation", automation } };
}

std::optional<double> roundedSeconds(const std::optional<double>& seconds)
{
    if (!seconds)
        return std::nullopt;
    return rounded(*seconds, 1);
}

} // namespace

NowPlayingProvider::NowPlayingProvider(NowPlayingServices services)
    : m_services(std::move(services))
    , m_systemAvailable(m_services.helper.has_value())
{
}

NowPlayingProvider::~NowPlayingProvider()
{
    m_weakFactory.revokeAll();
}

void NowPlayingProvider::start(ProviderContext context)
{
    m_context = std::move(context);
    if (!m_systemAvailable)
        return;
    m_stream = std::make_unique<NowPlayingStream>(
        m_services.queue, m_services.helpers, m_services.helper, m_services.artwork);
    auto self = m_weakFactory.handle();
    m_streamConnections.push_back(m_stream->updated.connect([self](const SystemNowPlaying& update) {
        auto* provider = self.get();
        if (!provider)
            return;
        provider->m_systemTrack = keepingArtwork(update, provider->m_systemTrack);
        if (provider->m_context)
            provider->m_context->publish(provider->currentValue());
    }));
    m_streamConnections.push_back(m_stream->unavailable.connect([self] {
        if (auto* provider = self.get())
            provider->streamGaveUp();
    }));
    m_stream->start();
}

void NowPlayingProvider::streamGaveUp()
{
    if (!m_stream)
        return;
    m_systemAvailable = false;
    m_stream->stop();
    // Inside the stream's own report: it goes once the report is over.
    m_streamConnections.clear();
    m_services.queue.post([stream = std::shared_ptr<NowPlayingStream>(std::move(m_stream))] {});
    if (m_context)
        m_context->refresh();
}

void NowPlayingProvider::stop()
{
    m_streamConnections.clear();
    if (m_stream)
        m_stream->stop();
    m_stream.reset();
    m_systemTrack.reset();
    m_context.reset();
}

void NowPlayingProvider::sample(SampleCallback done)
{
    done(currentValue());
}

Json NowPlayingProvider::currentValue() const
{
    if (usingSystem())
        return value(m_systemTrack);
    // No player of the players path runs on this system.
    return nothingPlaying("players", "unknown");
}

Json NowPlayingProvider::value(const std::optional<SystemNowPlaying>& track)
{
    if (!track || track->isEmpty())
        return nothingPlaying("system", "granted");
    Json app = nullptr;
    if (track->bundleId)
        app = Json { { "bundleId", *track->bundleId },
            { "name", track->appName.value_or(*track->bundleId) } };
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
    if (!update.artworkId && previous && previous->artworkId && update.bundleId == previous->bundleId
        && update.title == previous->title && update.artist == previous->artist
        && update.album == previous->album)
        update.artworkId = previous->artworkId;
    return update;
}

std::string NowPlayingProvider::playerName(const std::optional<std::string>& bundleId)
{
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
    auto written = std::to_chars(text, text + sizeof text, seconds);
    std::string number(text, written.ptr);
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
    if (action == "seek" && arguments.is_object()) {
        auto position = arguments.find("position");
        if (position != arguments.end() && position->is_number())
            return seekCommand(position->get<double>());
    }
    return std::nullopt;
}

void NowPlayingProvider::perform(const std::string& action, const Json& arguments, ActionCallback done)
{
    if (!usingSystem()) {
        // The players path: "seek" has no counterpart there, and no player of it runs on this system.
        if (action == "playPause" || action == "play" || action == "pause" || action == "next"
            || action == "previous")
            return done(failure(SystemError::failed("Neither Music nor Spotify is running")));
        return done(failure(SystemError::unknownAction(sourceName, action)));
    }
    std::optional<std::string> command = helperCommand(action, arguments);
    if (!command)
        return done(failure(SystemError::unknownAction(sourceName, action)));
    if (!m_systemTrack || m_systemTrack->isEmpty())
        return done(failure(SystemError::failed("Nothing is playing")));
    if (!m_stream->send(*command))
        return done(failure(SystemError::failed("Playback controls aren't available right now")));
    done(Json(true));
}

} // namespace zembrio
