// The audio source and the per-app mixer against the tests' own sound server (tests/with-sound-server.sh,
// two null sinks) with paplay playing a tone: what "setDevice" and "setAppVolume" change on the server, and
// the volume put back when the mixer stops or goes; pactl checks the server.
#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/Linux/PulseSoundServer.h"
#include "Platform/TestTone.h"
#include "Platform/Testing/FakeRunningApps.h"
#include "System/AudioProvider.h"
#include "System/PrivateBus.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace zembrio;

namespace {

// Holds a real connection to the sound server but fake running apps, so no stream is owned by a
// window and apps are keyed by their binaries.
class AudioLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so the pointers below stay null; GoogleTest then doesn't
        // run the test's body, which would dereference them.
        if (!zembrio::testing::besideTestSoundServer())
            GTEST_SKIP() << "runs beside the tests' own sound server (tests/with-sound-server.sh)";
        sound = std::make_unique<PulseSoundServer>(queue);
        // The connection is made while the loop runs, so the mixer and the provider are built
        // after the state says it is there.
        zembrio::testing::runUntil([&] { return sound->state().connected; });
        makeMixer();
    }

    // The mixer comes first because the provider's services take it. Both get this process's own
    // pid, and the mixer's settings go to a file in the temporary folder.
    void makeMixer()
    {
        mixer = std::make_shared<AppVolumeMixer>(AppVolumeMixer::Services { *sound, apps, getpid() },
            folder.path() / AppVolumeMixer::documentName);
        provider = std::make_unique<AudioProvider>(AudioProvider::Services { *sound, apps, mixer, getpid() });
    }

    // The real server answers through the loop, so this runs it until the callback has stored a
    // result. If the wait ends without one, the caller gets a failure and not an empty optional.
    SystemProvider::ActionResult perform(const std::string& action, const Json& arguments)
    {
        std::optional<SystemProvider::ActionResult> result;
        provider->perform(
            action, arguments, {}, [&](SystemProvider::ActionResult r) { result = std::move(r); });
        zembrio::testing::runUntil([&] { return result.has_value(); });
        return result.value_or(failure(SystemError::failed("no answer")));
    }

    // Takes a fresh sample and returns a copy of the app's entry, or a null value if the app isn't
    // listed. Callers can therefore poll it with is_null() while a stream is still appearing.
    Json app(const std::string& bundleId)
    {
        Json payload;
        provider->sample([&](Json value) { payload = std::move(value); });
        for (const Json& entry : payload["apps"]) {
            if (entry["bundleId"] == bundleId)
                return entry;
        }
        return nullptr;
    }

    // Runs the loop until pactl lists the sink inputs with that volume text.
    void expectStreamVolume(const std::string& percent)
    {
        std::string listed;
        zembrio::testing::runUntil([&] {
            listed = zembrio::testing::pactl("list sink-inputs");
            // The space before and the slash after bound the number: "50%" isn't found inside
            // "150%".
            return listed.find(" " + percent + " /") != std::string::npos;
        });
        // Checked once more because the wait can end without a match; the last listing is then the
        // failure's text.
        EXPECT_NE(listed.find(" " + percent + " /"), std::string::npos) << listed;
    }

    // Members are destroyed in reverse order, so the provider and the mixer go before the server
    // connection and the queue they were built on.
    GLibMainQueue queue;
    FakeRunningApps apps;
    std::unique_ptr<PulseSoundServer> sound;
    std::shared_ptr<AppVolumeMixer> mixer;
    std::unique_ptr<AudioProvider> provider;
    zembrio::testing::TemporaryFolder folder;
};

} // namespace

TEST_F(AudioLive, SetDeviceMakesTheSecondSinkTheDefault)
{
    auto result = perform("setDevice", { { "uid", "zembrio_test_second" } });
    ASSERT_TRUE(result.ok()) << result.error().description();
    EXPECT_EQ(zembrio::testing::pactl("get-default-sink"), "zembrio_test_second\n");
    // pactl already shows the change, but our own copy of the state follows when the server's news
    // comes through the loop, and the payload is made from that copy.
    zembrio::testing::runUntil([&] { return sound->state().defaultSink == "zembrio_test_second"; });
    Json payload;
    provider->sample([&](Json value) { payload = std::move(value); });
    EXPECT_EQ(payload["output"]["name"], "Second");
    EXPECT_EQ(payload["devices"]["output"][1]["isDefault"], true);
    // The server outlives the test, so the first sink is made the default again for the tests that
    // follow.
    EXPECT_TRUE(perform("setDevice", { { "uid", "zembrio_test_first" } }).ok());
}

TEST_F(AudioLive, SetAppVolumeSetsThePlayingAppsStreamsAndStoppingPutsThemBack)
{
    zembrio::testing::writeTone(folder.path() / "tone.wav", 30);
    zembrio::testing::PlayingTone tone(folder.path() / "tone.wav", "zembrio_test_first");
    // No running app owns paplay's stream, so its key is its binary's name: paplay is pacat.
    zembrio::testing::runUntil([&] { return !app("pacat").is_null(); });
    EXPECT_EQ(app("pacat")["name"], "paplay");
    EXPECT_EQ(app("pacat")["playing"], true);

    // Half of full volume shows as "50%" in pactl, as 0.5 in the payload and as 0.5 in the stored
    // document, which is checked as exact text.
    auto result = perform("setAppVolume", { { "bundleId", "pacat" }, { "volume", 0.5 } });
    ASSERT_TRUE(result.ok()) << result.error().description();
    expectStreamVolume("50%");
    EXPECT_EQ(app("pacat")["volume"], 0.5);
    EXPECT_EQ(zembrio::testing::contentsOf(folder.path() / AppVolumeMixer::documentName),
        R"({"pacat":{"muted":false,"volume":0.5}})");

    // Stopping restores the streams but keeps the setting, which is what lets the start below
    // bring back 50%.
    mixer->stop();
    expectStreamVolume("100%");

    // Started again with the stored setting, it sets the stream again; going away at exit puts it back.
    mixer->start();
    expectStreamVolume("50%");
    // The provider was given the shared mixer too, so it has to go first; otherwise resetting our
    // pointer might not destroy the mixer, and its destructor is what is tested here.
    provider.reset();
    mixer.reset();
    // Read once, without running the loop: the volume has to be back on the server by the time the
    // mixer's destructor returns.
    EXPECT_NE(zembrio::testing::pactl("list sink-inputs").find("/ 100% /"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / AppVolumeMixer::streamsDocumentName));
}

TEST_F(AudioLive, AVolumeChangedElsewhereAsksForASample)
{
    int refreshes = 0;
    provider->start({ [](Json) {}, [&] { ++refreshes; } });
    zembrio::testing::pactl("set-sink-volume zembrio_test_first 40%");
    // Waits for both, as the refresh and the new volume depend on news from the server. Each round
    // takes a new sample, so the payload isn't one from before the change.
    zembrio::testing::runUntil([&] {
        Json payload;
        provider->sample([&](Json value) { payload = std::move(value); });
        return refreshes > 0 && payload["output"]["volume"] == 0.4;
    });
    EXPECT_GT(refreshes, 0);
    provider->stop();
    // Puts the shared sink back to full volume for other tests.
    zembrio::testing::pactl("set-sink-volume zembrio_test_first 100%");
}
