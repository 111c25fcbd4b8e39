// The helper's update lines read into updates, strict Base64, and the one cover image kept for the pages.
#include "System/SystemNowPlaying.h"

#include "Support/Json.h"
#include "System/NowPlayingArtwork.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

using Time = SystemNowPlaying::Time;
// Tests the reading of the helper's JSON lines and the keeping of cover images.
// SystemNowPlaying::parse takes one line and the time it was read, and gives nothing, or an update
// with the artwork's bytes beside it. The expected updates start from that fixed time, so the
// results don't depend on the clock. NowPlayingArtwork holds one image under its id and tells its
// content type from the first bytes.
const Time readAt = Time(std::chrono::seconds(1'700'000'000));

// Goes through a floating-point duration, then cuts to the clock's own tick so that the result can
// be compared exactly.
Time millisecondsAfterEpoch(double milliseconds)
{
    return Time(
        std::chrono::duration_cast<Time::duration>(std::chrono::duration<double, std::milli>(milliseconds)));
}

TEST(SystemNowPlaying, NotAnUpdateGivesNothing)
{
    // A line must be a whole JSON object. An "error" key rules it out even when its value is null
    // and a title follows.
    for (const char* line : { "", "not json", "[1,2]", "\"text\"", "42", "{\"error\": \"no bus\"}",
             "{\"error\": null, \"title\": \"x\"}", "{\"title\": " })
        EXPECT_FALSE(SystemNowPlaying::parse(line, readAt)) << line;
}

TEST(SystemNowPlaying, KeysFollowTheLineProtocol)
{
    struct Case {
        const char* line;
        SystemNowPlaying expected;
    };
    // Builds an expected update from the defaults and then applies the case's change. The
    // position's time starts as readAt, which is what parse falls back to when the line has no
    // usable timestamp.
    auto update = [](auto change) {
        SystemNowPlaying value;
        value.positionUpdatedAt = readAt;
        change(value);
        return value;
    };
    const Case cases[] = {
        { "{}", update([](auto&) {}) },
        { R"({"playing": true, "title": "Song", "duration": 0, "elapsed": 0})", update([](auto& u) {
             u.playing = true;
             u.title = "Song";
             // No duration is expected although the line says 0: a zero length counts as unknown,
             // while an elapsed time of 0 is a real position.
             u.elapsed = 0.0;
         }) },
        { R"({"timestamp": 500})",
            update([](auto& u) { u.positionUpdatedAt = millisecondsAfterEpoch(500); }) },
        { R"({"title": ""})", update([](auto&) {}) },
        { R"({"playing": 1, "bundleId": "vlc.desktop", "appName": "VLC", "artist": "A", "album": "B"})",
            update([](auto& u) {
                // The number 1 counts as true here, but the string "yes" in the last case does
                // not.
                u.playing = true;
                u.bundleId = "vlc.desktop";
                u.appName = "VLC";
                u.artist = "A";
                u.album = "B";
            }) },
        // Of another type, counted as missing; "playing" as 0 is false.
        { R"({"playing": 0, "title": 5, "duration": "215", "elapsed": -3, "artworkId": ""})",
            update([](auto& u) { u.elapsed = -3.0; }) },
        { R"({"duration": 215.46, "elapsed": 12.5, "artworkId": "a1"})", update([](auto& u) {
             u.duration = 215.46;
             u.elapsed = 12.5;
             u.artworkId = "a1";
         }) },
        { R"({"playing": "yes", "timestamp": "500"})", update([](auto&) {}) },
    };
    for (const auto& c : cases) {
        auto parsed = SystemNowPlaying::parse(c.line, readAt);
        ASSERT_TRUE(parsed) << c.line;
        EXPECT_EQ(parsed->update, c.expected) << c.line;
        EXPECT_FALSE(parsed->artwork) << c.line;
    }
}

TEST(SystemNowPlaying, EmptyWithoutBundleIdentifierAndTitle)
{
    // An empty title is read as a missing one, so this update has neither of the two fields.
    auto onlyEmptyTitle = SystemNowPlaying::parse(R"({"title": ""})", readAt);
    EXPECT_TRUE(onlyEmptyTitle->update.isEmpty());
    EXPECT_FALSE(SystemNowPlaying::parse(R"({"bundleId": "x"})", readAt)->update.isEmpty());
    EXPECT_FALSE(SystemNowPlaying::parse(R"({"title": "x"})", readAt)->update.isEmpty());
}

TEST(SystemNowPlaying, ArtworkIsStrictBase64)
{
    struct Case {
        const char* encoded;
        std::optional<std::string> bytes;
    };
    // "aGk=" holds the values 26, 6 and 36, whose 18 bits give "h" and "i" with two zero bits left
    // over. Spaces, line ends, misplaced padding, the URL alphabet's "-" and empty input are
    // refused, not skipped.
    const Case cases[] = {
        { "aGk=", "hi" },
        { "aGVsbG8=", "hello" },
        { "AAEC", std::string("\0\1\2", 3) },
        { "aGk", std::nullopt }, // no padding
        { "aG k=", std::nullopt },
        { "aGk=\n", std::nullopt },
        { "a=Gk", std::nullopt },
        { "====", std::nullopt },
        { "aGk-", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(strictBase64Decode(c.encoded), c.bytes) << c.encoded;
        // Written by the JSON library so that the newline in one case is escaped and reaches the
        // decoder as part of the string.
        std::string line = Json { { "artworkId", "a1" }, { "artwork", c.encoded } }.dump();
        auto parsed = SystemNowPlaying::parse(line, readAt);
        // Bad artwork doesn't cost the whole line: the update still comes through, only without an
        // image.
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->artwork, c.bytes) << c.encoded;
    }
}

TEST(NowPlayingArtwork, KeepsTheLatestImageForItsIdOnly)
{
    NowPlayingArtwork artwork;
    EXPECT_EQ(artwork.data("a1"), nullptr);
    artwork.set("bytes", "a1");
    ASSERT_NE(artwork.data("a1"), nullptr);
    EXPECT_EQ(*artwork.data("a1"), "bytes");
    EXPECT_EQ(artwork.data("a2"), nullptr);
    auto held = artwork.data("a1");
    // There is room for one image, so storing "a2" drops "a1" from the store.
    artwork.set("other", "a2");
    EXPECT_EQ(artwork.data("a1"), nullptr);
    EXPECT_EQ(*artwork.data("a2"), "other");
    // A reader keeps its own reference to the bytes it was handed.
    EXPECT_EQ(*held, "bytes");
}

TEST(NowPlayingArtwork, RouteAndContentType)
{
    EXPECT_EQ(NowPlayingArtwork::url("a1"), "/nowplaying/artwork/a1");
    EXPECT_STREQ(NowPlayingArtwork::contentType("\x89PNG\r\n\x1a\nrest"), "image/png");
    EXPECT_STREQ(NowPlayingArtwork::contentType("GIF89a..."), "image/gif");
    // The four bytes between RIFF and WEBP are the container's size field and may hold anything.
    EXPECT_STREQ(NowPlayingArtwork::contentType("RIFF\1\2\3\4WEBPVP8 "), "image/webp");
    EXPECT_STREQ(NowPlayingArtwork::contentType("\xff\xd8\xff\xe0"), "image/jpeg");
    // Anything else is no picture: a player's "cover" may be any file of the user's.
    EXPECT_EQ(NowPlayingArtwork::contentType(""), nullptr);
    EXPECT_EQ(NowPlayingArtwork::contentType("ssh-rsa AAAA"), nullptr);
}

} // namespace
} // namespace zembrio
