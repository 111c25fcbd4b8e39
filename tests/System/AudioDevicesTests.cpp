// AudioDevices: the kind of connection from the server's properties, the lists without monitors, the default
// devices, and switching them over a fake sound server.
#include "System/AudioDevices.h"

#include "Platform/Testing/FakeSoundServer.h"

#include <gtest/gtest.h>

using namespace zembrio;

namespace {

// Without properties and a port the device's transport comes out as "other", which the list tests
// below rely on.
SoundDevice device(std::string name, SoundSide side, std::map<std::string, std::string> properties = {},
    std::string port = {})
{
    SoundDevice made;
    made.name = std::move(name);
    // Reads made.name and not the parameter, which was moved from on the line above and no longer
    // holds the name.
    made.description = made.name + " device";
    made.side = side;
    made.properties = std::move(properties);
    made.activePort = std::move(port);
    made.level = { { soundVolumeNorm, soundVolumeNorm }, false };
    return made;
}

SoundServerState twoSinksAndAMicrophone()
{
    SoundServerState state;
    state.connected = true;
    state.devices = { device("speakers", SoundSide::Output), device("headset", SoundSide::Output),
        device("speakers.monitor", SoundSide::Input), device("microphone", SoundSide::Input) };
    // Marks "speakers.monitor" by its position, so the list above must keep it third.
    state.devices[2].monitor = true;
    state.defaultSink = "speakers";
    state.defaultSource = "microphone";
    return state;
}

} // namespace

TEST(AudioDevices, TransportComesFromBusAPIClassAndPort)
{
    struct Case {
        std::map<std::string, std::string> properties;
        std::string port;
        std::string transport;
    };
    // The HDMI rows are on the pci bus too, so a display port or profile has to be looked at
    // before the bus, or they would come out as "builtIn". Bluetooth is known by the bus or by the
    // API alone, and a bus without a name of its own, like no properties at all, gives "other".
    const std::vector<Case> cases {
        { { { "device.bus", "pci" } }, "analog-output-speaker", "builtIn" },
        { { { "device.form_factor", "internal" } }, "", "builtIn" },
        { { { "device.bus", "usb" } }, "", "usb" },
        { { { "device.bus", "bluetooth" } }, "", "bluetooth" },
        { { { "device.api", "bluez5" } }, "", "bluetooth" },
        { { { "device.bus", "pci" } }, "hdmi-output-0", "display" },
        { { { "device.bus", "pci" }, { "device.profile.name", "output:hdmi-stereo" } }, "", "display" },
        { { { "device.class", "abstract" } }, "", "virtual" },
        { { { "device.class", "filter" } }, "", "virtual" },
        { {}, "", "other" },
        { { { "device.bus", "firewire" } }, "", "other" },
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(
            AudioDevices::transportName(device("d", SoundSide::Output, testCase.properties, testCase.port)),
            testCase.transport)
            << testCase.port << " " << testCase.properties.size();
    }
}

TEST(AudioDevices, OutputsThenInputsWithoutMonitorsOrNamelessDevices)
{
    SoundServerState state = twoSinksAndAMicrophone();
    // An input at the very front shows that the result is ordered by side: the server's order is
    // kept within a side, so "microphone-2" comes before "microphone" but after the outputs.
    state.devices.insert(state.devices.begin(), device("microphone-2", SoundSide::Input));
    // Without a name there is nothing to use as a uid, so this device is expected to be missing
    // from the list.
    state.devices.push_back(device("", SoundSide::Output));
    SoundDevice unnamed = device("quiet", SoundSide::Output);
    // With no description the device's name takes its place, which is why "quiet" appears twice in
    // its expected row.
    unnamed.description.clear();
    state.devices.push_back(unnamed);

    // The two flags at the end tell the sides apart: outputs have true and false, inputs false and
    // true.
    std::vector<AudioDevices::Device> expected {
        { "speakers", "speakers device", "other", true, false },
        { "headset", "headset device", "other", true, false },
        { "quiet", "quiet", "other", true, false },
        { "microphone-2", "microphone-2 device", "other", false, true },
        { "microphone", "microphone device", "other", false, true },
    };
    EXPECT_EQ(AudioDevices::all(state), expected);
}

TEST(AudioDevices, TheDefaultDeviceIsTheNamedOneOfItsSide)
{
    SoundServerState state = twoSinksAndAMicrophone();
    // Asserted, not just expected, because the next line dereferences the result.
    ASSERT_TRUE(AudioDevices::defaultDevice(state, SoundSide::Output));
    EXPECT_EQ(AudioDevices::defaultDevice(state, SoundSide::Output)->name, "speakers");
    EXPECT_EQ(AudioDevices::defaultDevice(state, SoundSide::Input)->name, "microphone");

    // A monitor as the default source counts as none; so does a name that is not listed, or no name.
    state.defaultSource = "speakers.monitor";
    EXPECT_FALSE(AudioDevices::defaultDevice(state, SoundSide::Input));
    state.defaultSink = "gone";
    EXPECT_FALSE(AudioDevices::defaultDevice(state, SoundSide::Output));
    state.defaultSink.clear();
    EXPECT_FALSE(AudioDevices::defaultDevice(state, SoundSide::Output));
}

TEST(AudioDevices, SwitchingNeedsADeviceOfThatSideAndReportsARefusal)
{
    FakeSoundServer server;
    server.current = twoSinksAndAMicrophone();
    // Runs the switch and hands back its answer. The outer optional tells whether the callback ran
    // at all, the inner one whether it carried an error; std::nullopt inside therefore means
    // success. The callback writes to a local, so the answer must come before setDefault returns,
    // as it does with the fake.
    auto setDefault = [&](const std::string& uid, SoundSide side) {
        std::optional<std::optional<SystemError>> answer;
        AudioDevices::setDefault(
            server, uid, side, [&](std::optional<SystemError> error) { answer = error; });
        EXPECT_TRUE(answer.has_value());
        // Without an answer this gives an error, so a callback that didn't run can't pass for the
        // std::nullopt of a success.
        return answer.value_or(SystemError::failed("no answer"));
    };

    EXPECT_EQ(setDefault("headset", SoundSide::Output), std::nullopt);
    EXPECT_EQ(server.current.defaultSink, "headset");
    EXPECT_EQ(
        setDefault("nothing", SoundSide::Output), SystemError::invalidArgument("No audio device nothing"));
    // A sink is no input device, and a monitor no device at all.
    EXPECT_EQ(
        setDefault("headset", SoundSide::Input), SystemError::invalidArgument("No audio device headset"));
    EXPECT_EQ(setDefault("speakers.monitor", SoundSide::Input),
        SystemError::invalidArgument("No audio device speakers.monitor"));
    // The fake refuses by the name of the request. The device itself is valid here, so the error
    // is the one for a server that declines, not the one for an unknown device.
    server.refused.insert("setDefault");
    EXPECT_EQ(
        setDefault("microphone", SoundSide::Input), SystemError::failed("Couldn't switch to that device"));
    // Five switches were asked for but two requests arrived: the three with an invalid device were
    // answered before the server was reached. The refused one is recorded as well.
    EXPECT_EQ(server.requests,
        (std::vector<std::string> { "setDefault output headset", "setDefault input microphone" }));
}
