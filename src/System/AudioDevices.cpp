// The sound devices as the audio source and the mixer list them.
#include "System/AudioDevices.h"

#include <algorithm>
#include <array>

namespace zembrio::AudioDevices {

namespace {

// A missing property and an empty one both give "", which matches none of the values
// transportName() looks for.
std::string propertyOf(const SoundDevice& device, const char* key)
{
    auto found = device.properties.find(key);
    return found == device.properties.end() ? std::string() : found->second;
}

bool mentions(const std::string& text, std::string_view word)
{
    return text.find(word) != std::string::npos;
}

// The name serves as the device's uid, so one without a name could not be chosen. all() and
// device() share this test, so what is listed can also be found.
bool listed(const SoundDevice& device)
{
    return !device.monitor && !device.name.empty();
}

} // namespace

// The first match wins, so the order matters: the display test must come before the bus test. With
// bus "pci", a port "hdmi-output-0" gives "display", while "analog-output-speaker" falls through
// to "builtIn".
std::string transportName(const SoundDevice& device)
{
    std::string bus = propertyOf(device, "device.bus");
    std::string api = propertyOf(device, "device.api");
    if (bus == "bluetooth" || api == "bluez" || api == "bluez5")
        return "bluetooth";
    if (bus == "usb")
        return "usb";
    // A graphics card's sound goes to a screen: its port or profile says HDMI or DisplayPort.
    std::string port = device.activePort + " " + propertyOf(device, "device.profile.name");
    if (mentions(port, "hdmi") || mentions(port, "displayport"))
        return "display";
    if (bus == "pci" || bus == "platform" || bus == "isa"
        || propertyOf(device, "device.form_factor") == "internal")
        return "builtIn";
    std::string deviceClass = propertyOf(device, "device.class");
    if (deviceClass == "abstract" || deviceClass == "filter")
        return "virtual";
    return "other";
}

std::vector<Device> all(const SoundServerState& state)
{
    std::vector<Device> devices;
    // Outputs come first, then inputs, each in the server's order.
    for (SoundSide side : { SoundSide::Output, SoundSide::Input }) {
        for (const auto& device : state.devices) {
            if (device.side != side || !listed(device))
                continue;
            devices.push_back(
                Device { device.name, device.description.empty() ? device.name : device.description,
                    transportName(device), side == SoundSide::Output, side == SoundSide::Input });
        }
    }
    return devices;
}

// The side is part of the search, so a uid of the other side is not found. The pointer leads into
// the state's own list and holds only while that list is unchanged.
const SoundDevice* device(const SoundServerState& state, SoundSide side, const std::string& uid)
{
    auto found = std::find_if(state.devices.begin(), state.devices.end(), [&](const SoundDevice& device) {
        return device.side == side && device.name == uid && listed(device);
    });
    return found == state.devices.end() ? nullptr : &*found;
}

const SoundDevice* defaultDevice(const SoundServerState& state, SoundSide side)
{
    const std::string& name = side == SoundSide::Output ? state.defaultSink : state.defaultSource;
    // A default that is named but not listed, such as a monitor, also gives null, through
    // device().
    if (name.empty())
        return nullptr;
    return device(state, side, name);
}

void setDefault(SoundServer& server, const std::string& uid, SoundSide side, SwitchCallback done)
{
    // An unknown uid is answered at once, before the server is asked. Success is reported as an
    // empty error.
    if (!device(server.state(), side, uid))
        return done(SystemError::invalidArgument("No audio device " + uid));
    server.setDefault(side, uid, [done = std::move(done)](Status switched) {
        if (!switched)
            return done(SystemError::failed("Couldn't switch to that device"));
        done(std::nullopt);
    });
}

} // namespace zembrio::AudioDevices
