// The now-playing source: its payloads in a table, the artwork id kept for the same item, the helper's
// commands, the actions' outcomes, and the move to the players path when the helper is given up.
#include "System/NowPlayingProvider.h"

#include "Platform/Testing/FakeHelperProcesses.h"
#include "Platform/Testing/ScriptedSystemBus.h"
#include "Platform/Testing/VirtualMainQueue.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

using Time = SystemNowPlaying::Time;
// The odd 123 milliseconds show that the time reaches the payload unrounded: it comes out as
// 1'700'000'000'123.0, a count of milliseconds and not of seconds.
const Time at = Time(std::chrono::milliseconds(1'700'000'000'123));

// With nothing to show, the payload has these five keys alone. Title, artist, position and the
// rest are left out, which is not the same as being null, as they can be in the payloads of an
// item.
const Json nothingOnTheSystemPath { { "player", nullptr }, { "state", "stopped" }, { "app", nullptr },
    { "source", "system" }, { "automation", "granted" } };
// Automation is "unknown" here because the tests that expect this value script no reply for the
// list of bus names. Once the bus has answered, even with no player on it, the value is "granted".
const Json nothingOnThePlayersPath { { "player", nullptr }, { "state", "stopped" }, { "app", nullptr },
    { "source", "players" }, { "automation", "unknown" } };

// Sets the fixed time before the change runs, so a case names only the fields it is about and can
// still expect the same positionUpdatedAt.
SystemNowPlaying update(std::function<void(SystemNowPlaying&)> change)
{
    SystemNowPlaying value;
    value.positionUpdatedAt = at;
    change(value);
    return value;
}

TEST(NowPlayingProvider, SystemPathPayloads)
{
    // A track of nullopt stands for a stream that has sent nothing so far. It must give the same
    // payload as an update without any field set.
    struct Case {
        const char* name;
        std::optional<SystemNowPlaying> track;
        Json payload;
    };
    const Case cases[] = {
        { "no update yet", std::nullopt, nothingOnTheSystemPath },
        { "an empty update", update([](auto&) {}), nothingOnTheSystemPath },
        { "a whole update", update([](auto& u) {
             // Covers the fields that are rewritten on the way: the duration 215.46 becomes 215.5,
             // the artwork id becomes a path under /nowplaying/artwork/, and the identifier
             // "spotify.desktop" yields the player "spotify".
             u.playing = true;
             u.bundleId = "spotify.desktop";
             u.appName = "Spotify";
             u.title = "Song";
             u.artist = "Artist";
             u.album = "Album";
             u.duration = 215.46;
             // Rounds to 0.0 at one decimal. The payload must hold that number and not null, since
             // a position at the very start is still a known position.
             u.elapsed = 0.04;
             u.artworkId = "a1";
         }),
            { { "app", { { "bundleId", "spotify.desktop" }, { "name", "Spotify" } } }, { "source", "system" },
                { "player", "spotify" }, { "state", "playing" }, { "title", "Song" }, { "artist", "Artist" },
                { "album", "Album" }, { "duration", 215.5 }, { "position", 0.0 },
                { "positionUpdatedAt", 1'700'000'000'123.0 }, { "artworkUrl", "/nowplaying/artwork/a1" },
                { "automation", "granted" } } },
        { "not playing without a title, with a bundle identifier",
            update([](auto& u) { u.bundleId = "vlc.desktop"; }),
            { { "app", { { "bundleId", "vlc.desktop" }, { "name", "vlc.desktop" } } }, { "source", "system" },
                { "player", "other" }, { "state", "stopped" }, { "title", nullptr }, { "artist", nullptr },
                { "album", nullptr }, { "duration", nullptr }, { "position", nullptr },
                { "positionUpdatedAt", 1'700'000'000'123.0 }, { "artworkUrl", nullptr },
                { "automation", "granted" } } },
        { "paused with a title, without a bundle identifier", update([](auto& u) {
             // A title is what separates paused from stopped when the item isn't playing: the case
             // above has an identifier but no title and is stopped. Without an identifier the app
             // is null as a whole, while the player is still "other". The position 12.25 rounds up
             // to 12.3.
             u.title = "Song";
             u.elapsed = 12.25;
         }),
            { { "app", nullptr }, { "source", "system" }, { "player", "other" }, { "state", "paused" },
                { "title", "Song" }, { "artist", nullptr }, { "album", nullptr }, { "duration", nullptr },
                { "position", 12.3 }, { "positionUpdatedAt", 1'700'000'000'123.0 }, { "artworkUrl", nullptr },
                { "automation", "granted" } } },
        { "a Mac bundle identifier without a name", update([](auto& u) {
             // The playing flag decides before the title is looked at, so an untitled item is
             // "playing" with a null title. The missing app name is filled with the identifier.
             u.playing = true;
             u.bundleId = "com.apple.Music";
         }),
            { { "app", { { "bundleId", "com.apple.Music" }, { "name", "com.apple.Music" } } },
                { "source", "system" }, { "player", "music" }, { "state", "playing" }, { "title", nullptr },
                { "artist", nullptr }, { "album", nullptr }, { "duration", nullptr }, { "position", nullptr },
                { "positionUpdatedAt", 1'700'000'000'123.0 }, { "artworkUrl", nullptr },
                { "automation", "granted" } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(NowPlayingProvider::value(c.track), c.payload) << c.name;
}

TEST(NowPlayingProvider, TheSameItemKeepsItsArtworkId)
{
    // The inner lambda captures the title and the id by reference. That holds because update()
    // runs it before it returns, while both parameters are still alive.
    auto item = [](const char* title, std::optional<std::string> id) {
        return update([&](auto& u) {
            u.bundleId = "vlc.desktop";
            u.title = title;
            u.artworkId = id;
        });
    };
    auto withId = item("Song", "a1");
    EXPECT_EQ(NowPlayingProvider::keepingArtwork(item("Song", std::nullopt), withId).artworkId, "a1");
    // Play state, app name and elapsed time differ from the earlier update here, yet the id is
    // kept: a change in these does not make it another item.
    auto laterAndPaused = item("Song", std::nullopt);
    laterAndPaused.playing = true;
    laterAndPaused.appName = "VLC";
    laterAndPaused.elapsed = 30.0;
    EXPECT_EQ(NowPlayingProvider::keepingArtwork(laterAndPaused, withId).artworkId, "a1");
    // Another title in the same app is another item, so the old id must not be carried over, or
    // the new song would show the previous cover.
    EXPECT_EQ(
        NowPlayingProvider::keepingArtwork(item("Other", std::nullopt), withId).artworkId, std::nullopt);
    // An id that comes with the update wins over the kept one, so a cover can change while the
    // item stays the same.
    EXPECT_EQ(NowPlayingProvider::keepingArtwork(item("Song", "a2"), withId).artworkId, "a2");
    EXPECT_EQ(
        NowPlayingProvider::keepingArtwork(item("Song", std::nullopt), std::nullopt).artworkId, std::nullopt);
    // The same title in a different app counts as a different item as well.
    auto otherApp = item("Song", std::nullopt);
    otherApp.bundleId = "mpv";
    EXPECT_EQ(NowPlayingProvider::keepingArtwork(otherApp, withId).artworkId, std::nullopt);
}

TEST(NowPlayingProvider, HelperCommands)
{
    // A command of nullopt means that the action and its arguments can't be turned into a line for
    // the helper. The arguments may be null for an action that needs none, as with "pause".
    struct Case {
        const char* action;
        Json arguments;
        std::optional<std::string> command;
    };
    const Case cases[] = {
        { "playPause", Json::object(), "toggle" },
        { "play", Json::object(), "play" },
        { "pause", nullptr, "pause" },
        { "next", Json::object(), "next" },
        { "previous", Json::object(), "previous" },
        { "seek", { { "position", 42 } }, "seek 42.0" },
        { "seek", { { "position", 12.5 } }, "seek 12.5" },
        { "seek", { { "position", 0.1 } }, "seek 0.1" },
        { "seek", { { "position", 1e21 } }, "seek 1e+21" },
        { "seek", { { "position", "12" } }, std::nullopt },
        { "seek", { { "position", true } }, std::nullopt },
        { "seek", Json::object(), std::nullopt },
        { "seek", Json::array({ 12 }), std::nullopt },
        { "stop", Json::object(), std::nullopt },
    };
    // Seek takes numbers only: the integer 42 is written as "42.0", while the string "12", the
    // value true, a missing position and an array are all turned down.
    for (const auto& c : cases)
        EXPECT_EQ(NowPlayingProvider::helperCommand(c.action, c.arguments), c.command)
            << c.action << c.arguments;
}

class NowPlayingProviderFixture : public ::testing::Test {
protected:
    // Only the provider is named in the initialiser list. The queue, bus, helpers and artwork
    // passed to it are ready by then because they are declared before it.
    explicit NowPlayingProviderFixture(std::optional<HelperCommand> helper)
        : provider({ queue, bus, helpers, std::move(helper), artwork })
    {
    }

    void start()
    {
        // A request for a refresh is only counted, not answered with a sample. A test that wants
        // the new state has to call sample() itself.
        provider.start(
            { [this](Json payload) { published.push_back(std::move(payload)); }, [this] { ++refreshes; } });
    }

    // The answer may arrive through the queue, so pending work is run before returning. Without an
    // answer the payload stays null and the caller's comparison fails.
    Json sample()
    {
        Json payload;
        provider.sample([&](Json value) { payload = std::move(value); });
        queue.runPending();
        return payload;
    }

    // Runs the action and then the queue, and returns the one result. If none came, the
    // expectation fails and a "no answer" failure is returned, so the caller never reads an empty
    // optional.
    SystemProvider::ActionResult perform(const std::string& action, Json arguments = Json::object())
    {
        std::optional<SystemProvider::ActionResult> result;
        provider.perform(
            action, arguments, {}, [&](SystemProvider::ActionResult value) { result = std::move(value); });
        queue.runPending();
        EXPECT_TRUE(result.has_value());
        return result.value_or(SystemProvider::ActionResult(failure(SystemError::failed("no answer"))));
    }

    // Valid only after a launch, because the latest process is dereferenced unchecked.
    FakeHelperProcess& process() { return *helpers.latest(); }

    // The order of these members matters: the bus is built on the queue, and the provider on the
    // four above it. Destruction runs in reverse, so the provider goes before everything it was
    // built from.
    VirtualMainQueue queue;
    ScriptedSystemBus bus { queue };
    FakeHelperProcesses helpers;
    NowPlayingArtwork artwork;
    NowPlayingProvider provider;
    std::vector<Json> published;
    int refreshes { 0 };
};

// With the helper.
class NowPlayingProviderTest : public NowPlayingProviderFixture {
protected:
    NowPlayingProviderTest()
        : NowPlayingProviderFixture(HelperCommand { "/helper", {} })
    {
    }
};

TEST_F(NowPlayingProviderTest, UpdatesArePublishedOnTheSystemPath)
{
    EXPECT_EQ(provider.name(), "nowPlaying");
    EXPECT_EQ(provider.defaultInterval(), std::nullopt);
    EXPECT_EQ(provider.minimumInterval(), 1.0);
    start();
    // The helper has been started but has printed nothing. The source is already "system", so the
    // running stream decides the path, not the first update.
    EXPECT_EQ(sample(), nothingOnTheSystemPath);
    // The artwork is Base64: "aGk=" decodes to "hi", which is what the store must hold under "a1"
    // below. The update is published while print() runs, without a turn of the queue.
    process().print("{\"playing\":true,\"bundleId\":\"vlc.desktop\",\"title\":\"Song\",\"artworkId\":\"a1\","
                    "\"artwork\":\"aGk=\"}\n");
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0]["title"], "Song");
    EXPECT_EQ(published[0]["artworkUrl"], "/nowplaying/artwork/a1");
    EXPECT_EQ(*artwork.data("a1"), "hi");
    // The next update of the same item names no image and keeps it.
    process().print("{\"playing\":false,\"bundleId\":\"vlc.desktop\",\"title\":\"Song\"}\n");
    EXPECT_EQ(published.back()["state"], "paused");
    EXPECT_EQ(published.back()["artworkUrl"], "/nowplaying/artwork/a1");
    // A sample taken between updates repeats the last published payload, including the artwork
    // path that the second message did not name.
    EXPECT_EQ(sample(), published.back());
}

TEST_F(NowPlayingProviderTest, ActionsOnTheSystemPath)
{
    start();
    // The helper is running, but without an item the action is refused. No line is written for it,
    // as the input checked below starts with the seek.
    EXPECT_EQ(perform("play").error().description(), "Nothing is playing");
    // A title alone is enough for an item to act on; neither an app nor a play state is needed.
    process().print("{\"title\":\"Song\"}\n");
    ASSERT_TRUE(perform("seek", { { "position", 42 } }).ok());
    EXPECT_EQ(perform("playPause").value(), Json(true));
    // Commands go to the helper one per line in the order of the calls, with playPause written as
    // "toggle".
    EXPECT_EQ(helpers.launches[0]->input, "seek 42.0\ntoggle\n");
    // A known action with unusable arguments gives the same error as an action that doesn't exist,
    // since both end without a helper command.
    EXPECT_EQ(
        perform("seek", { { "position", "12" } }).error(), SystemError::unknownAction("nowPlaying", "seek"));
    EXPECT_EQ(perform("shuffle").error().description(), "\"nowPlaying\" has no action \"shuffle\"");
    // From here the process refuses input, so a valid command can't be delivered and the action
    // must fail instead of reporting success.
    helpers.launches[0]->takesInput = false;
    EXPECT_EQ(perform("next").error().description(), "Playback controls aren't available right now");
}

TEST_F(NowPlayingProviderTest, AGivenUpHelperLeavesTheSourceOnThePlayersPath)
{
    start();
    process().print("{\"title\":\"Song\"}\n");
    // A message with an error makes the provider give the helper up. The refresh is asked for at
    // once, before the queue runs, while the process and the subscriptions are checked after it.
    process().print("{\"error\":\"gone\"}\n");
    EXPECT_EQ(refreshes, 1);
    queue.runPending();
    EXPECT_FALSE(helpers.launches[0]->held);
    EXPECT_EQ(bus.subscriptionCount(), 3u) << "the players path listens from now on";
    // "Song" from the helper must not survive the move: the payload is the empty one of the
    // players path.
    EXPECT_EQ(sample(), nothingOnThePlayersPath);
    EXPECT_EQ(perform("play").error().description(), "No media player is running");
    // The position is a valid number this time, so the refusal comes from the path: seek exists
    // only with the helper.
    EXPECT_EQ(
        perform("seek", { { "position", 1 } }).error(), SystemError::unknownAction("nowPlaying", "seek"));
    // Also after a new start: the helper is not tried again until the app restarts.
    provider.stop();
    start();
    EXPECT_EQ(helpers.launches.size(), 1u);
    EXPECT_EQ(sample(), nothingOnThePlayersPath);
}

TEST_F(NowPlayingProviderTest, ReadsOutsideARunTakeThePlayersPath)
{
    // Before start() there is no stream, and a sample must not launch the helper to get one.
    EXPECT_EQ(sample(), nothingOnThePlayersPath);
    EXPECT_TRUE(helpers.launches.empty());
    start();
    process().print("{\"title\":\"Song\"}\n");
    // Stopping lets the process go and drops its track, so the next sample is back on the players
    // path without "Song".
    provider.stop();
    EXPECT_FALSE(helpers.launches[0]->held);
    EXPECT_EQ(sample(), nothingOnThePlayersPath);
}

TEST_F(NowPlayingProviderTest, WithoutTheHelperTheStreamIsNeverStarted)
{
    // A second provider on the same fakes, with no helper command. The fixture's own provider is
    // never started here, so an empty list of launches speaks for both.
    NowPlayingProvider bare({ queue, bus, helpers, std::nullopt, artwork });
    bare.start({ [](Json) {}, [] {} });
    EXPECT_TRUE(helpers.launches.empty());
    Json payload;
    bare.sample([&](Json value) { payload = std::move(value); });
    queue.runPending();
    EXPECT_EQ(payload, nothingOnThePlayersPath);
}

// The players path over scripted replies of the session bus: two MPRIS players.
class NowPlayingPlayersTest : public NowPlayingProviderFixture {
protected:
    NowPlayingPlayersTest()
        : NowPlayingProviderFixture(std::nullopt)
    {
    }

    // Builds the call that reads all properties of one interface. Replies are scripted and removed
    // by such a call, so the app's identity and the player's state can be changed separately.
    static SystemBus::Call getAll(const std::string& name, const char* interface)
    {
        return { name, "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "GetAll",
            { std::string(interface) } };
    }
    // A playback call without arguments, used both to script a reply and to compare with the last
    // call the bus recorded.
    static SystemBus::Call method(const std::string& name, const char* method)
    {
        return { name, "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player", method, {} };
    }

    // The common start: VLC paused with "A" and Spotify playing "B". VLC stands first on the bus,
    // which matters when both are paused.
    void SetUp() override
    {
        running({ vlc, spotify });
        bus.reply(getAll(vlc, "org.mpris.MediaPlayer2"),
            Json::array({ { { "Identity", "VLC media player" }, { "DesktopEntry", "vlc" } } }));
        bus.reply(getAll(spotify, "org.mpris.MediaPlayer2"),
            Json::array({ { { "Identity", "Spotify" }, { "DesktopEntry", "spotify" } } }));
        play(vlc, "Paused", "A", "file:///covers/a.png");
        play(spotify, "Playing", "B", "https://example.com/b.jpg");
    }

    void running(std::vector<std::string> names)
    {
        // The bus's own name is on the list even when no player runs, so the reader has to pass
        // over names that aren't players.
        names.insert(names.begin(), "org.freedesktop.DBus");
        bus.reply(
            { "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", {} },
            Json::array({ names }));
    }

    void play(const std::string& name, const char* status, const char* title, std::optional<std::string> art)
    {
        // MPRIS gives times in microseconds: the length 900'000 becomes a duration of 0.9 and the
        // position 300'000 becomes 0.3. The two artists are joined to "X, Y".
        Json metadata { { "xesam:title", title }, { "xesam:artist", { "X", "Y" } },
            { "mpris:length", 900'000 } };
        if (art)
            metadata["mpris:artUrl"] = *art;
        bus.reply(getAll(name, "org.mpris.MediaPlayer2.Player"),
            Json::array(
                { { { "PlaybackStatus", status }, { "Position", 300'000 }, { "Metadata", metadata } } }));
    }

    const std::string vlc { "org.mpris.MediaPlayer2.vlc" };
    const std::string spotify { "org.mpris.MediaPlayer2.spotify" };
};

TEST_F(NowPlayingPlayersTest, APlayingPlayerIsShownOverAPausedOne)
{
    // Set before the sample, because the payload's positionUpdatedAt is taken from this clock:
    // 1'700'000'000 seconds become 1'700'000'000'000.0 milliseconds.
    queue.setWallNow(1'700'000'000);
    Json payload = sample();
    EXPECT_EQ(payload,
        (Json { { "app", { { "bundleId", "spotify.desktop" }, { "name", "Spotify" } } },
            { "source", "players" }, { "player", "spotify" }, { "state", "playing" }, { "title", "B" },
            { "artist", "X, Y" }, { "album", nullptr }, { "duration", 0.9 }, { "position", 0.3 },
            { "positionUpdatedAt", 1'700'000'000'000.0 }, { "artworkUrl", "https://example.com/b.jpg" },
            { "automation", "granted" } }));

    // Both paused: the one read later, which is the second on the bus.
    play(spotify, "Paused", "B", std::nullopt);
    queue.advance(1);
    EXPECT_EQ(sample()["title"], "B");
    // The new reply has no mpris:artUrl, so this address can only come from the first sample.
    EXPECT_EQ(sample()["artworkUrl"], "https://example.com/b.jpg")
        << "the cover of the player's previous track";

    // A stopped player has no track, and one that left the bus neither.
    play(spotify, "Stopped", "B", std::nullopt);
    EXPECT_EQ(sample()["title"], "A");
    play(spotify, "Playing", "B", std::nullopt);
    // Spotify's reply still says "Playing", but its name is gone from the list. The list decides
    // who is present, so the paused VLC is shown.
    running({ vlc });
    payload = sample();
    EXPECT_EQ(payload["title"], "A");
    EXPECT_EQ(payload["player"], "other");
    EXPECT_EQ(payload["app"], (Json { { "bundleId", "vlc.desktop" }, { "name", "VLC media player" } }));
    running({});
    // No player is left, yet automation is "granted" and not "unknown", because the bus did answer
    // with its list of names.
    EXPECT_EQ(sample(),
        (Json { { "player", nullptr }, { "state", "stopped" }, { "app", nullptr }, { "source", "players" },
            { "automation", "granted" } }));
}

TEST_F(NowPlayingPlayersTest, APlayerThatDoesNotAnswerKeepsItsTrack)
{
    EXPECT_EQ(sample()["title"], "B");
    // Spotify stays on the list of names and only its player properties go unanswered. That must
    // not count as leaving the bus, or one missed reply would switch the display to VLC's "A".
    bus.removeReply(getAll(spotify, "org.mpris.MediaPlayer2.Player"));
    EXPECT_EQ(sample()["title"], "B");
    EXPECT_EQ(sample()["automation"], "granted");
}

TEST_F(NowPlayingPlayersTest, PlayerChangesAskForOneSampleOnThePlayersPathOnly)
{
    start();
    // Three different signals arrive before the queue runs and are merged into one request for a
    // sample. The signal after that run asks again, so the merging ends with each turn of the
    // queue.
    bus.emit("", "org.freedesktop.DBus.Properties", "PropertiesChanged");
    bus.emit("", "org.mpris.MediaPlayer2.Player", "Seeked");
    bus.emit("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged");
    queue.runPending();
    EXPECT_EQ(refreshes, 1);
    bus.emit("", "org.mpris.MediaPlayer2.Player", "Seeked");
    queue.runPending();
    EXPECT_EQ(refreshes, 2);
    // Must come before the second provider starts: both use the same bus, and the count below is
    // meant to show that the second one adds no subscription.
    provider.stop();
    EXPECT_EQ(bus.subscriptionCount(), 0u);

    // With the helper's stream running, the players' own reports change nothing.
    NowPlayingProvider system({ queue, bus, helpers, HelperCommand { "/helper", {} }, artwork });
    int systemRefreshes = 0;
    system.start({ [](Json) {}, [&] { ++systemRefreshes; } });
    EXPECT_EQ(bus.subscriptionCount(), 0u);
    bus.emit("", "org.mpris.MediaPlayer2.Player", "Seeked");
    queue.runPending();
    EXPECT_EQ(systemRefreshes, 0);
    system.stop();
}

TEST_F(NowPlayingPlayersTest, ActionsReachThePickedOrTheNamedPlayer)
{
    // Only these two methods get a reply. "Previous" has none, which is how the failed call
    // further down comes about.
    bus.reply(method(spotify, "Next"), Json::array());
    bus.reply(method(vlc, "PlayPause"), Json::array());
    (void)sample();
    // No player is named, so the action goes to the one the sample picked, the playing Spotify.
    EXPECT_EQ(perform("next").value(), Json(true));
    EXPECT_EQ(bus.calls.back(), method(spotify, "Next"));
    // A player named by its bundle identifier is reached even though it is paused and not the one
    // shown.
    EXPECT_EQ(perform("playPause", { { "player", "vlc.desktop" } }).value(), Json(true));
    EXPECT_EQ(bus.calls.back(), method(vlc, "PlayPause"));
    // A named player that isn't there is an error. The action does not fall back to Spotify, which
    // is running.
    EXPECT_EQ(perform("next", { { "player", "music" } }).error().description(), "music isn't running");
    EXPECT_EQ(perform("previous").error().description(), "Playback controls aren't available right now");
    EXPECT_EQ(
        perform("seek", { { "position", 3 } }).error(), SystemError::unknownAction("nowPlaying", "seek"));
    running({});
    (void)sample();
    // With no player found by the last sample, the error is about the missing player and not about
    // the controls.
    EXPECT_EQ(perform("play").error().description(), "No media player is running");
}

TEST(MprisReader, NormalizeState)
{
    // Case doesn't matter, and winding in either direction counts as playing. A missing, empty or
    // unfamiliar state such as "buffering" is taken as stopped.
    const std::pair<std::optional<std::string>, const char*> cases[]
        = { { std::nullopt, "stopped" }, { "Playing", "playing" }, { "PLAYING", "playing" },
              { "fast forwarding", "playing" }, { "Rewinding", "playing" }, { "Paused", "paused" },
              { "Stopped", "stopped" }, { "", "stopped" }, { "buffering", "stopped" } };
    for (const auto& [state, expected] : cases)
        EXPECT_EQ(MprisReader::normalizeState(state), expected) << state.value_or("(none)");
}

TEST(MprisReader, TracksOfOddProperties)
{
    auto at = Time(std::chrono::seconds(5));
    // Without a playback status there is nothing to show, so no track comes back at all.
    EXPECT_EQ(
        MprisReader::track("org.mpris.MediaPlayer2.x", Json::object(), Json::object(), at), std::nullopt);
    // Metadata that is a number and app properties that are an array are passed over without
    // losing the track. The identifier and the name then come from the end of the bus name, here
    // "x" and without ".desktop".
    auto bare = MprisReader::track(
        "org.mpris.MediaPlayer2.x", { { "PlaybackStatus", "Paused" }, { "Metadata", 5 } }, Json::array(), at);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->bundleId, "x");
    EXPECT_EQ(bare->name, "x");
    EXPECT_EQ(bare->title, std::nullopt);
    EXPECT_EQ(bare->position, std::nullopt);
    // Each field is judged by itself: the title 3 and the length "long" are dropped, while a
    // single string is accepted as the artist in place of a list. An empty Identity counts as
    // missing, so the name falls back to "y".
    auto odd = MprisReader::track("org.mpris.MediaPlayer2.y",
        { { "PlaybackStatus", "Playing" }, { "Position", "12" },
            { "Metadata",
                { { "xesam:title", 3 }, { "xesam:artist", "Solo" }, { "mpris:length", "long" } } } },
        { { "Identity", "" } }, at);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->artist, "Solo");
    EXPECT_EQ(odd->title, std::nullopt);
    EXPECT_EQ(odd->duration, std::nullopt);
    EXPECT_EQ(odd->name, "y");
}

} // namespace
} // namespace zembrio
