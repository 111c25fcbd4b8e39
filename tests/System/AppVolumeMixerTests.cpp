// AppVolumeMixer: the settings and their file, the level each app's streams get, and the levels put back
// when a setting goes, when the mixer stops, at exit and after a crash; over a fake sound server.
#include "System/AppVolumeMixer.h"

#include "Platform/Testing/FakeRunningApps.h"
#include "Platform/Testing/FakeSoundServer.h"
#include "Support/DocumentFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zembrio;

namespace {

// The level a setting of 0.5 gives. The request text "32768,32768" further down shows it as 32768,
// so soundVolumeNorm is 65536 and a volume of 2 is 131072.
constexpr std::uint32_t half = soundVolumeNorm / 2;
// A stream's own level before the mixer changes it, not the server's unit level, so that a put-back level
// is told apart from a level of the mixer's.
constexpr std::uint32_t own = 50000;

// Two channels, both at `own` and unmuted, so every stream made here starts at the level a
// put-back must restore. The pid matters as much as the binary: it marks the mixer's own streams
// and shows whether a stream is still the one that was changed.
SoundStream stream(std::uint32_t index, std::int64_t pid, std::string binary)
{
    SoundStream made;
    made.index = index;
    made.pid = pid;
    made.binary = std::move(binary);
    made.level = { { own, own }, false };
    return made;
}

// The fakes and the folder outlive the mixers, because each test holds its mixers as locals. That
// order is needed: a mixer's destructor still sets levels on `sound` and removes its streams
// document from `folder`.
class Mixer : public ::testing::Test {
protected:
    // The server is connected and has both streams before a mixer is made, so a test can set a
    // volume and check the level at once, without a report.
    Mixer()
    {
        sound.current.connected = true;
        sound.current.streams = { stream(1, 700, "mpv"), stream(2, 800, "paplay") };
    }

    // 42 is the process id the mixer takes for its own, and streams with that pid are left alone.
    // Every mixer of a test uses the same folder, so destroying one and calling this again acts as
    // a restart that finds the documents of the first. Tests set volumes on the result without
    // calling start().
    std::unique_ptr<AppVolumeMixer> make()
    {
        return std::make_unique<AppVolumeMixer>(AppVolumeMixer::Services { sound, apps, 42 }, file());
    }
    std::filesystem::path file() const { return folder.path() / AppVolumeMixer::documentName; }
    // Holds the levels that changed streams had before, so that a later run can restore them. It
    // is there only while something is still to be put back, which is why tests check that it is
    // gone.
    std::filesystem::path streamsFile() const { return folder.path() / AppVolumeMixer::streamsDocumentName; }
    // The result of the lookup is used unchecked, so ask only for a stream that is in
    // sound.current.streams.
    SoundLevel levelOf(std::uint32_t index) { return sound.stream(index)->level; }

    zembrio::testing::TemporaryFolder folder;
    FakeSoundServer sound;
    FakeRunningApps apps;
};

} // namespace

// There are three degrees of strictness. A member of the wrong shape or type empties the whole
// result, a volume that is not finite drops just its own member, and a finite one out of range is
// clamped and kept. Unknown keys such as "x" are ignored.
TEST(AppVolumeMixerSettings, ADocumentIsReadStrictlyAndItsVolumesRangeChecked)
{
    // JSON text cannot express infinity or NaN, so that case builds its document from values
    // instead of parsing it.
    const double infinity = std::numeric_limits<double>::infinity();
    using Settings = std::map<std::string, AppVolumeMixer::Setting>;
    struct Case {
        const char* name;
        Json document;
        Settings expected;
    };
    // Volume 1 with mute on is kept, since only a volume of about 1 together with no mute is the
    // default. 0.997 is near enough to 1 to count as that default, so its member vanishes.
    const std::vector<Case> cases {
        { "well formed",
            Json::parse(
                R"({"a": {"volume": 0.5, "muted": false}, "b": {"volume": 1, "muted": true, "x": 1}})"),
            Settings { { "a", { 0.5, false } }, { "b", { 1, true } } } },
        { "clamped to 0…2",
            Json::parse(R"({"a": {"volume": 3, "muted": false}, "b": {"volume": -1, "muted": false}})"),
            Settings { { "a", { 2, false } }, { "b", { 0, false } } } },
        { "a non-finite volume drops its member",
            Json { { "a", { { "volume", infinity }, { "muted", true } } },
                { "b", { { "volume", -infinity }, { "muted", false } } },
                { "c", { { "volume", std::nan("") }, { "muted", false } } },
                { "d", { { "volume", 0.25 }, { "muted", false } } } },
            Settings { { "d", { 0.25, false } } } },
        { "a default setting is not kept", Json::parse(R"({"a": {"volume": 0.997, "muted": false}})"),
            Settings {} },
        { "a member without muted empties it all",
            Json::parse(R"({"a": {"volume": 0.5, "muted": false}, "b": {"volume": 0.5}})"), Settings {} },
        { "a volume that is no number empties it all",
            Json::parse(R"({"a": {"volume": "0.5", "muted": false}})"), Settings {} },
        { "muted must be a Boolean", Json::parse(R"({"a": {"volume": 0.5, "muted": 1}})"), Settings {} },
        { "a member that is no object", Json::parse(R"({"a": 0.5})"), Settings {} },
        { "a document that is no object", Json::parse(R"([{"volume": 0.5, "muted": false}])"), Settings {} },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(AppVolumeMixer::readSettings(testCase.document), testCase.expected) << testCase.name;
}

// The second argument is the number of channels. A volume of 0.5 gives 32768 on both, 7 is cut to
// 2 and gives 131072, and -3 gives 0. Infinity is clamped to the top here, whereas reading a
// document drops it. Mute travels as its own flag and leaves the channel levels as they are.
TEST(AppVolumeMixerSettings, TheLevelIsTheGainOnEveryChannelClampedOnceMore)
{
    struct Case {
        AppVolumeMixer::Setting setting;
        SoundLevel level;
    };
    const std::vector<Case> cases {
        { { 0.5, false }, { { half, half }, false } },
        { { 2, true }, { { 2 * soundVolumeNorm, 2 * soundVolumeNorm }, true } },
        { { 7, false }, { { 2 * soundVolumeNorm, 2 * soundVolumeNorm }, false } },
        { { -3, false }, { { 0, 0 }, false } },
        { { std::numeric_limits<double>::infinity(), false },
            { { 2 * soundVolumeNorm, 2 * soundVolumeNorm }, false } },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(AppVolumeMixer::levelFor(testCase.setting, 2), testCase.level) << testCase.setting.volume;
}

TEST_F(Mixer, VolumesAreClampedStoredCompactlyAndDefaultsRemoved)
{
    auto mixer = make();
    // Each setter writes the document at once. "other" has no stream and no earlier setting, yet
    // muting it creates one with volume 1. The keys come out sorted, so the whole text can be
    // compared.
    mixer->setVolume(3, "mpv");
    mixer->setVolume(-1, "paplay");
    mixer->setMuted(true, "other");
    EXPECT_EQ((mixer->setting("mpv")), (AppVolumeMixer::Setting { 2, false }));
    EXPECT_EQ((mixer->setting("paplay")), (AppVolumeMixer::Setting { 0, false }));
    EXPECT_EQ(zembrio::testing::contentsOf(file()),
        R"({"mpv":{"muted":false,"volume":2.0},"other":{"muted":true,"volume":1.0},"paplay":{"muted":false,"volume":0.0}})");

    // Three ways to reach a default or a bad value: 0.997 counts as 1 and removes "mpv", unmuting
    // "other" leaves it at volume 1 and removes it, and NaN is ignored, so "paplay" stays at 0.
    mixer->setVolume(0.997, "mpv");
    mixer->setMuted(false, "other");
    mixer->setVolume(std::nan(""), "paplay");
    EXPECT_EQ((mixer->setting("mpv")), AppVolumeMixer::Setting {});
    EXPECT_EQ(zembrio::testing::contentsOf(file()), R"({"paplay":{"muted":false,"volume":0.0}})");
    // A second mixer reading the same file must arrive at the same settings, which checks the
    // writer against the strict reader.
    EXPECT_EQ(make()->settings(), mixer->settings());
}

TEST_F(Mixer, AnAppsStreamsGetItsLevelAndTheirOwnBackWhenTheSettingGoes)
{
    auto mixer = make();
    int changes = 0;
    Connection counted = mixer->changed.connect([&] { ++changes; });
    mixer->setVolume(0.5, "paplay");
    EXPECT_EQ(levelOf(2), (SoundLevel { { half, half }, false }));
    EXPECT_EQ(levelOf(1), (SoundLevel { { own, own }, false }));
    EXPECT_EQ(changes, 1);

    // A change of volume or mute changes the level again; the mute is the stream's own mute.
    mixer->setMuted(true, "paplay");
    EXPECT_EQ(levelOf(2), (SoundLevel { { half, half }, true }));
    // Volume 1 alone does not end the setting while the app is muted. The stream therefore goes to
    // the unit level 65536 and not to its own 50000, and the mixer keeps watching the server.
    mixer->setVolume(1, "paplay");
    EXPECT_EQ(levelOf(2), (SoundLevel { { soundVolumeNorm, soundVolumeNorm }, true }));
    EXPECT_TRUE(sound.watching());

    // Now volume 1 and no mute make the default, so the setting goes. Stream 2 returns to 50000,
    // and with no setting and no changed stream left, the watch ends and the streams document is
    // removed.
    mixer->setMuted(false, "paplay");
    EXPECT_EQ(levelOf(2), (SoundLevel { { own, own }, false }));
    EXPECT_FALSE(sound.watching());
    EXPECT_FALSE(std::filesystem::exists(streamsFile()));
}

TEST_F(Mixer, NewStreamsAreFollowedAndALevelSetElsewhereIsNotFought)
{
    auto mixer = make();
    mixer->setVolume(0.5, "paplay");
    // Counted after the first change, so that the comparison below sees only requests sent in
    // answer to the report.
    std::size_t requests = sound.requests.size();

    // Someone sets the stream's volume in the desktop's sound settings: the mixer leaves it.
    sound.stream(2)->level = { { 1000, 1000 }, false };
    sound.report();
    EXPECT_EQ(sound.requests.size(), requests);

    // A second stream of the app gets the app's level, and a stream the server started at the app's last
    // level (as servers that restore streams do) keeps the level its sibling had as its own.
    SoundStream second = stream(3, 801, "paplay");
    SoundStream restored = stream(4, 802, "paplay");
    restored.level = { { half, half }, false };
    sound.current.streams.push_back(second);
    sound.current.streams.push_back(restored);
    sound.report();
    EXPECT_EQ(levelOf(3), (SoundLevel { { half, half }, false }));

    // Stream 2 goes from 1000 to 50000: the level set elsewhere did not replace the own level
    // recorded for it. Stream 4 was never seen at 50000 and can have that level only from its
    // sibling.
    mixer->setVolume(1, "paplay");
    EXPECT_EQ(levelOf(2), (SoundLevel { { own, own }, false }));
    EXPECT_EQ(levelOf(3), (SoundLevel { { own, own }, false }));
    EXPECT_EQ(levelOf(4), (SoundLevel { { own, own }, false }));
}

TEST_F(Mixer, ItsOwnStreamsAndAppsWithoutASettingAreNeverTouched)
{
    // Same binary as stream 2 but with the mixer's own pid, so only the pid can keep it from being
    // changed.
    sound.current.streams.push_back(stream(9, 42, "paplay"));
    auto mixer = make();
    mixer->setVolume(0.5, "paplay");
    mixer->setVolume(0.5, "absent");
    // The text holds the stream, its channel levels and the mute. Comparing the whole list shows
    // that streams 1 and 9 got no request, and that a setting for an app without streams sends
    // nothing.
    EXPECT_EQ(sound.requests, (std::vector<std::string> { "setStreamLevel 2 32768,32768 0" }));
}

TEST_F(Mixer, StoppingPutsEveryStreamBackAndKeepsTheSettings)
{
    auto mixer = make();
    mixer->setVolume(0.5, "paplay");
    mixer->setVolume(1.5, "mpv");
    mixer->stop();
    EXPECT_EQ(levelOf(1), (SoundLevel { { own, own }, false }));
    EXPECT_EQ(levelOf(2), (SoundLevel { { own, own }, false }));
    EXPECT_FALSE(sound.watching());
    EXPECT_EQ(mixer->settings().size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(streamsFile()));
    // A stream that ended meanwhile is not asked for.
    mixer->start();
    // start() applied both settings again. Stream 2 is last in the list, so it is the one that
    // ends here, and the final request must be the put-back of stream 1.
    sound.current.streams.pop_back();
    mixer->stop();
    EXPECT_EQ(sound.requests.back(), "setStreamLevel 1 50000,50000 0");
}

TEST_F(Mixer, AtExitTheStreamsArePutBackBeforeTheMixerGoes)
{
    auto mixer = make();
    mixer->setVolume(0.5, "paplay");
    // Destroying the mixer without stop() takes the exit path, whose levels the fake records in
    // levelsBeforeExit. There is one entry because "mpv" has no setting and stream 1 was never
    // changed.
    mixer.reset();
    ASSERT_EQ(sound.levelsBeforeExit.size(), 1u);
    EXPECT_EQ(sound.levelsBeforeExit[0].stream, 2u);
    EXPECT_EQ(levelOf(2), (SoundLevel { { own, own }, false }));
    EXPECT_FALSE(std::filesystem::exists(streamsFile()));
    EXPECT_TRUE(std::filesystem::exists(file()));
}

TEST_F(Mixer, StreamsACrashLeftChangedArePutBackAtTheNextStart)
{
    sound.current.streams.push_back(stream(3, 900, "mpv"));
    sound.current.streams.push_back(stream(4, 901, "beep"));
    auto first = make();
    first->setVolume(0.5, "paplay");
    first->setVolume(0.5, "mpv");
    first->setVolume(0.5, "beep");
    // The exit's put-back does not reach the server, as when the process is killed: what it changed stays
    // written down.
    sound.exitLevelsTaken = false;
    first.reset();
    ASSERT_TRUE(std::filesystem::exists(streamsFile()));
    // Without the settings document the next mixer has no wish for any app, so a leftover has to
    // go back to its own level and not stay at 0.5.
    std::filesystem::remove(file());
    // Meanwhile one stream was set elsewhere and another now belongs to a new process; a server that keeps
    // volumes in a scale of its own gives back a unit off.
    sound.stream(3)->level = { { 1000, 1000 }, false };
    sound.stream(4)->pid = 950;
    sound.stream(2)->level = { { half + 1, half - 1 }, false };

    // A mixer started before the server is reachable must keep the leftovers and act on the first
    // report that shows a connection.
    sound.current.connected = false;
    auto second = make();
    EXPECT_EQ(levelOf(2), (SoundLevel { { half + 1, half - 1 }, false }));
    sound.current.connected = true;
    sound.report();
    // Stream 1 is still at 32768 and goes back. Stream 2, at 32769 and 32767, is close enough to
    // count as unchanged and goes back too. Stream 3 is at 1000, which is not what was applied, so
    // it is left. Stream 4 has pid 950 where 901 was written down, so it counts as another stream
    // and keeps its level.
    EXPECT_EQ(levelOf(1), (SoundLevel { { own, own }, false }));
    EXPECT_EQ(levelOf(2), (SoundLevel { { own, own }, false }));
    EXPECT_EQ(levelOf(3), (SoundLevel { { 1000, 1000 }, false }));
    EXPECT_EQ(levelOf(4), (SoundLevel { { half, half }, false }));
    EXPECT_FALSE(std::filesystem::exists(streamsFile()));
    EXPECT_FALSE(sound.watching());
}

TEST_F(Mixer, ALeftoverOfAnAppThatKeepsItsSettingStaysAtTheSettingsLevel)
{
    auto first = make();
    first->setVolume(0.5, "paplay");
    sound.exitLevelsTaken = false;
    first.reset();
    sound.exitLevelsTaken = true;
    std::size_t requests = sound.requests.size();

    auto second = make();
    // Stream 2 is already at the 32768 that the stored setting asks for, so neither making the
    // mixer nor start() may send a request. Putting the level back and applying it again would be
    // audible.
    second->start();
    EXPECT_EQ(sound.requests.size(), requests);
    EXPECT_EQ(levelOf(2), (SoundLevel { { half, half }, false }));
    // Its own level is still the one from before the crash.
    second->setVolume(1, "paplay");
    EXPECT_EQ(levelOf(2), (SoundLevel { { own, own }, false }));
}

TEST_F(Mixer, AStreamsDocumentOfTheWrongShapeIsIgnored)
{
    // The last text comes closest to being valid: stream, app and pid match stream 2, and the
    // applied level equals its present 50000. Only the malformed "own", with one channel and a
    // number for the mute, keeps the mixer from acting on it.
    for (const char* text :
        { "[]", R"({"streams": {}})", R"({"streams": [1, {"stream": -1}]})",
            R"({"streams": [{"stream": 2, "bundleId": "paplay", "pid": 800, "own": {"channels": [1], "muted": 0}, "applied": {"channels": [50000, 50000], "muted": false}}]})" }) {
        // Written before make(), so that each new mixer finds the text as if an earlier run had
        // left it.
        ASSERT_TRUE(writeFileAtomically(streamsFile(), text));
        auto mixer = make();
        EXPECT_TRUE(sound.requests.empty()) << text;
        EXPECT_FALSE(sound.watching()) << text;
    }
}
