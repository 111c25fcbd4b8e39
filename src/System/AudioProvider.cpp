// The audio source's payload and actions, over the sound server's state and the per-app mixer.
#include "System/AudioProvider.h"

#include "System/AudioApps.h"
#include "System/AudioDevices.h"
#include "System/PayloadValues.h"

#include <algorithm>

namespace zembrio {

namespace {

// Turns the sound server's state and the mixer's per-app settings into one JSON payload, and turns
// named actions into calls on the server or the mixer. Between start and stop, a change signalled
// by either of them runs the stored refresh callback; the payload is then built afresh from the
// current state, so no copy of it is kept here. Actions check their arguments before they change
// anything. Per-app changes are answered at once, while device changes are answered from the
// callback handed on with the request.
Json describe(const SoundDevice* device)
{
    if (!device)
        return nullptr;
    return Json {
        { "name", device->description.empty() ? device->name : device->description },
        // A device without channels has no volume of its own.
        { "volume",
            device->level.channels.empty() ? Json(nullptr) : Json(rounded(device->level.volume(), 2)) },
        { "muted", device->level.muted },
    };
}

// Only the exact text "input" selects the input side; a missing key, another type or "Input"
// selects the output.
SoundSide sideOf(const Json& arguments)
{
    if (arguments.is_object() && arguments.contains("device") && arguments["device"] == "input")
        return SoundSide::Input;
    return SoundSide::Output;
}

const Json* argument(const Json& arguments, const char* key)
{
    if (!arguments.is_object() || !arguments.contains(key))
        return nullptr;
    // The key was checked above because operator[] on a const JSON object must not be used with a
    // missing key. The pointer leads into the caller's arguments and is valid only as long as they
    // are. A key that holds null still gives a pointer, so callers test the type as well.
    return &arguments[key];
}

} // namespace

// The server and the running apps are kept by reference and must outlive the provider. The mixer
// is shared and must not be null, as it is used without a check.
AudioProvider::AudioProvider(Services services)
    : m_sound(services.sound)
    , m_apps(services.apps)
    , m_mixer(std::move(services.mixer))
    , m_ownProcess(services.ownProcess)
{
}

void AudioProvider::start(ProviderContext context)
{
    // Stored before the signals are connected, so that a change arriving from then on finds it.
    m_refresh = std::move(context.refresh);
    auto refresh = [this] {
        if (m_refresh)
            m_refresh();
    };
    m_serverChanges = m_sound.changed.connect(refresh);
    m_mixerChanges = m_mixer->changed.connect(refresh);
}

void AudioProvider::stop()
{
    // Both connections go first and the callback last; the closure made in start also tests the
    // callback before it calls it.
    m_serverChanges = {};
    m_mixerChanges = {};
    m_refresh = nullptr;
}

void AudioProvider::sample(SampleCallback done)
{
    done(payload());
}

Json AudioProvider::payload() const
{
    const SoundServerState& state = m_sound.state();
    const SoundDevice* output = AudioDevices::defaultDevice(state, SoundSide::Output);
    const SoundDevice* input = AudioDevices::defaultDevice(state, SoundSide::Input);

    Json outputs = Json::array();
    Json inputs = Json::array();
    for (const auto& device : AudioDevices::all(state)) {
        // An entry belongs to one side, and that side's default is the one it is compared with.
        // Without a default on that side, no entry there is marked.
        const SoundDevice* chosen = device.hasOutput ? output : input;
        Json entry { { "uid", device.uid }, { "name", device.name }, { "transport", device.transport },
            { "isDefault", chosen && chosen->name == device.uid } };
        (device.hasOutput ? outputs : inputs).push_back(std::move(entry));
    }

    Json apps = Json::array();
    for (const auto& app : AudioApps::all(state, m_apps.running(), m_ownProcess)) {
        // The volume comes from the mixer's setting for the bundle ID, not from the levels of the
        // app's streams.
        AppVolumeMixer::Setting setting = m_mixer->setting(app.bundleId);
        apps.push_back(Json { { "bundleId", app.bundleId }, { "name", app.name }, { "playing", app.playing },
            { "pids", app.pids }, { "volume", rounded(setting.volume, 2) }, { "muted", setting.muted } });
    }

    return Json { { "output", describe(output) }, { "input", describe(input) },
        { "devices", Json { { "output", std::move(outputs) }, { "input", std::move(inputs) } } },
        { "apps", std::move(apps) },
        // The sound server sets every stream's volume, so per-app volume needs nothing more.
        { "appVolume", true } };
}

void AudioProvider::perform(
    const std::string& action, const Json& arguments, const ActionCaller&, ActionCallback done)
{
    if (action == "setDevice") {
        const Json* uid = argument(arguments, "uid");
        if (!uid || !uid->is_string())
            return done(failure(SystemError::invalidArgument(missingUIDText)));
        // The callback is moved into the closure, which holds it until the switch has succeeded or
        // failed.
        return AudioDevices::setDefault(m_sound, uid->get<std::string>(), sideOf(arguments),
            [done = std::move(done)](std::optional<SystemError> error) {
                if (error)
                    return done(failure(std::move(*error)));
                done(Json(true));
            });
    }

    if (action == "setAppVolume" || action == "setAppMuted") {
        const Json* bundleId = argument(arguments, "bundleId");
        if (!bundleId || !bundleId->is_string())
            return done(failure(SystemError::invalidArgument(missingBundleIDText(action))));
        if (action == "setAppMuted") {
            const Json* muted = argument(arguments, "muted");
            if (!muted || !muted->is_boolean())
                return done(failure(SystemError::invalidArgument(missingAppMutedText)));
            m_mixer->setMuted(muted->get<bool>(), bundleId->get<std::string>());
        } else {
            auto volume = numberValue(argument(arguments, "volume") ? arguments["volume"] : Json());
            if (!volume)
                return done(failure(SystemError::invalidArgument(missingAppVolumeText)));
            // Handed on without clamping, unlike a device's volume below, because an app may be
            // boosted above 1.
            m_mixer->setVolume(*volume, bundleId->get<std::string>());
        }
        // The callback is empty before start and after stop, and the action still succeeds then.
        if (m_refresh)
            m_refresh();
        return done(Json(true));
    }

    // An action of no name here is unknown whatever the devices are.
    if (action != "setVolume" && action != "setMuted")
        return done(failure(SystemError::unknownAction(name(), action)));

    // The two remaining actions work on the default device of the chosen side and take no uid; to
    // change another device's volume, a caller has to make it the default first.
    SoundSide side = sideOf(arguments);
    const SoundDevice* device = AudioDevices::defaultDevice(m_sound.state(), side);
    if (!device)
        return done(failure(SystemError::failed(noDefaultDeviceText(side))));

    if (action == "setVolume") {
        auto volume = numberValue(argument(arguments, "volume") ? arguments["volume"] : Json());
        if (!volume)
            return done(failure(SystemError::invalidArgument(missingVolumeText)));
        // Values out of range are pulled to the nearest limit rather than refused: 1.5 becomes 1
        // and -0.2 becomes 0.
        float level = std::clamp(static_cast<float>(*volume), 0.0f, 1.0f);
        // The closure captures only the callback, not the device pointer, which comes from the
        // server's state and may no longer hold when the reply arrives.
        return m_sound.setDeviceVolume(side, device->name, level, [done = std::move(done)](Status set) {
            if (!set)
                return done(failure(SystemError::failed(volumeRefusedText)));
            done(Json(true));
        });
    }

    // Only "setMuted" gets this far. The value has to be a real boolean, so 1 or "true" is
    // refused.
    const Json* muted = argument(arguments, "muted");
    if (!muted || !muted->is_boolean())
        return done(failure(SystemError::invalidArgument(missingMutedText)));
    m_sound.setDeviceMuted(side, device->name, muted->get<bool>(), [done = std::move(done)](Status set) {
        if (!set)
            return done(failure(SystemError::failed(muteRefusedText)));
        done(Json(true));
    });
}

} // namespace zembrio
