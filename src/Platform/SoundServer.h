// The sound server as the audio features see it: its devices (sinks play, sources record), its default sink
// and source, the streams that apps play (sink inputs) with the app properties they carry, and the few
// changes the audio source and the per-app mixer make. The state is a copy kept up to date from the server's
// change reports, so reading it never waits. The Linux implementation is PulseSoundServer (libpulse, against
// PulseAudio or PipeWire's pulse server); tests use FakeSoundServer.
#pragma once

#include "Support/Result.h"
#include "Support/Signal.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

enum class SoundSide { Output, Input };

// The sound server's volume unit: a channel at soundVolumeNorm plays at its own level (PA_VOLUME_NORM).
constexpr std::uint32_t soundVolumeNorm = 0x10000U;

// A device's or stream's volume, one figure per channel in the server's units, and its mute.
struct SoundLevel {
    std::vector<std::uint32_t> channels;
    bool muted { false };

    // The loudest channel as a fraction of soundVolumeNorm; 0 without channels.
    double volume() const
    {
        std::uint32_t loudest = 0;
        for (std::uint32_t channel : channels)
            loudest = std::max(loudest, channel);
        return static_cast<double>(loudest) / soundVolumeNorm;
    }

    bool operator==(const SoundLevel&) const = default;
};

struct SoundDevice {
    std::uint32_t index { 0 };
    // The server's name of the device, which stays the same across restarts: the device's unique id.
    std::string name;
    // The name people read ("Built-in Audio Analog Stereo"); may be empty.
    std::string description;
    SoundSide side { SoundSide::Output };
    // A source that records what a sink plays.
    bool monitor { false };
    // Those of the device's properties that say how it is connected: "device.bus", "device.api",
    // "device.class", "device.form_factor" and "device.profile.name" where the server gives them.
    std::map<std::string, std::string> properties;
    // The name of the device's active port ("hdmi-output-0"); empty without ports.
    std::string activePort;
    SoundLevel level;

    bool operator==(const SoundDevice&) const = default;
};

// One stream an app plays into a sink, with the app properties the server keeps for it.
struct SoundStream {
    std::uint32_t index { 0 };
    std::uint32_t sink { 0 };
    // application.process.id; none when it is missing or not a number.
    std::optional<std::int64_t> pid;
    // application.process.binary, application.name and application.id; empty when missing.
    std::string binary;
    std::string appName;
    std::string appID;
    // A corked stream is paused: it is not playing.
    bool corked { false };
    SoundLevel level;

    bool operator==(const SoundStream&) const = default;
};

struct SoundServerState {
    // Connected and the lists below read; everything is empty otherwise.
    bool connected { false };
    // The sinks, then the sources, each in the server's order.
    std::vector<SoundDevice> devices;
    // The names of the default sink and source; empty when the server names none.
    std::string defaultSink;
    std::string defaultSource;
    std::vector<SoundStream> streams;
};

// Main thread only.
class SoundServer {
public:
    // Called once, on the main thread, when the server has answered (or the connection went away).
    using Completion = std::function<void(Status)>;

    virtual ~SoundServer() = default;

    virtual const SoundServerState& state() const = 0;

    // Makes the named sink or source the default one.
    virtual void setDefault(SoundSide, const std::string& name, Completion) = 0;
    // Sets every channel of the named device to the volume (a fraction of soundVolumeNorm, 0 or more).
    virtual void setDeviceVolume(SoundSide, const std::string& name, double volume, Completion) = 0;
    virtual void setDeviceMuted(SoundSide, const std::string& name, bool muted, Completion) = 0;
    // Sets a stream's channel volumes and its mute.
    virtual void setStreamLevel(std::uint32_t stream, const SoundLevel&, Completion) = 0;

    // Sets the streams' levels and waits for the server's answer, for a short bounded time, before the
    // process ends, when the main loop no longer runs. Whether every level was set.
    struct StreamLevel {
        std::uint32_t stream { 0 };
        SoundLevel level;
    };
    virtual bool setStreamLevelsBeforeExit(const std::vector<StreamLevel>&) = 0;

    // Emitted on the main thread, at most once per turn of the main loop, after the state changed.
    Signal<> changed;
};

} // namespace zembrio
