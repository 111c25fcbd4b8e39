// The sound devices as the audio features list them: every sink as an output device and every source that
// records something other than a sink's monitor as an input device, with its unique id, name and kind of
// connection; the default device of each side; and switching it.
#pragma once

#include "Platform/SoundServer.h"
#include "System/SystemError.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

namespace AudioDevices {

struct Device {
    // The server's name of the device: what "setDevice" takes.
    std::string uid;
    std::string name;
    // "builtIn", "bluetooth", "usb", "display", "virtual" or "other".
    std::string transport;
    bool hasOutput { false };
    bool hasInput { false };

    bool operator==(const Device&) const = default;
};

// The kind of connection, from the device's bus, API, class and active port or profile.
std::string transportName(const SoundDevice&);

// The output devices in the server's order, then the input devices; monitors and devices without a name
// are left out.
std::vector<Device> all(const SoundServerState&);

// The named device of that side as the lists above hold it; none for a monitor or an unknown name.
const SoundDevice* device(const SoundServerState&, SoundSide, const std::string& uid);

// The server's default sink or source; none when it names none or names one that is not listed.
const SoundDevice* defaultDevice(const SoundServerState&, SoundSide);

// Makes the device of that side the default one. Fails with "No audio device " and the uid when the side has
// no such device, and with "Couldn't switch to that device" when the server refuses.
// The callback gets no error once the device is the default.
using SwitchCallback = std::function<void(std::optional<SystemError>)>;
void setDefault(SoundServer&, const std::string& uid, SoundSide, SwitchCallback);

} // namespace AudioDevices

} // namespace zembrio
