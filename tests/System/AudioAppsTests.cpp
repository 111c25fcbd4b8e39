// AudioApps: whose sound a stream is, the grouping of streams into apps, and the order of the list.
#include "System/AudioApps.h"

#include <gtest/gtest.h>

using namespace zembrio;

namespace {

// Builds a stream with two channels at soundVolumeNorm, unmuted. An argument left out stays empty,
// and a pid of std::nullopt stands for a stream whose process isn't known, so each case names just
// the properties it is about.
SoundStream stream(std::uint32_t index, std::optional<std::int64_t> pid, std::string binary,
    std::string appName = {}, std::string appID = {}, bool corked = false)
{
    SoundStream made;
    made.index = index;
    made.pid = pid;
    made.binary = std::move(binary);
    made.appName = std::move(appName);
    made.appID = std::move(appID);
    made.corked = corked;
    made.level = { { soundVolumeNorm, soundVolumeNorm }, false };
    return made;
}

// isRegular is set after the aggregate initialiser; passing false gives a running app that has a
// pid and a name but doesn't lend its id to a stream.
RunningApp app(std::int64_t pid, std::string bundleID, std::optional<std::string> name, bool regular = true)
{
    RunningApp made { pid, std::move(bundleID), std::move(name) };
    made.isRegular = regular;
    return made;
}

} // namespace

namespace zembrio::AudioApps {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in App's own namespace
// and not in the unnamed one above. It prints the numbers of pids and streams, not their values,
// so two apps that differ just in which pids they hold print the same text.
void PrintTo(const App& app, std::ostream* out)
{
    *out << app.bundleId << " \"" << app.name << "\" " << app.pids.size() << " pids " << app.streams.size()
         << " streams" << (app.playing ? " playing" : "");
}
} // namespace zembrio::AudioApps

TEST(AudioApps, TheOwnerIsTheRunningAppElseTheBinary)
{
    // "org.maker" is a prefix of "org.maker.Browser", so an id under both shows whether the longer
    // match wins. The last two entries have a pid to match but no usable id: one isn't regular,
    // the other has an empty id.
    const std::vector<RunningApp> running {
        app(100, "org.mozilla.firefox", "Firefox"),
        app(200, "org.maker.Browser", "Browser"),
        app(201, "org.maker", "Maker"),
        app(300, "org.gnome.Totem", "Videos"),
        app(400, "panel-applet", "Panel", false),
        app(500, "", "Nameless"),
    };
    struct Case {
        const char* name;
        SoundStream stream;
        std::optional<AudioApps::Owner> owner;
    };
    // Pids from 901 to 906 belong to no running app, so these cases have to be decided by the
    // application id, the binary or the name. The upper-case binary shows that the id is compared
    // without regard to case, while the answer keeps the running app's spelling.
    const std::vector<Case> cases {
        { "the process has a window", stream(1, 100, "firefox-bin"),
            AudioApps::Owner { "org.mozilla.firefox", "Firefox" } },
        { "a helper names the app's desktop-file id", stream(1, 901, "helper", "", "org.gnome.Totem"),
            AudioApps::Owner { "org.gnome.Totem", "Videos" } },
        { "a helper's binary is the app's id", stream(1, 902, "ORG.MAKER.BROWSER"),
            AudioApps::Owner { "org.maker.Browser", "Browser" } },
        { "a helper carries the app's name", stream(1, 903, "renderer", "Firefox"),
            AudioApps::Owner { "org.mozilla.firefox", "Firefox" } },
        { "the longest id the application id lies under wins",
            stream(1, 904, "", "", "org.maker.Browser.Renderer"),
            AudioApps::Owner { "org.maker.Browser", "Browser" } },
        { "a process without a regular window falls back to its binary and the window's name",
            stream(1, 400, "applet"), AudioApps::Owner { "applet", "Panel" } },
        { "an app with no id of its own falls back too", stream(1, 500, "tool"),
            AudioApps::Owner { "tool", "Nameless" } },
        { "nothing runs: the binary with the application name", stream(1, 905, "paplay", "paplay"),
            AudioApps::Owner { "paplay", "paplay" } },
        { "nothing runs and no name: the id's last part", stream(1, std::nullopt, "", "", "com.vendor.tool"),
            AudioApps::Owner { "com.vendor.tool", "tool" } },
        { "nothing names it", stream(1, 906, ""), std::nullopt },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(AudioApps::owningApp(testCase.stream, running), testCase.owner) << testCase.name;
}

TEST(AudioApps, StreamsGroupByAppPlayingFirstThenByName)
{
    SoundServerState state;
    state.connected = true;
    // Streams 1 and 3 share pid 100, one paused and one not, so their app counts as playing and
    // lists the pid once. Stream 4 comes from another process and joins them by its name, which
    // adds pid 101. Streams 6 and 7 are both paused: 7 stays because a running app owns it, 6 is
    // dropped because none does.
    state.streams = {
        stream(1, 100, "firefox-bin", "", "", true),
        stream(2, 700, "mpv", "mpv"),
        stream(3, 100, "firefox-bin"),
        stream(4, 101, "firefox-bin", "Firefox"),
        // Ours, and a background program that is paused.
        stream(5, 42, "zembrio"),
        stream(6, 800, "daemon", "", "", true),
        stream(7, 300, "totem", "", "", true),
        stream(8, 900, "beep", "\u200Ebeep\u200F"),
    };
    const std::vector<RunningApp> running {
        app(100, "org.mozilla.firefox", "Firefox"),
        app(300, "org.gnome.Totem", "Videos"),
    };
    // The playing apps come first, so "Videos" stands last although its capital would sort before
    // "beep". The marks around stream 8's name are gone here, or it would neither equal "beep" nor
    // sort by its letter.
    std::vector<AudioApps::App> expected {
        // Code-point order: capitals first.
        { "org.mozilla.firefox", "Firefox", { 100, 101 }, { 1, 3, 4 }, true },
        { "beep", "beep", { 900 }, { 8 }, true },
        { "mpv", "mpv", { 700 }, { 2 }, true },
        { "org.gnome.Totem", "Videos", { 300 }, { 7 }, false },
    };
    // The 42 is the pid to leave out, which removes stream 5.
    EXPECT_EQ(AudioApps::all(state, running, 42), expected);
}

// The é takes two bytes in UTF-8 and has to come through whole, while the soft hyphen and the byte
// order mark go and the space stays. In the last check the literal is split after \xFF because a
// hex escape takes every hex digit that follows, and b is one.
TEST(AudioApps, FormatCharactersAreRemovedAndOtherTextKept)
{
    EXPECT_EQ(AudioApps::withoutFormatCharacters("\u200ESafari\u2069"), "Safari");
    EXPECT_EQ(AudioApps::withoutFormatCharacters("Caf\u00E9 \u00AD\uFEFFmusic"), "Caf\u00E9 music");
    // Bytes that are not UTF-8 are left for the payload to repair.
    EXPECT_EQ(AudioApps::withoutFormatCharacters("a\xFF"
                                                 "b"),
        "a\xFF"
        "b");
}
