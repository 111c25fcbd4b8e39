// The per-app settings, their file, and the streams they are applied to and put back from.
#include "System/AppVolumeMixer.h"

#include "Support/DocumentFile.h"
#include "Support/Log.h"
#include "System/AudioApps.h"

#include <algorithm>
#include <cmath>

namespace zembrio {

namespace {

// More streams than any session plays; a streams document is read up to here.
constexpr std::size_t maximumStreams = 1024;

// The form that levelFrom() reads back; both must change together.
Json levelJson(const SoundLevel& level)
{
    return Json { { "channels", level.channels }, { "muted", level.muted } };
}

std::optional<SoundLevel> levelFrom(const Json& value)
{
    if (!value.is_object() || !value.contains("channels") || !value.contains("muted"))
        return std::nullopt;
    const Json& channels = value["channels"];
    // An empty channel list is accepted: apply() leaves such a level as "applied" after a failure,
    // and it may have been written down.
    if (!channels.is_array() || channels.size() > 32 || !value["muted"].is_boolean())
        return std::nullopt;
    SoundLevel level;
    for (const Json& channel : channels) {
        auto units = integerValue<std::uint32_t>(channel);
        // One bad channel refuses the whole level, since a shortened list would no longer match
        // the stream's channels.
        if (!units)
            return std::nullopt;
        level.channels.push_back(*units);
    }
    level.muted = value["muted"].get<bool>();
    return level;
}

// The streams document: {"streams": [{"stream", "bundleId", "pid", "own", "applied"}, ...]}; entries that do
// not have that form are skipped.
std::map<std::uint32_t, AppVolumeMixer::ChangedStream> readStreams(const std::filesystem::path& file)
{
    std::map<std::uint32_t, AppVolumeMixer::ChangedStream> streams;
    if (file.empty())
        return streams;
    DocumentRead read = readDocument(file);
    if (!read.loaded() || !read.value.is_object() || !read.value.contains("streams")
        || !read.value["streams"].is_array())
        return streams;
    for (const Json& entry : read.value["streams"]) {
        if (streams.size() >= maximumStreams)
            break;
        if (!entry.is_object() || !entry.contains("stream") || !entry.contains("bundleId")
            || !entry.contains("own") || !entry.contains("applied") || !entry["bundleId"].is_string())
            continue;
        auto index = integerValue<std::uint32_t>(entry["stream"]);
        auto own = levelFrom(entry["own"]);
        auto applied = levelFrom(entry["applied"]);
        if (!index || !own || !applied)
            continue;
        std::optional<std::int64_t> pid;
        if (entry.contains("pid") && !entry["pid"].is_null()) {
            pid = integerValue<std::int64_t>(entry["pid"]);
            // A missing or null pid means that none was known. One that is present but unusable
            // drops the entry, because adoptLeftovers() needs the pid to recognise the stream.
            if (!pid)
                continue;
        }
        // When an index occurs twice, the first entry wins.
        streams.emplace(*index,
            AppVolumeMixer::ChangedStream { entry["bundleId"].get<std::string>(), pid, *own, *applied });
    }
    return streams;
}

// Whether a level the server reports is one that was set: servers that keep volumes in a form of their own
// (PipeWire's cubic scale) may give back a unit or two off.
bool sameLevel(const SoundLevel& reported, const SoundLevel& set)
{
    constexpr std::uint32_t tolerance = soundVolumeNorm / 200;
    if (reported.muted != set.muted || reported.channels.size() != set.channels.size())
        return false;
    for (std::size_t channel = 0; channel < set.channels.size(); ++channel) {
        std::uint32_t a = reported.channels[channel];
        std::uint32_t b = set.channels[channel];
        // The smaller value is taken from the larger because the units are unsigned: 5 - 7 would
        // wrap round to a huge number.
        if ((a > b ? a - b : b - a) > tolerance)
            return false;
    }
    return true;
}

// The pointer leads into the state's own list, so it is for use at once and not for keeping.
const SoundStream* findStream(const SoundServerState& state, std::uint32_t index)
{
    auto found = std::find_if(state.streams.begin(), state.streams.end(),
        [&](const SoundStream& stream) { return stream.index == index; });
    return found == state.streams.end() ? nullptr : &*found;
}

} // namespace

AppVolumeMixer::AppVolumeMixer(Services services, std::filesystem::path settingsFile)
    : m_sound(services.sound)
    , m_apps(services.apps)
    , m_ownProcess(services.ownProcess)
    , m_file(std::move(settingsFile))
{
    // Without a file both paths stay empty, and save() and saveStreams() then write nothing.
    if (m_file.empty())
        return;
    m_streamsFile = m_file.parent_path() / streamsDocumentName;
    removeStaleTemporaries(m_file);
    removeStaleTemporaries(m_streamsFile);
    if (DocumentRead read = readDocument(m_file); read.loaded())
        m_settings = readSettings(read.value);
    m_leftovers = readStreams(m_streamsFile);
    // The streams a crash left changed are put back as soon as the server's streams are known.
    if (!m_leftovers.empty()) {
        listen();
        // Called by hand because the server may be connected already, with no further signal due.
        // If it is not, the call does nothing and the signal brings the next one.
        serverChanged();
    }
}

AppVolumeMixer::~AppVolumeMixer()
{
    // Comes first, so that replies or signals arriving during the wait below find no mixer.
    m_weakFactory.revokeAll();
    std::vector<SoundServer::StreamLevel> levels;
    // Streams being put back are sent again, as the reply to the earlier request has not come.
    for (const auto* streams : { &m_changedStreams, &m_puttingBack }) {
        for (const auto& [index, changedStream] : *streams)
            levels.push_back({ index, changedStream.own });
    }
    // The file is not touched on this path, so leftovers still waiting for a server remain for the
    // next start.
    if (levels.empty())
        return;
    // The main loop turns no more: the server is waited for here, and what it did not take stays written
    // down for the next start.
    if (!m_sound.setStreamLevelsBeforeExit(levels)) {
        m_puttingBack.merge(m_changedStreams);
        m_changedStreams.clear();
        logLine("mixer: couldn't put back the volume of every stream before quitting");
        saveStreams();
        return;
    }
    m_changedStreams.clear();
    m_puttingBack.clear();
    // With both maps empty this removes the file, unless leftovers remain to be written.
    saveStreams();
}

// An entry of the wrong form makes the whole result empty, while one that is not finite or exceeds
// the limit is only skipped. Defaults are not kept, because start() and reconcile() take an empty
// map to mean that there is nothing to apply.
std::map<std::string, AppVolumeMixer::Setting> AppVolumeMixer::readSettings(const Json& document)
{
    std::map<std::string, Setting> settings;
    if (!document.is_object())
        return {};
    for (const auto& [bundleId, value] : document.items()) {
        if (!value.is_object() || !value.contains("volume") || !value.contains("muted"))
            return {};
        auto volume = numberValue(value["volume"]);
        if (!volume || !value["muted"].is_boolean())
            return {};
        if (!std::isfinite(*volume) || settings.size() >= maximumSettings)
            continue;
        Setting setting { std::clamp(*volume, 0.0, maximumVolume), value["muted"].get<bool>() };
        if (!setting.isDefault())
            settings.emplace(bundleId, setting);
    }
    return settings;
}

SoundLevel AppVolumeMixer::levelFor(const Setting& setting, std::size_t channels)
{
    // std::clamp would pass not-a-number through, and rounding that gives no usable result.
    double volume = std::isnan(setting.volume) ? 1.0 : std::clamp(setting.volume, 0.0, maximumVolume);
    auto units = static_cast<std::uint32_t>(std::lround(volume * soundVolumeNorm));
    // Every channel gets the same value, so a stream's balance is lost while a setting applies;
    // its own level, kept in ChangedStream, brings the balance back. A volume of 0.5 on two
    // channels gives half of soundVolumeNorm twice.
    return SoundLevel { std::vector<std::uint32_t>(channels, units), setting.muted };
}

void AppVolumeMixer::start()
{
    // Without settings the server is not listened to at all, until update() is called; leftovers
    // have started the listening in the constructor.
    if (m_settings.empty())
        return;
    listen();
    reconcile();
}

AppVolumeMixer::Setting AppVolumeMixer::setting(const std::string& bundleId) const
{
    auto found = m_settings.find(bundleId);
    return found == m_settings.end() ? Setting {} : found->second;
}

void AppVolumeMixer::setVolume(double volume, const std::string& bundleId)
{
    if (std::isnan(volume))
        return;
    // Starts from the present setting so that the mute is kept, just as setMuted() keeps the
    // volume.
    Setting changed = setting(bundleId);
    changed.volume = std::clamp(volume, 0.0, maximumVolume);
    update(bundleId, changed);
}

void AppVolumeMixer::setMuted(bool muted, const std::string& bundleId)
{
    Setting changed = setting(bundleId);
    changed.muted = muted;
    update(bundleId, changed);
}

// The map changes first, because reconcile() works from it: a setting that went back to the
// default is gone by then, and its streams are put back. listen() is needed as an earlier pass may
// have stopped listening. Listeners are told last, when all this is done.
void AppVolumeMixer::update(const std::string& bundleId, Setting changedSetting)
{
    if (changedSetting.isDefault())
        m_settings.erase(bundleId);
    else
        m_settings[bundleId] = changedSetting;
    save();
    listen();
    reconcile();
    changed.emit();
}

void AppVolumeMixer::save()
{
    if (m_file.empty())
        return;
    Json document = Json::object();
    for (const auto& [bundleId, stored] : m_settings)
        document[bundleId] = Json { { "volume", stored.volume }, { "muted", stored.muted } };
    // A file that cannot be written leaves the settings in memory, where they apply until the app quits.
    (void)writeDocument(m_file, document, { DocumentStyle::Compact });
}

void AppVolumeMixer::saveStreams()
{
    if (m_streamsFile.empty())
        return;
    Json streams = Json::array();
    // All three maps are written, since a stream in any of them may still be at this mixer's level
    // if the app ends now. The key names are those readStreams() asks for.
    for (const auto* kept : { &m_leftovers, &m_changedStreams, &m_puttingBack }) {
        for (const auto& [index, changedStream] : *kept) {
            streams.push_back(Json { { "stream", index }, { "bundleId", changedStream.bundleId },
                { "pid", changedStream.pid ? Json(*changedStream.pid) : Json(nullptr) },
                { "own", levelJson(changedStream.own) }, { "applied", levelJson(changedStream.applied) } });
        }
    }
    // No file means no leftovers at the next start. The error is ignored because the file may not
    // exist.
    if (streams.empty()) {
        std::error_code ignored;
        std::filesystem::remove(m_streamsFile, ignored);
        return;
    }
    (void)writeDocument(
        m_streamsFile, Json { { "streams", std::move(streams) } }, { DocumentStyle::Compact });
}

// May be called repeatedly; the flag prevents a second connection. Changes in the running apps
// lead to the same pass as changes in the server, as they can alter which app a stream belongs to.
void AppVolumeMixer::listen()
{
    if (m_listening)
        return;
    m_listening = true;
    auto self = m_weakFactory.handle();
    m_serverChanges = m_sound.changed.connect([self] {
        if (auto* mixer = self.get())
            mixer->serverChanged();
    });
    m_appChanges = m_apps.changed.connect([self] {
        if (auto* mixer = self.get())
            mixer->serverChanged();
    });
}

// Clearing the flag lets a later listen() connect afresh. reconcile() can call this while one of
// the two signals is being delivered.
void AppVolumeMixer::stopListening()
{
    m_listening = false;
    m_serverChanges = {};
    m_appChanges = {};
}

void AppVolumeMixer::serverChanged()
{
    // Without a connection the stream list says nothing, and the leftovers must wait for one that
    // does.
    if (!m_sound.state().connected)
        return;
    // Must run before reconcile(), which would otherwise take the earlier mixer's level for the
    // stream's own.
    adoptLeftovers();
    reconcile();
    changed.emit();
}

// A stream still at the level the earlier mixer gave it, of the same process, is the one it changed: it is
// treated as changed by this mixer, so that the next pass keeps it or puts it back.
void AppVolumeMixer::adoptLeftovers()
{
    if (m_leftovers.empty())
        return;
    const SoundServerState& state = m_sound.state();
    for (auto& [index, leftover] : m_leftovers) {
        const SoundStream* stream = findStream(state, index);
        // The index alone proves little, since a server may give it to another stream later. A
        // level that differs from the applied one was changed by someone else since and is left
        // alone.
        if (stream && stream->pid == leftover.pid && sameLevel(stream->level, leftover.applied))
            m_changedStreams.emplace(index, std::move(leftover));
    }
    // The first connected pass decides for all of them: what was not adopted is forgotten.
    m_leftovers.clear();
    saveStreams();
}

// Brings the streams in line with the settings in three steps: let go of changed streams that
// ended or lost their setting, forget ended ones among those being put back, then apply each app's
// setting to its streams. It can run at any time, since a stream already dealt with is passed
// over.
void AppVolumeMixer::reconcile()
{
    const SoundServerState& state = m_sound.state();
    if (!state.connected)
        return;
    bool streamsChanged = false;
    std::vector<AudioApps::App> apps = AudioApps::all(state, m_apps.running(), m_ownProcess);
    // Points into the vector above, which must therefore stay unchanged while the map is used.
    std::map<std::uint32_t, const AudioApps::App*> owners;
    for (const auto& app : apps) {
        for (std::uint32_t stream : app.streams)
            owners.emplace(stream, &app);
    }

    // Streams that ended are forgotten; those whose app has no setting any more are put back.
    for (auto entry = m_changedStreams.begin(); entry != m_changedStreams.end();) {
        auto owner = owners.find(entry->first);
        bool ended = !findStream(state, entry->first);
        // A stream is also released when it now belongs to another app. One that no app claims at
        // the moment keeps its level as long as the setting exists.
        bool released = !m_settings.contains(entry->second.bundleId)
            || (owner != owners.end() && owner->second->bundleId != entry->second.bundleId);
        if (!ended && !released) {
            ++entry;
            continue;
        }
        // An ended stream has no level to restore, so it is only forgotten.
        if (!ended)
            putBack(entry->first, std::move(entry->second));
        entry = m_changedStreams.erase(entry);
        streamsChanged = true;
    }
    for (auto entry = m_puttingBack.begin(); entry != m_puttingBack.end();) {
        if (findStream(state, entry->first)) {
            ++entry;
            continue;
        }
        entry = m_puttingBack.erase(entry);
        streamsChanged = true;
    }

    for (const auto& app : apps) {
        auto stored = m_settings.find(app.bundleId);
        if (stored == m_settings.end())
            continue;
        for (std::uint32_t index : app.streams) {
            const SoundStream* stream = findStream(state, index);
            SoundLevel desired = levelFor(stored->second, stream->level.channels.size());
            auto kept = m_changedStreams.find(index);
            if (kept != m_changedStreams.end()) {
                // Compares with what was last applied, not with what the server reports: if the
                // user moves the stream's volume in another program, this pass does not fight it.
                // After a failed request the applied level is empty, so the comparison fails and
                // the level is sent again.
                if (kept->second.applied == desired)
                    continue;
                kept->second.applied = desired;
            } else {
                SoundLevel own = stream->level;
                // Being put back, it shows the level it is leaving.
                if (auto leaving = m_puttingBack.find(index); leaving != m_puttingBack.end()) {
                    // Say a stream at 100% was set to 50% and is being put back when a setting of
                    // 30% arrives: it may still report 50%, but its own level remains 100%.
                    own = leaving->second.own;
                    m_puttingBack.erase(leaving);
                }
                // A server that gives a new stream the level its app's streams had last gives it this mixer's
                // level: its own is then the one its siblings had.
                if (sameLevel(own, desired)) {
                    // If no sibling matches, the reported level stands as the stream's own.
                    for (const auto& [otherIndex, other] : m_changedStreams) {
                        if (other.bundleId == app.bundleId && other.applied == desired) {
                            own = other.own;
                            break;
                        }
                    }
                }
                // Recorded before the request goes out, so that apply()'s callback finds the entry
                // if the request fails.
                m_changedStreams.emplace(index, ChangedStream { app.bundleId, stream->pid, own, desired });
            }
            streamsChanged = true;
            // A stream already at the level needs no request, but it is still recorded above so
            // that it can be put back.
            if (!sameLevel(stream->level, desired))
                apply(index, desired);
        }
    }
    if (streamsChanged)
        saveStreams();
    // Streams being put back do not hold this up: their entries end through the reply in
    // putBack(), which needs neither signal.
    if (m_settings.empty() && m_changedStreams.empty() && m_leftovers.empty())
        stopListening();
}

// The reply may come after the stream has ended, been released or been given a newer level. The
// captured level tells the last case: a late failure of 50% does not clear an applied level of
// 30%.
void AppVolumeMixer::apply(std::uint32_t stream, const SoundLevel& level)
{
    m_sound.setStreamLevel(stream, level, [self = m_weakFactory.handle(), stream, level](Status set) {
        auto* mixer = self.get();
        if (!mixer || set)
            return;
        auto kept = mixer->m_changedStreams.find(stream);
        if (kept == mixer->m_changedStreams.end())
            return;
        logLine("mixer: couldn't set the volume of " + kept->second.bundleId + ": ", set.error());
        // The next pass tries again.
        if (kept->second.applied == level)
            kept->second.applied = {};
    });
}

void AppVolumeMixer::putBack(std::uint32_t stream, ChangedStream changedStream)
{
    // Copied out before the move below empties the argument.
    SoundLevel own = changedStream.own;
    // Entered before the request, so that the destructor and reconcile() know of the stream until
    // the reply comes.
    m_puttingBack[stream] = std::move(changedStream);
    m_sound.setStreamLevel(stream, own, [self = m_weakFactory.handle(), stream](Status) {
        auto* mixer = self.get();
        if (!mixer)
            return;
        // The entry goes whatever the status was. If reconcile() took the stream up again or
        // forgot it meanwhile, nothing is erased and there is nothing to save.
        if (mixer->m_puttingBack.erase(stream))
            mixer->saveStreams();
    });
}

// The settings themselves stay, in memory and on disk, so a later start() applies them again.
void AppVolumeMixer::stop()
{
    for (auto& [index, changedStream] : m_changedStreams) {
        if (findStream(m_sound.state(), index))
            putBack(index, std::move(changedStream));
    }
    // The entries were moved from or belong to streams that ended, so none is of further use.
    m_changedStreams.clear();
    // Streams still being put back remain in the file until their replies arrive; those replies do
    // not depend on the listening that ends next.
    saveStreams();
    stopListening();
}

} // namespace zembrio
