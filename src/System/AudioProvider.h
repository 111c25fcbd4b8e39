// The data source "audio": the default output and input devices with their volume and mute, every device
// by direction, the apps that play sound with their per-app volume and mute; and the actions that switch the
// default device, set its volume or mute, and set an app's volume or mute.
#pragma once

#include "Platform/RunningApps.h"
#include "Platform/SoundServer.h"
#include "System/AppVolumeMixer.h"
#include "System/SystemProvider.h"

#include <memory>

namespace zembrio {

// Main thread only. Never sampled on a timer: it asks the hub for a sample whenever the server reports a
// change and after every per-app change.
class AudioProvider final : public SystemProvider {
public:
    struct Services {
        SoundServer& sound;
        RunningApps& apps;
        // Shared with the app, which starts it at launch.
        std::shared_ptr<AppVolumeMixer> mixer;
        std::int64_t ownProcess { 0 };
    };
    explicit AudioProvider(Services);

    std::string name() const override { return "audio"; }

    void start(ProviderContext) override;
    void stop() override;

    // {"output": {"name", "volume", "muted"} or null, "input": likewise, "devices": {"output": [...],
    // "input":
    // [...]} of {"uid", "name", "transport", "isDefault"}, "apps": [{"bundleId", "name", "playing", "pids",
    // "volume", "muted"}], "appVolume": true}.
    void sample(SampleCallback) override;
    Json payload() const;

    using SystemProvider::perform;
    // "setDevice", "setVolume", "setMuted", "setAppVolume" and "setAppMuted"; true once done.
    void perform(
        const std::string& action, const Json& arguments, const ActionCaller&, ActionCallback) override;

    static constexpr const char* missingUIDText = "setDevice needs the uid of a device from devices";
    static constexpr const char* missingAppVolumeText
        = "setAppVolume needs a volume between 0 and 1 (up to 2 boosts it)";
    static constexpr const char* missingAppMutedText = "setAppMuted needs muted: true or false";
    static constexpr const char* missingVolumeText = "setVolume needs a volume between 0 and 1";
    static constexpr const char* missingMutedText = "setMuted needs muted: true or false";
    static constexpr const char* volumeRefusedText = "This device's volume can't be changed";
    static constexpr const char* muteRefusedText = "This device can't be muted";
    static std::string missingBundleIDText(const std::string& action)
    {
        return action + " needs the bundleId of an app from apps";
    }
    static std::string noDefaultDeviceText(SoundSide side)
    {
        return side == SoundSide::Output ? "No default output device" : "No default input device";
    }

private:
    SoundServer& m_sound;
    RunningApps& m_apps;
    std::shared_ptr<AppVolumeMixer> m_mixer;
    std::int64_t m_ownProcess;
    std::function<void()> m_refresh;
    Connection m_serverChanges;
    Connection m_mixerChanges;
};

} // namespace zembrio
