// PulseSoundServer against the tests' own sound server (tests/with-sound-server.sh, two null sinks): the
// lists and the defaults, the changes it sends, and the levels it sets at exit; pactl checks the server.
#include "Platform/Linux/PulseSoundServer.h"

#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/TestTone.h"
#include "System/PrivateBus.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace zembrio;

namespace {

constexpr const char* firstSink = "zembrio_test_first";
constexpr const char* secondSink = "zembrio_test_second";

class PulseSoundServerLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!zembrio::testing::besideTestSoundServer())
            GTEST_SKIP() << "runs beside the tests' own sound server (tests/with-sound-server.sh)";
        server = std::make_unique<PulseSoundServer>(queue);
        zembrio::testing::runUntil([&] { return server->state().connected; });
    }

    Status wait(const std::function<void(SoundServer::Completion)>& change)
    {
        std::optional<Status> answer;
        change([&](Status status) { answer = status; });
        zembrio::testing::runUntil([&] { return answer.has_value(); });
        return answer.value_or(failure("no answer"));
    }

    const SoundStream* playing()
    {
        const auto& streams = server->state().streams;
        auto found = std::find_if(streams.begin(), streams.end(),
            [](const SoundStream& stream) { return stream.appName == "paplay"; });
        return found == streams.end() ? nullptr : &*found;
    }

    GLibMainQueue queue;
    std::unique_ptr<PulseSoundServer> server;
    zembrio::testing::TemporaryFolder folder;
};

} // namespace

TEST_F(PulseSoundServerLive, SinksAreOutputsMonitorsAreMarkedAndTheDefaultIsNamed)
{
    const SoundServerState& state = server->state();
    std::vector<std::string> outputs;
    for (const auto& device : state.devices) {
        if (device.side == SoundSide::Output)
            outputs.push_back(device.name);
        else
            EXPECT_TRUE(device.monitor) << device.name;
    }
    EXPECT_EQ(outputs, (std::vector<std::string> { firstSink, secondSink }));
    EXPECT_EQ(state.defaultSink, firstSink);
    EXPECT_EQ(state.devices[1].description, "Second");
    EXPECT_EQ(state.devices[0].level.channels.size(), 2u);
    EXPECT_EQ(state.devices[0].properties.at("device.class"), "abstract");
}

TEST_F(PulseSoundServerLive, TheDefaultSinkAndADevicesVolumeAreSetOnTheServer)
{
    EXPECT_TRUE(wait([&](auto done) { server->setDefault(SoundSide::Output, secondSink, done); }));
    zembrio::testing::runUntil([&] { return server->state().defaultSink == secondSink; });
    EXPECT_EQ(zembrio::testing::pactl("get-default-sink"), std::string(secondSink) + "\n");

    EXPECT_TRUE(wait([&](auto done) { server->setDeviceVolume(SoundSide::Output, secondSink, 0.25, done); }));
    EXPECT_NE(zembrio::testing::pactl(std::string("get-sink-volume ") + secondSink).find("/  25% /"),
        std::string::npos);
    zembrio::testing::runUntil(
        [&] { return server->state().devices[1].level.channels[0] == soundVolumeNorm / 4; });
    EXPECT_TRUE(wait([&](auto done) { server->setDeviceMuted(SoundSide::Output, secondSink, true, done); }));
    EXPECT_EQ(zembrio::testing::pactl(std::string("get-sink-mute ") + secondSink), "Mute: yes\n");

    // Put back for the tests after this one.
    EXPECT_TRUE(wait([&](auto done) { server->setDeviceMuted(SoundSide::Output, secondSink, false, done); }));
    EXPECT_TRUE(wait([&](auto done) { server->setDeviceVolume(SoundSide::Output, secondSink, 1, done); }));
    EXPECT_TRUE(wait([&](auto done) { server->setDefault(SoundSide::Output, firstSink, done); }));
}

TEST_F(PulseSoundServerLive, AStreamCarriesItsAppAndTakesALevel)
{
    zembrio::testing::writeTone(folder.path() / "tone.wav", 30);
    zembrio::testing::PlayingTone tone(folder.path() / "tone.wav", firstSink);
    zembrio::testing::runUntil([&] { return playing() != nullptr; });
    const SoundStream* stream = playing();
    ASSERT_TRUE(stream);
    EXPECT_TRUE(stream->pid.has_value());
    // paplay is pacat under another name.
    EXPECT_EQ(stream->binary, "pacat");
    EXPECT_FALSE(stream->corked);
    EXPECT_EQ(stream->sink, server->state().devices[0].index);
    std::uint32_t index = stream->index;
    SoundLevel own = stream->level;

    SoundLevel half { std::vector<std::uint32_t>(own.channels.size(), soundVolumeNorm / 2), true };
    EXPECT_TRUE(wait([&](auto done) { server->setStreamLevel(index, half, done); }));
    std::string listed = zembrio::testing::pactl("list sink-inputs");
    EXPECT_NE(listed.find("/  50% /"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Mute: yes"), std::string::npos) << listed;
    zembrio::testing::runUntil([&] { return playing() && playing()->level == half; });

    // A stream that is not there is refused.
    EXPECT_EQ(wait([&](auto done) { server->setStreamLevel(99999, half, done); }),
        Status(failure("The sound server refused the change.")));

    EXPECT_TRUE(server->setStreamLevelsBeforeExit({ { index, own } }));
    listed = zembrio::testing::pactl("list sink-inputs");
    EXPECT_NE(listed.find("/ 100% /"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Mute: no"), std::string::npos) << listed;
}
