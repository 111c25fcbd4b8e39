// Each app's own volume (0 to 2, above 1 boosts) and mute, kept in "app-volumes.json" and applied to the
// app's streams on the sound server: an app's gain is the volume of its sink inputs, soundVolumeNorm × gain,
// and its mute their mute. An app without a stored setting is left alone.
//
// The gain must not outlive Zembrio: the level each stream had before the mixer first changed it is kept, and
// put back when the app's setting is removed, when the mixer stops and when it is destroyed at exit. The
// streams changed are written down beside the settings ("app-volumes-streams.json"), so that a mixer made
// after a crash puts back those still at the level it left them at.
#pragma once

#include "Platform/RunningApps.h"
#include "Platform/SoundServer.h"
#include "Support/Json.h"
#include "Support/Signal.h"
#include "Support/WeakHandle.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

// Main thread only.
class AppVolumeMixer {
public:
    struct Setting {
        double volume { 1.0 };
        bool muted { false };

        // Not muted, and a volume from 0.995 to 1: such a setting is not stored.
        bool isDefault() const { return !muted && volume >= 0.995 && volume <= 1.0; }
        bool operator==(const Setting&) const = default;
    };

    struct Services {
        SoundServer& sound;
        RunningApps& apps;
        // This process, whose own streams are never touched.
        std::int64_t ownProcess { 0 };
    };

    static constexpr const char* documentName = "app-volumes.json";
    static constexpr const char* streamsDocumentName = "app-volumes-streams.json";
    static constexpr double maximumVolume = 2.0;
    // More apps than anyone sets; a document with more members is read up to here.
    static constexpr std::size_t maximumSettings = 1024;

    // Reads the settings file, and the streams a mixer before this one left changed (beside the file); an
    // empty path keeps no files. The services outlive the mixer.
    AppVolumeMixer(Services, std::filesystem::path settingsFile);
    // Puts back every stream it changed, waiting shortly for the server.
    ~AppVolumeMixer();
    AppVolumeMixer(const AppVolumeMixer&) = delete;
    AppVolumeMixer& operator=(const AppVolumeMixer&) = delete;

    bool hasSavedSettings() const { return !m_settings.empty(); }
    const std::map<std::string, Setting>& settings() const { return m_settings; }

    // With stored settings: listens to the server and the running apps, and applies the settings.
    void start();
    void listen();
    // Brings the streams in line with the settings: sets the level of every stream of an app with a setting,
    // and puts back the streams of apps whose setting is gone.
    void reconcile();
    // Puts back every stream it changed and stops listening; the settings stay stored.
    void stop();

    // The stored setting, or the default one.
    Setting setting(const std::string& bundleId) const;
    // The volume is clamped to 0…2; a volume that is not a number changes nothing.
    void setVolume(double volume, const std::string& bundleId);
    void setMuted(bool muted, const std::string& bundleId);

    // The settings of a document: none unless it is an object whose every member is an object with a number
    // "volume" and a Boolean "muted". A volume that is not finite drops its member; the others are clamped to
    // 0…2; default settings are dropped.
    static std::map<std::string, Setting> readSettings(const Json& document);
    // A stream's level for the setting: every one of its channels at soundVolumeNorm × the volume, clamped
    // to 0…2 once more, and muted as set.
    static SoundLevel levelFor(const Setting&, std::size_t channels);

    // After every change of a setting and every reaction to the server or the running apps.
    Signal<> changed;

    // A stream the mixer changed: whose it is, the level it had and the level the mixer gave it.
    struct ChangedStream {
        std::string bundleId;
        std::optional<std::int64_t> pid;
        SoundLevel own;
        SoundLevel applied;
    };

private:
    void update(const std::string& bundleId, Setting);
    void save();
    void saveStreams();
    void stopListening();
    void serverChanged();
    void adoptLeftovers();
    void apply(std::uint32_t stream, const SoundLevel&);
    void putBack(std::uint32_t stream, ChangedStream);

    SoundServer& m_sound;
    RunningApps& m_apps;
    std::int64_t m_ownProcess;
    std::filesystem::path m_file;
    std::filesystem::path m_streamsFile;
    std::map<std::string, Setting> m_settings;
    // The streams at the level of a setting, by stream index.
    std::map<std::uint32_t, ChangedStream> m_changedStreams;
    // The streams being put back, until the server answers.
    std::map<std::uint32_t, ChangedStream> m_puttingBack;
    // What an earlier mixer left changed, until the server's streams are known.
    std::map<std::uint32_t, ChangedStream> m_leftovers;
    bool m_listening { false };
    Connection m_serverChanges;
    Connection m_appChanges;
    WeakHandleFactory<AppVolumeMixer> m_weakFactory { *this };
};

} // namespace zembrio
