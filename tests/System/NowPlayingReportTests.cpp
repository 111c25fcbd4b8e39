// The now-playing helper's choices and wire format: the player it picks, the identifier it gives the app,
// the update lines it prints and the command lines it reads.
#include "System/NowPlayingHelper/NowPlayingReport.h"

#include "Support/Json.h"

#include <gtest/gtest.h>

namespace zembrio::NowPlayingReport {
namespace {

// Feeds hand-made player states, image addresses and command texts straight to the report
// functions, with no bus and no helper process behind them. The builder below fills in what
// choosing a player needs, a bus name, a status and an update time, and tests that look at texts,
// lengths or images add those fields themselves. Printed update lines are mostly parsed back and
// compared as JSON, so the order of keys doesn't matter. The tests share no state and can run in
// any order.
PlayerState player(const char* name, const char* status, double updatedAt)
{
    PlayerState state;
    state.busName = std::string("org.mpris.MediaPlayer2.") + name;
    state.playbackStatus = status;
    state.positionUpdatedAt = updatedAt;
    return state;
}

TEST(NowPlayingReport, PickPrefersPlayingThenTheLatestUpdate)
{
    struct Case {
        const char* name;
        std::vector<PlayerState> players;
        // An index into players rather than a copy of one; in the cases below only an empty list
        // gives none.
        std::optional<std::size_t> picked;
    };
    // Status is compared first, and the time only breaks ties within the same rank. In "three", b
    // and c are playing with times 1 and 2, so index 2 wins although the paused a has 9.
    const Case cases[] = {
        { "none", {}, std::nullopt },
        { "one", { player("a", "Paused", 1) }, 0 },
        { "playing beats paused, whatever the times", { player("a", "Paused", 9), player("b", "Playing", 1) },
            1 },
        { "playing first stays", { player("a", "Playing", 1), player("b", "Paused", 9) }, 0 },
        { "both paused: the later", { player("a", "Paused", 1), player("b", "Paused", 2) }, 1 },
        { "both playing: the later", { player("a", "Playing", 3), player("b", "Playing", 2) }, 0 },
        { "equal times keep the earlier", { player("a", "Paused", 5), player("b", "Paused", 5) }, 0 },
        { "stopped counts as not playing", { player("a", "Stopped", 7), player("b", "Paused", 6) }, 0 },
        { "three", { player("a", "Paused", 9), player("b", "Playing", 1), player("c", "Playing", 2) }, 2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(pick(c.players), c.picked) << c.name;
}

TEST(NowPlayingReport, BundleIdentifierIsTheDesktopFileElseTheBusName)
{
    struct Case {
        const char* busName;
        std::optional<std::string> desktopEntry;
        const char* expected;
    };
    // The ending ".desktop" is added only where it is missing, so "spotify.desktop" isn't doubled.
    // An empty desktop entry counts as a missing one. The fallback is the part of the bus name
    // after the MPRIS prefix, up to the next dot: "firefox.instance_1_52" becomes "firefox".
    const Case cases[] = {
        { "org.mpris.MediaPlayer2.vlc", "vlc", "vlc.desktop" },
        { "org.mpris.MediaPlayer2.spotify", "spotify.desktop", "spotify.desktop" },
        { "org.mpris.MediaPlayer2.firefox.instance_1_52", std::nullopt, "firefox" },
        { "org.mpris.MediaPlayer2.chromium.instance12345", "", "chromium" },
        { "org.mpris.MediaPlayer2.mpv", std::nullopt, "mpv" },
    };
    for (const auto& c : cases) {
        PlayerState state;
        state.busName = c.busName;
        state.desktopEntry = c.desktopEntry;
        EXPECT_EQ(bundleIdentifier(state), c.expected) << c.busName;
    }
}

TEST(NowPlayingReport, UpdateLines)
{
    // Having no player still gives a line, an empty object. This is the one line compared as raw
    // text.
    EXPECT_EQ(updateLine(nullptr, std::nullopt), "{}");

    PlayerState state = player("vlc", "Playing", 1'700'000'000'000.0);
    state.desktopEntry = "vlc";
    state.identity = "VLC media player";
    state.title = "Song";
    state.artist = "A, B";
    state.album = "Album";
    state.duration = 215.46;
    state.position = 12.5;
    // The image bytes travel as base64: "hi" becomes "aGk=".
    auto line = parseJson(updateLine(&state, Artwork { "abc", std::string("hi") }));
    ASSERT_TRUE(line);
    // The whole object is compared, so an additional key would fail the test just as a missing one
    // does.
    EXPECT_EQ(*line,
        (Json { { "timestamp", 1'700'000'000'000.0 }, { "playing", true }, { "bundleId", "vlc.desktop" },
            { "appName", "VLC media player" }, { "title", "Song" }, { "artist", "A, B" },
            { "album", "Album" }, { "duration", 215.46 }, { "elapsed", 12.5 }, { "artworkId", "abc" },
            { "artwork", "aGk=" } }));

    // Later lines name the image only; a missing length or a length of 0 is left out, and so are missing
    // texts.
    PlayerState bare = player("mpv", "Paused", 5);
    // A length that is set but 0 must leave out the key, like one that was never set.
    bare.duration = 0.0;
    auto second = parseJson(updateLine(&bare, Artwork { "abc", std::nullopt }));
    EXPECT_EQ(*second,
        (Json { { "timestamp", 5.0 }, { "playing", false }, { "bundleId", "mpv" }, { "artworkId", "abc" } }));
}

TEST(NowPlayingReport, TextsThatAreNotUTF8AreReplaced)
{
    PlayerState state = player("x", "Playing", 1);
    // In UTF-8 the byte e9 opens a three-byte sequence, but the text ends there. It comes back as
    // U+FFFD, whose bytes are ef bf bd.
    state.title = std::string("caf\xe9");
    auto line = parseJson(updateLine(&state, std::nullopt));
    ASSERT_TRUE(line);
    EXPECT_EQ((*line)["title"], "caf\xef\xbf\xbd");
}

TEST(NowPlayingReport, CommandLines)
{
    struct Case {
        const char* line;
        // No kind means that the line must be refused.
        std::optional<CommandKind> kind;
        double seconds;
    };
    // Words match in full and by case, so "Play" and "play now" are refused, while a carriage
    // return at the end is dropped. What follows "seek " must be one finite number to its last
    // character: "1e+21" is read, "12abc", "nan" and "inf" are not.
    const Case cases[] = {
        { "toggle", CommandKind::Toggle, 0 },
        { "play", CommandKind::Play, 0 },
        { "pause", CommandKind::Pause, 0 },
        { "next", CommandKind::Next, 0 },
        { "previous\r", CommandKind::Previous, 0 },
        { "seek 42.0", CommandKind::Seek, 42 },
        { "seek 12.5", CommandKind::Seek, 12.5 },
        { "seek 1e+21", CommandKind::Seek, 1e21 },
        { "seek", std::nullopt, 0 },
        { "seek ", std::nullopt, 0 },
        { "seek 12abc", std::nullopt, 0 },
        { "seek nan", std::nullopt, 0 },
        { "seek inf", std::nullopt, 0 },
        { "Play", std::nullopt, 0 },
        { "", std::nullopt, 0 },
        { "play now", std::nullopt, 0 },
    };
    for (const auto& c : cases) {
        auto command = parseCommand(c.line);
        // Both sides agree on having a value once this passes, so the kind read below the early
        // continue is set.
        ASSERT_EQ(command.has_value(), c.kind.has_value()) << c.line;
        if (!command)
            continue;
        EXPECT_EQ(command->kind, *c.kind) << c.line;
        EXPECT_EQ(command->seconds, c.seconds) << c.line;
    }
}

TEST(NowPlayingReport, ArtworkIdsAreStableHexDigits)
{
    std::string id = artworkId("file:///tmp/cover.png");
    EXPECT_EQ(id, artworkId("file:///tmp/cover.png"));
    EXPECT_NE(id, artworkId("file:///tmp/other.png"));
    // 24 hex digits stand for 96 bits, whatever the length of the address.
    EXPECT_EQ(id.size(), 24u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
}

} // namespace
} // namespace zembrio::NowPlayingReport
