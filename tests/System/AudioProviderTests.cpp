// AudioProvider: the payload of the devices and apps, and the actions with their error texts, over a fake
// sound server and fake running apps.
#include "System/AudioProvider.h"

#include "Platform/Testing/FakeRunningApps.h"
#include "Platform/Testing/FakeSoundServer.h"

#include <gtest/gtest.h>

using namespace zembrio;

namespace {

// Takes the level whole, since these tests depend on the number of channels and their values.
SoundDevice device(std::string name, std::string description, SoundSide side, SoundLevel level)
{
    SoundDevice made;
    made.name = std::move(name);
    made.description = std::move(description);
    made.side = side;
    made.level = std::move(level);
    return made;
}

class Audio : public ::testing::Test {
protected:
    // The body runs after the member initialisers below, so the mixer and the provider are built
    // over a server without devices. They see this state because it is read when a sample or an
    // action asks for it.
    Audio()
    {
        SoundServerState& state = sound.current;
        state.connected = true;
        // The channels are chosen for the payload: "speakers" reports its louder one, 45875 /
        // 65536, rounded to 0.7, where 40000 would give 0.61. The microphone's 32768 gives 0.5.
        // "hdmi" has no channels, so it has no volume to report but can still be muted.
        state.devices = {
            device("speakers", "Speakers", SoundSide::Output, { { 40000, 45875 }, false }),
            device("hdmi", "Screen", SoundSide::Output, { {}, true }),
            device("speakers.monitor", "Monitor of Speakers", SoundSide::Input, { { 65536 }, false }),
            device("microphone", "Microphone", SoundSide::Input, { { 32768 }, true }),
        };
        // Devices are picked by position, so the list above must keep its order: the port makes
        // the second one a "display", and the third is the monitor.
        state.devices[1].activePort = "hdmi-output-0";
        state.devices[2].monitor = true;
        state.defaultSink = "speakers";
        state.defaultSource = "microphone";
        SoundStream playing;
        playing.index = 5;
        playing.pid = 700;
        playing.binary = "mpv";
        playing.appName = "mpv Media Player";
        playing.level = { { 65536, 65536 }, false };
        // Copied from the playing stream, so it keeps the name "mpv Media Player". Its pid is the
        // running Firefox's, which decides both the id and the name in the payload.
        SoundStream paused = playing;
        paused.index = 6;
        paused.pid = 100;
        paused.binary = "firefox-bin";
        paused.corked = true;
        // The paused stream is put first, so the playing app's first place in the payload has to
        // come from sorting.
        state.streams = { paused, playing };
        apps.apps = { RunningApp { 100, "org.mozilla.firefox", "Firefox" } };
    }

    // Expects the callback to run before sample returns, as it does over the fakes; otherwise the
    // payload would stay null.
    Json sample()
    {
        Json payload;
        provider.sample([&](Json value) { payload = std::move(value); });
        return payload;
    }

    // No loop runs here, so the answer has to come during the call. A missing one fails the test
    // and is returned as an error, which keeps the caller's checks from reading an empty optional.
    SystemProvider::ActionResult perform(const std::string& action, const Json& arguments)
    {
        std::optional<SystemProvider::ActionResult> result;
        provider.perform(
            action, arguments, {}, [&](SystemProvider::ActionResult r) { result = std::move(r); });
        EXPECT_TRUE(result.has_value()) << action;
        return result.value_or(failure(SystemError::failed("no answer")));
    }

    // The two fakes are declared before the mixer and the provider because members are initialised
    // in this order and both are built on them.
    FakeSoundServer sound;
    FakeRunningApps apps;
    std::shared_ptr<AppVolumeMixer> mixer { std::make_shared<AppVolumeMixer>(
        AppVolumeMixer::Services { sound, apps, 42 }, std::filesystem::path()) };
    // Shares the mixer with the tests, so a volume set on it directly shows in the provider's
    // payload. The 42 stands for our own pid and belongs to none of the streams.
    AudioProvider provider { AudioProvider::Services { sound, apps, mixer, 42 } };
};

} // namespace

TEST_F(Audio, ThePayloadHasTheDefaultsTheDevicesAndTheApps)
{
    // Set on the mixer and not through an action: the payload rounds 1.234 to two places, 1.23,
    // and a value above 1 is a boost that isn't cut.
    mixer->setVolume(1.234, "mpv");
    Json expected = Json::parse(R"({
        "output": {"name": "Speakers", "volume": 0.7, "muted": false},
        "input": {"name": "Microphone", "volume": 0.5, "muted": true},
        "devices": {
            "output": [
                {"uid": "speakers", "name": "Speakers", "transport": "other", "isDefault": true},
                {"uid": "hdmi", "name": "Screen", "transport": "display", "isDefault": false}],
            "input": [{"uid": "microphone", "name": "Microphone", "transport": "other", "isDefault": true}]},
        "apps": [
            {"bundleId": "mpv", "name": "mpv Media Player", "playing": true, "pids": [700], "volume": 1.23,
             "muted": false},
            {"bundleId": "org.mozilla.firefox", "name": "Firefox", "playing": false, "pids": [100], "volume": 1,
             "muted": false}],
        "appVolume": true})");
    // Json compares objects without regard to the order of their keys but arrays in order, so the
    // order of devices and apps is part of the check.
    EXPECT_EQ(sample(), expected);
}

TEST_F(Audio, WithoutDefaultsOrAServerTheDevicesAreNullAndTheListsEmpty)
{
    // This sink has no channels: the volume is null while the name and the muted flag are still
    // given. The monitor as the default source gives no input at all.
    sound.current.defaultSink = "hdmi";
    sound.current.defaultSource = "speakers.monitor";
    Json payload = sample();
    EXPECT_EQ(payload["output"], Json::parse(R"({"name": "Screen", "volume": null, "muted": true})"));
    EXPECT_EQ(payload["input"], nullptr);

    // A fresh state is neither connected nor has devices or streams. The payload keeps all its
    // keys, with null and empty lists, so a reader needn't handle missing ones.
    sound.current = {};
    EXPECT_EQ(sample(), Json::parse(R"({"output": null, "input": null, "devices": {"output": [], "input": []},
        "apps": [], "appVolume": true})"));
}

TEST_F(Audio, TheActionsChangeTheServerAndTheMixer)
{
    struct Case {
        std::string action;
        Json arguments;
        std::string request;
    };
    // The rows run in order on one mixer. After "setAppVolume" stores 0.5, the stream is set to
    // 65536 * 0.5 = 32768 per channel, and "setAppMuted" sends the same 32768 with the flag 1,
    // since muting keeps the volume. Device volumes are held between 0 and 1, so 1.7 is sent as 1
    // and -0.2 as 0. Without "device" the output is meant.
    const std::vector<Case> cases {
        { "setVolume", { { "volume", 0.25 } }, "setDeviceVolume output speakers 0.25" },
        { "setVolume", { { "volume", 1.7 } }, "setDeviceVolume output speakers 1" },
        { "setVolume", { { "volume", -0.2 }, { "device", "input" } }, "setDeviceVolume input microphone 0" },
        { "setMuted", { { "muted", true } }, "setDeviceMuted output speakers 1" },
        { "setMuted", { { "muted", false }, { "device", "input" } }, "setDeviceMuted input microphone 0" },
        { "setAppVolume", { { "bundleId", "mpv" }, { "volume", 0.5 } }, "setStreamLevel 5 32768,32768 0" },
        { "setAppMuted", { { "bundleId", "mpv" }, { "muted", true } }, "setStreamLevel 5 32768,32768 1" },
        { "setDevice", { { "uid", "hdmi" } }, "setDefault output hdmi" },
        { "setDevice", { { "uid", "microphone" }, { "device", "input" } }, "setDefault input microphone" },
    };
    // Counts over the whole loop: the seven device actions add nothing, and the two per-app
    // actions add two each, which makes 4.
    int refreshes = 0;
    provider.start({ [](Json) {}, [&] { ++refreshes; } });
    for (const auto& testCase : cases) {
        // Cleared for each row, so the comparison below also fails if an action sends more than
        // its one request.
        sound.requests.clear();
        auto result = perform(testCase.action, testCase.arguments);
        ASSERT_TRUE(result.ok()) << testCase.action << " " << result.error().description();
        EXPECT_EQ(result.value(), true);
        EXPECT_EQ(sound.requests, std::vector<std::string> { testCase.request }) << testCase.action;
    }
    // Both per-app actions end up in one setting, the second having changed the flag alone.
    EXPECT_EQ((mixer->setting("mpv")), (AppVolumeMixer::Setting { 0.5, true }));
    // Each per-app change asks once itself and once through the mixer.
    EXPECT_EQ(refreshes, 4);
    provider.stop();
}

TEST_F(Audio, TheActionsAnswerTheirErrors)
{
    struct Case {
        std::string action;
        Json arguments;
        SystemError error;
    };
    // The arguments are checked by type and not converted: the text "0.5" is no volume, 1 is no
    // truth value and 7 is no uid. A missing argument gets the same text as one of the wrong type.
    // "speakers" exists but is an output, so asking for it as an input gives the error of an
    // unknown device.
    const std::vector<Case> cases {
        { "setDevice", Json::object(),
            SystemError::invalidArgument("setDevice needs the uid of a device from devices") },
        { "setDevice", { { "uid", 7 } },
            SystemError::invalidArgument("setDevice needs the uid of a device from devices") },
        { "setDevice", { { "uid", "nowhere" } }, SystemError::invalidArgument("No audio device nowhere") },
        { "setDevice", { { "uid", "speakers" }, { "device", "input" } },
            SystemError::invalidArgument("No audio device speakers") },
        { "setAppVolume", { { "volume", 0.5 } },
            SystemError::invalidArgument("setAppVolume needs the bundleId of an app from apps") },
        { "setAppMuted", { { "bundleId", 3 }, { "muted", true } },
            SystemError::invalidArgument("setAppMuted needs the bundleId of an app from apps") },
        { "setAppVolume", { { "bundleId", "mpv" }, { "volume", "0.5" } },
            SystemError::invalidArgument("setAppVolume needs a volume between 0 and 1 (up to 2 boosts it)") },
        { "setAppMuted", { { "bundleId", "mpv" } },
            SystemError::invalidArgument("setAppMuted needs muted: true or false") },
        { "setVolume", { { "volume", "0.5" } },
            SystemError::invalidArgument("setVolume needs a volume between 0 and 1") },
        { "setVolume", Json::object(),
            SystemError::invalidArgument("setVolume needs a volume between 0 and 1") },
        { "setMuted", { { "muted", 1 } },
            SystemError::invalidArgument("setMuted needs muted: true or false") },
        { "play", Json::object(), SystemError::unknownAction("audio", "play") },
    };
    for (const auto& testCase : cases) {
        auto result = perform(testCase.action, testCase.arguments);
        ASSERT_FALSE(result.ok()) << testCase.action;
        EXPECT_EQ(result.error(), testCase.error) << testCase.action << " " << testCase.arguments.dump();
    }
    // Checked after all the rows: none of the errors may have sent a request or left a setting
    // behind, not even those that name the playing "mpv".
    EXPECT_TRUE(sound.requests.empty());
    EXPECT_TRUE(mixer->settings().empty());
}

TEST_F(Audio, WithoutADefaultDeviceOnlyTheDeviceActionsFailAndUnknownActionsStayUnknown)
{
    // Leaves both sides without a default: the output has no name, and the input names a monitor,
    // which doesn't count as a device.
    sound.current.defaultSink.clear();
    sound.current.defaultSource = "speakers.monitor";
    struct Case {
        std::string action;
        Json arguments;
        SystemError error;
    };
    // The rows fix the order of the checks. "loud" is no volume, yet the answer is the missing
    // device, so the device is looked up before the volume is read. "play" is answered as unknown
    // even with a side given, so the action's name is checked before the device.
    const std::vector<Case> cases {
        { "setVolume", { { "volume", 0.5 } }, SystemError::failed("No default output device") },
        { "setVolume", { { "volume", "loud" } }, SystemError::failed("No default output device") },
        { "setMuted", { { "muted", true }, { "device", "input" } },
            SystemError::failed("No default input device") },
        { "play", Json::object(), SystemError::unknownAction("audio", "play") },
        { "play", { { "device", "input" } }, SystemError::unknownAction("audio", "play") },
    };
    for (const auto& testCase : cases) {
        auto result = perform(testCase.action, testCase.arguments);
        ASSERT_FALSE(result.ok()) << testCase.action;
        EXPECT_EQ(result.error(), testCase.error) << testCase.action;
    }
    // This action finds its device by uid among those listed, so it works while no default is set;
    // it is also the way to get a default again.
    EXPECT_TRUE(perform("setDevice", { { "uid", "speakers" } }).ok());
    EXPECT_TRUE(perform("setAppVolume", { { "bundleId", "mpv" }, { "volume", 0.5 } }).ok());
}

TEST_F(Audio, RefusalsOfTheServerHaveTheirTexts)
{
    // The fake declines these requests by name. The arguments below are all valid, so each error
    // comes from the server's refusal, put in the words of the action that was asked for.
    sound.refused = { "setDefault", "setDeviceVolume", "setDeviceMuted" };
    EXPECT_EQ(perform("setDevice", { { "uid", "hdmi" } }).error(),
        SystemError::failed("Couldn't switch to that device"));
    EXPECT_EQ(perform("setVolume", { { "volume", 0.5 } }).error(),
        SystemError::failed("This device's volume can't be changed"));
    EXPECT_EQ(perform("setMuted", { { "muted", true } }).error(),
        SystemError::failed("This device can't be muted"));
}

TEST_F(Audio, ARunningSourceAsksForASampleWhenTheServerReports)
{
    int refreshes = 0;
    provider.start({ [](Json) {}, [&] { ++refreshes; } });
    // Starting the provider is what makes it watch the server; a provider that isn't started still
    // answers samples and actions, as the other tests show.
    EXPECT_TRUE(sound.watching());
    sound.report();
    EXPECT_EQ(refreshes, 1);
    provider.stop();
    EXPECT_FALSE(sound.watching());
    // A report after stop must not reach the callback, so the count stays at 1.
    sound.report();
    EXPECT_EQ(refreshes, 1);
}
