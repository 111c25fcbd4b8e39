// MPRIS over the session bus's calls: the names on the bus, two property reads per player, and commands.
#include "System/MprisReader.h"

#include "Support/Text.h"
#include "System/NowPlayingHelper/NowPlayingReport.h"

#include <cmath>

namespace zembrio {

namespace {

// Reads players in steps: players lists the bus names, query makes two GetAll calls to one player,
// first for its root properties and then for its player properties, and track turns the two
// objects into an MprisTrack. The helpers here turn a missing or mistyped value into nothing, so
// an odd reply costs a field and not the whole track. Callbacks hold a weak handle and return
// without calling done once the reader is gone.
constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";

// An empty string counts as absent, so the value_or fallbacks of the callers also cover a player
// that sends "".
std::optional<std::string> text(const Json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    auto found = object.find(key);
    if (found == object.end() || !found->is_string() || found->get<std::string>().empty())
        return std::nullopt;
    return found->get<std::string>();
}

// MPRIS gives times in microseconds.
std::optional<double> seconds(const Json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return std::nullopt;
    // A length of 215000000 becomes 215.0 seconds.
    double value = found->get<double>() / 1e6;
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::string> artists(const Json& metadata)
{
    // A plain string is taken whole. For an array text gives nothing, and the names are joined
    // below.
    if (auto single = text(metadata, "xesam:artist"))
        return single;
    auto found = metadata.find("xesam:artist");
    if (found == metadata.end() || !found->is_array())
        return std::nullopt;
    std::string joined;
    for (const auto& name : *found) {
        if (!name.is_string() || name.get<std::string>().empty())
            continue;
        // The separator depends on what has been joined so far, not on the index, so skipped
        // entries leave no stray comma: ["", "A", "B"] gives "A, B".
        if (!joined.empty())
            joined += ", ";
        joined += name.get<std::string>();
    }
    if (joined.empty())
        return std::nullopt;
    return joined;
}

// The one object of a GetAll reply.
std::optional<Json> properties(const SystemBus::Reply& reply)
{
    if (!reply || !reply->is_array() || reply->empty() || !(*reply)[0].is_object())
        return std::nullopt;
    return (*reply)[0];
}

SystemBus::Call getAll(const std::string& busName, const char* interface)
{
    // The root and the player properties belong to two interfaces of the same object, which is why
    // query needs two of these calls.
    return { busName, objectPath, "org.freedesktop.DBus.Properties", "GetAll", { std::string(interface) } };
}

} // namespace

MprisReader::MprisReader(SystemBus& sessionBus, MainQueue& queue)
    : m_bus(sessionBus)
    , m_queue(queue)
{
}

void MprisReader::players(std::function<void(std::optional<std::vector<std::string>>)> done)
{
    m_bus.call({ "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", {} },
        [self = m_weakFactory.handle(), done = std::move(done)](SystemBus::Reply reply) {
            if (!self.get())
                return;
            // A failed call gives nothing, while a bus without players gives an empty list;
            // callers can tell the two apart.
            if (!reply || !reply->is_array() || reply->empty() || !(*reply)[0].is_array())
                return done(std::nullopt);
            std::vector<std::string> names;
            for (const auto& name : (*reply)[0]) {
                // The size test drops a name that is the bare prefix with no player part after it.
                if (name.is_string() && name.get<std::string>().starts_with(namePrefix)
                    && name.get<std::string>().size() > std::string_view(namePrefix).size())
                    names.push_back(name.get<std::string>());
            }
            done(std::move(names));
        });
}

void MprisReader::query(
    const std::string& busName, std::function<void(std::optional<std::optional<MprisTrack>>)> done)
{
    m_bus.call(getAll(busName, "org.mpris.MediaPlayer2"),
        [self = m_weakFactory.handle(), busName, done = std::move(done)](SystemBus::Reply rootReply) mutable {
            auto* reader = self.get();
            if (!reader)
                return;
            // A failed root read does not end the query: with an empty object the track falls back
            // to an identifier made without a desktop entry. Only the player reply decides whether
            // the player answered.
            Json root = properties(rootReply).value_or(Json::object());
            reader->m_bus.call(getAll(busName, playerInterface),
                [self, busName, root = std::move(root), done = std::move(done)](SystemBus::Reply reply) {
                    // Checked again because the reader may be destroyed between the two replies.
                    auto* reader = self.get();
                    if (!reader)
                        return;
                    auto player = properties(reply);
                    if (!player)
                        return done(std::nullopt);
                    // The clock is read when the reply arrives, not when the query starts, so that
                    // the position and its time belong together.
                    auto at
                        = SystemNowPlaying::Time(std::chrono::duration_cast<SystemNowPlaying::Time::duration>(
                            std::chrono::duration<double>(reader->m_queue.wallNow())));
                    // For a stopped player this passes a filled outer optional around an empty
                    // inner one, unlike the plain nothing above for no answer.
                    done(track(busName, *player, root, at));
                });
        });
}

void MprisReader::command(
    const std::string& busName, const std::string& method, std::function<void(bool)> done)
{
    m_bus.call({ busName, objectPath, playerInterface, method, {} },
        [self = m_weakFactory.handle(), done = std::move(done)](SystemBus::Reply reply) {
            // Any reply counts as taken; its content is not looked at.
            if (self.get())
                done(reply.has_value());
        });
}

// Because track drops stopped players, a state not known here hides the player altogether.
// Lowering the case first lets "Fast Forwarding" match.
std::string MprisReader::normalizeState(const std::optional<std::string>& state)
{
    if (!state)
        return "stopped";
    std::string lower = asciiLower(*state);
    if (lower == "playing" || lower == "fast forwarding" || lower == "rewinding")
        return "playing";
    if (lower == "paused")
        return "paused";
    return "stopped";
}

std::optional<MprisTrack> MprisReader::track(
    const std::string& busName, const Json& player, const Json& root, SystemNowPlaying::Time at)
{
    MprisTrack track;
    track.state = normalizeState(text(player, "PlaybackStatus"));
    // Leaves before any other property is read, so a returned track is either playing or paused. A
    // player that sends no PlaybackStatus ends here too.
    if (track.state == "stopped")
        return std::nullopt;
    track.busName = busName;
    NowPlayingReport::PlayerState identity;
    identity.busName = busName;
    identity.desktopEntry = text(root, "DesktopEntry");
    track.bundleId = NowPlayingReport::bundleIdentifier(identity);
    track.name = text(root, "Identity").value_or(track.bundleId);
    // Metadata that is absent or not an object becomes an empty one: the track keeps its state and
    // name and merely lacks title, artist, album, duration and artwork.
    Json metadata = player.is_object() && player.contains("Metadata") && player["Metadata"].is_object()
        ? player["Metadata"]
        : Json::object();
    track.title = text(metadata, "xesam:title");
    track.artist = artists(metadata);
    track.album = text(metadata, "xesam:album");
    track.duration = seconds(metadata, "mpris:length");
    // The position is a property of the player itself, not part of its metadata, but comes in
    // microseconds as well.
    track.position = seconds(player, "Position");
    track.positionUpdatedAt = at;
    track.artworkUrl = text(metadata, "mpris:artUrl");
    return track;
}

} // namespace zembrio
