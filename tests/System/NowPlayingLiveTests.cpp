// The now-playing source through the real helper program, on a private session bus with a media player of
// the test's own (MPRIS): the payload follows the player's title, state and position, and a seek reaches it.
#include "System/NowPlayingProvider.h"

#include "Platform/Linux/GDBusSystemBus.h"
#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/Linux/GioHelperProcesses.h"
#include "Support/GLibPtr.h"
#include "System/PrivateBus.h"
#include "TestSupport.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace zembrio {
namespace {

// Plays a media player on a private session bus and watches what the now-playing source makes of
// it. With the helper, a change of the player travels as a D-Bus signal to the helper program and
// from there as a published payload into the fixture; actions go the opposite way and end as
// method calls recorded by the player. Without the helper, the source reads the player itself: a
// signal makes it ask for a refresh, and the test then samples. The player, the queue and the
// provider need a running main loop, so the tests wait for conditions instead of fixed times. The
// XML lists the interfaces that the player registers.
constexpr const char* mprisXML = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="PlayPause"/>
    <method name="Play"/>
    <method name="Pause"/>
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Seek"><arg name="Offset" type="x" direction="in"/></method>
    <method name="SetPosition">
      <arg name="TrackId" type="o" direction="in"/>
      <arg name="Position" type="x" direction="in"/>
    </method>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Position" type="x" access="read"/>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
  </interface>
</node>)";

// One player on the bus: its state is the test's to change, and its methods act on it as a player's do,
// reporting every change as MPRIS players do.
class FakeMprisPlayer {
public:
    // Connects, registers the objects and then requests the name, in that order, so that whoever
    // sees the name appear can already read the properties. A failed connection leaves ready()
    // false.
    FakeMprisPlayer(const std::string& address, const std::string& name)
    {
        GUniqueOutPtr<GError> error;
        // The message bus flag makes GDBus say hello to the daemon and obtain a unique name;
        // without it the connection would be treated as a plain peer link. The connection is the
        // player's own, so closing it takes just the player off the bus.
        m_connection
            = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(address.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                    | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, error.out()));
        if (!m_connection)
            return;
        m_node.reset(g_dbus_node_info_new_for_xml(mprisXML, nullptr));
        static const GDBusInterfaceVTable table { methodCall, property, nullptr, {} };
        // The two interfaces of the XML are registered on the same path with the same handlers.
        // The handlers get this object as a raw pointer, which the destructor makes good by
        // unregistering them.
        for (int i = 0; i < 2; ++i)
            m_objects.push_back(g_dbus_connection_register_object(m_connection.get(),
                "/org/mpris/MediaPlayer2", m_node->interfaces[i], &table, this, nullptr, nullptr));
        // The flag 4 asks the bus not to queue the request, so a name already taken is refused at
        // once. The answer 1 means that the caller is now the primary owner; any other answer
        // leaves the player not ready.
        GUniquePtr<GVariant> reply(
            g_dbus_connection_call_sync(m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name.c_str(), 4u),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
        guint32 answer = 0;
        if (reply)
            g_variant_get(reply.get(), "(u)", &answer);
        m_ready = answer == 1;
    }
    // Unregistering comes first, so no handler can be called with a pointer to the destroyed
    // player. Closing the connection makes the bus release the name, which is how others notice
    // that the player has gone.
    ~FakeMprisPlayer()
    {
        for (guint id : m_objects)
            g_dbus_connection_unregister_object(m_connection.get(), id);
        if (m_connection)
            g_dbus_connection_close_sync(m_connection.get(), nullptr, nullptr);
    }

    bool ready() const { return m_ready; }

    // A new track starts at position 0. Just the metadata change is signalled: MPRIS does not
    // announce Position through PropertiesChanged, so a listener must read or reset it by itself.
    void setTrack(std::string title, std::string trackId, std::optional<std::string> artUrl = std::nullopt)
    {
        m_title = std::move(title);
        m_trackId = std::move(trackId);
        m_artUrl = std::move(artUrl);
        m_position = 0;
        changed("Metadata", metadata());
    }
    void setStatus(std::string status)
    {
        m_status = std::move(status);
        changed("PlaybackStatus", g_variant_new_string(m_status.c_str()));
    }

    // The player's methods called, in order.
    std::vector<std::string> calls;

private:
    // Returns a floating variant, which the caller takes over: the builder in changed() or GDBus
    // after a property read. It is built anew each time because the title, track and cover can
    // change between reads.
    GVariant* metadata() const
    {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(
            &builder, "{sv}", "mpris:trackid", g_variant_new_object_path(m_trackId.c_str()));
        // MPRIS gives times in microseconds: 215,460,000 is 215.46 s, which the payload rounds to
        // 215.5.
        g_variant_builder_add(&builder, "{sv}", "mpris:length", g_variant_new_int64(215'460'000));
        g_variant_builder_add(&builder, "{sv}", "xesam:title", g_variant_new_string(m_title.c_str()));
        const char* artists[] = { "First Artist", "Second Artist" };
        g_variant_builder_add(&builder, "{sv}", "xesam:artist", g_variant_new_strv(artists, 2));
        g_variant_builder_add(&builder, "{sv}", "xesam:album", g_variant_new_string("The Album"));
        // Without a cover the key is left out, as an empty URL would be a value to look up.
        if (m_artUrl)
            g_variant_builder_add(&builder, "{sv}", "mpris:artUrl", g_variant_new_string(m_artUrl->c_str()));
        return g_variant_builder_end(&builder);
    }

    // Sends the standard change signal to every listener, as no destination is given. The new
    // value travels in the signal itself, and the null for the last part gives an empty list of
    // invalidated properties.
    void changed(const char* property, GVariant* value)
    {
        GVariantBuilder changes;
        g_variant_builder_init(&changes, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&changes, "{sv}", property, value);
        g_dbus_connection_emit_signal(m_connection.get(), nullptr, "/org/mpris/MediaPlayer2",
            "org.freedesktop.DBus.Properties", "PropertiesChanged",
            g_variant_new("(sa{sv}as)", "org.mpris.MediaPlayer2.Player", &changes, nullptr), nullptr);
    }

    // One handler serves both interfaces, which works because their property names do not overlap.
    // The values are read from the player's state at the time of the call.
    static GVariant* property(
        GDBusConnection*, const char*, const char*, const char*, const char* name, GError**, gpointer data)
    {
        auto* player = static_cast<FakeMprisPlayer*>(data);
        std::string_view property = name;
        if (property == "Identity")
            return g_variant_new_string("Test Player");
        if (property == "DesktopEntry")
            return g_variant_new_string("org.zembrio.TestPlayer");
        if (property == "PlaybackStatus")
            return g_variant_new_string(player->m_status.c_str());
        if (property == "Metadata")
            return player->metadata();
        if (property == "Position")
            return g_variant_new_int64(player->m_position);
        return nullptr;
    }

    // Records the call, answers it and then applies its effect, so the caller has its reply before
    // the change signals follow. Methods without a branch, such as Next, are recorded and answered
    // but change nothing.
    static void methodCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* player = static_cast<FakeMprisPlayer*>(data);
        std::string name = method;
        player->calls.push_back(name);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (name == "PlayPause")
            player->setStatus(player->m_status == "Playing" ? "Paused" : "Playing");
        else if (name == "Play")
            player->setStatus("Playing");
        else if (name == "Pause")
            player->setStatus("Paused");
        else if (name == "SetPosition") {
            // The "&" in the format borrows the string from the parameters instead of copying it,
            // so the pointer is valid just while they live and must not be freed.
            const char* trackId = nullptr;
            gint64 position = 0;
            g_variant_get(parameters, "(&ox)", &trackId, &position);
            // MPRIS ignores a position meant for a track that is no longer current. A source that
            // sends an outdated track id therefore gets no Seeked signal, and a test waiting for
            // the new position does not pass.
            if (trackId == player->m_trackId) {
                player->m_position = position;
                g_dbus_connection_emit_signal(player->m_connection.get(), nullptr, "/org/mpris/MediaPlayer2",
                    "org.mpris.MediaPlayer2.Player", "Seeked", g_variant_new("(x)", position), nullptr);
            }
        }
    }

    GObjectPtr<GDBusConnection> m_connection;
    GUniquePtr<GDBusNodeInfo> m_node;
    std::vector<guint> m_objects;
    bool m_ready { false };
    std::string m_status { "Stopped" };
    std::string m_title;
    std::string m_trackId { "/org/zembrio/track/0" };
    std::optional<std::string> m_artUrl;
    // In microseconds, as MPRIS defines it.
    gint64 m_position { 0 };
};

class NowPlayingLiveTest : public ::testing::Test {
protected:
    // The player takes its name before the provider starts, so the first reading already finds it.
    // Without a daemon the test is skipped before anything is built.
    void SetUp() override
    {
        if (bus.address().empty())
            GTEST_SKIP() << "no dbus-daemon";
        player = std::make_unique<FakeMprisPlayer>(bus.address(), "org.mpris.MediaPlayer2.zembrioTest");
        ASSERT_TRUE(player->ready());
        provider = std::make_unique<NowPlayingProvider>(NowPlayingServices {
            queue, sessionBus, helpers, HelperCommand { ZEMBRIO_NOWPLAYING_HELPER, {} }, artwork });
        provider->start({ [this](Json payload) { latest = std::move(payload); }, [this] { ++refreshes; } });
    }
    void TearDown() override
    {
        // The teardown also runs after a skipped or failed setup, when no provider exists.
        if (provider)
            provider->stop();
    }

    // Runs the main loop until the latest payload meets the condition.
    void waitFor(const std::function<bool(const Json&)>& condition)
    {
        // The conditions look up keys, so they are held back until a first payload has replaced
        // the initial null. The latest payload stays in place between waits, so a condition must
        // describe something that the previous payload did not yet fulfil.
        testing::runUntil([&] { return latest.is_object() && condition(latest); });
    }

    // Expects the answer before perform returns, as it does with the helper. If the callback has
    // not run by then, the result is the failure "no answer" and the calling test fails.
    SystemProvider::ActionResult perform(const std::string& action, Json arguments = Json::object())
    {
        std::optional<SystemProvider::ActionResult> result;
        provider->perform(
            action, arguments, {}, [&](SystemProvider::ActionResult value) { result = std::move(value); });
        return result.value_or(SystemProvider::ActionResult(failure(SystemError::failed("no answer"))));
    }

    // The bus comes first because the connection below needs its address, and the provider last
    // because it refers to the queue, connection, helpers and artwork; destruction runs the other
    // way round.
    testing::PrivateBus bus;
    GLibMainQueue queue;
    GDBusSystemBus sessionBus { queue, bus.address() };
    GioHelperProcesses helpers;
    NowPlayingArtwork artwork;
    std::unique_ptr<FakeMprisPlayer> player;
    std::unique_ptr<NowPlayingProvider> provider;
    Json latest;
    int refreshes { 0 };
};

TEST_F(NowPlayingLiveTest, ThePayloadFollowsThePlayer)
{
    waitFor(
        [](const Json& payload) { return payload["source"] == "system" && payload["state"] == "stopped"; });
    // The bundle id is the player's DesktopEntry with ".desktop" added.
    EXPECT_EQ(latest["app"],
        (Json { { "bundleId", "org.zembrio.TestPlayer.desktop" }, { "name", "Test Player" } }));

    player->setTrack("First", "/org/zembrio/track/1");
    player->setStatus("Playing");
    // Title and state arrive in two separate signals, so a payload with the new title may still
    // say "stopped"; the wait asks for both.
    waitFor([](const Json& payload) { return payload["title"] == "First" && payload["state"] == "playing"; });
    EXPECT_EQ(latest["artist"], "First Artist, Second Artist");
    EXPECT_EQ(latest["album"], "The Album");
    EXPECT_EQ(latest["duration"], 215.5);
    EXPECT_EQ(latest["position"], 0.0);
    EXPECT_EQ(latest["player"], "other");
    double before = latest["positionUpdatedAt"].get<double>();
    // The time of the position is in milliseconds since the epoch, while the queue's clock counts
    // seconds. The 10 seconds of tolerance allow for a slow machine.
    EXPECT_NEAR(before, queue.wallNow() * 1000, 10'000);

    player->setTrack("Second", "/org/zembrio/track/2");
    waitFor([](const Json& payload) { return payload["title"] == "Second"; });

    // The player is playing, so this pauses it. The state in the payload comes from the player's
    // own signal, which proves that the call reached it.
    ASSERT_TRUE(perform("playPause").ok());
    waitFor([](const Json& payload) { return payload["state"] == "paused"; });
    EXPECT_EQ(latest["title"], "Second");

    // The action takes seconds and the player microseconds, so 42 must arrive as 42,000,000. It
    // must also carry the id of the second track, since the player ignores another one.
    ASSERT_TRUE(perform("seek", { { "position", 42 } }).ok());
    waitFor([](const Json& payload) { return payload["position"] == 42.0; });
    EXPECT_GE(latest["positionUpdatedAt"].get<double>(), before);
    // The exact list also shows that no action was sent twice or through a different method.
    EXPECT_EQ(player->calls, (std::vector<std::string> { "PlayPause", "SetPosition" }));
    // With the helper, changes arrive as finished payloads, so the source has no need to ask for a
    // sample.
    EXPECT_EQ(refreshes, 0);
}

TEST_F(NowPlayingLiveTest, ACoverFileIsServedByItsId)
{
    testing::TemporaryFolder folder;
    // Just the 8-byte signature is genuine PNG; the 100,000 bytes after it are filler. The test
    // thus needs the cover to be passed on unchanged, at a size of 100,008 bytes, without being
    // decoded.
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100'000, '\x07');
    testing::writeText(folder.path() / "cover.png", png);
    // MPRIS names a cover by URL, so the path is turned into a file URI, which also escapes
    // special characters.
    GUniquePtr<char> url(g_filename_to_uri((folder.path() / "cover.png").c_str(), nullptr, nullptr));
    player->setTrack("Covered", "/org/zembrio/track/3", std::string(url.get()));
    player->setStatus("Playing");
    // The cover may come in a later payload than the title, so the wait asks for both.
    waitFor([](const Json& payload) {
        return payload["title"] == "Covered" && payload["artworkUrl"].is_string();
    });
    std::string route = latest["artworkUrl"];
    ASSERT_TRUE(route.starts_with("/nowplaying/artwork/"));
    // The part of the route after the prefix is the id under which the shared artwork store holds
    // the image.
    auto bytes = artwork.data(route.substr(std::string_view("/nowplaying/artwork/").size()));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(*bytes, png);

    // A pause of the same item names the same image.
    player->setStatus("Paused");
    waitFor([](const Json& payload) { return payload["state"] == "paused"; });
    // An unchanged route lets whoever shows the cover keep the image already loaded.
    EXPECT_EQ(latest["artworkUrl"], route);
}

TEST_F(NowPlayingLiveTest, APlayerThatLeavesTheBusLeavesNothingPlaying)
{
    player->setTrack("Leaving", "/org/zembrio/track/4");
    player->setStatus("Playing");
    waitFor([](const Json& payload) { return payload["title"] == "Leaving"; });
    // Destroying the player closes its connection without a last status change, so the source has
    // to notice the lost name by itself.
    player.reset();
    // The stopped payload shrinks to five keys, so no title or cover of the player that left
    // remains.
    waitFor([](const Json& payload) { return payload.size() == 5 && payload["state"] == "stopped"; });
    EXPECT_EQ(perform("play").error().description(), "Nothing is playing");
}

TEST_F(NowPlayingLiveTest, WithoutTheHelperThePlayersPathReadsThePlayer)
{
    // The provider with the helper is stopped before it is replaced, so that its payloads do not
    // mix with those of the new one.
    provider->stop();
    // The empty helper command makes the source talk to the players on the bus directly, which the
    // payload shows as the source "players".
    provider = std::make_unique<NowPlayingProvider>(
        NowPlayingServices { queue, sessionBus, helpers, std::nullopt, artwork });
    provider->start({ [this](Json payload) { latest = std::move(payload); }, [this] { ++refreshes; } });
    // On this path the payload is fetched, not pushed, and the reading makes bus calls, so the
    // main loop must run until the callback has come.
    auto sampled = [&] {
        std::optional<Json> payload;
        provider->sample([&](Json value) { payload = std::move(value); });
        testing::runUntil([&] { return payload.has_value(); });
        return payload.value_or(Json());
    };
    // The first reading also makes sure the bus has the source's signal subscriptions in place.
    EXPECT_EQ(sampled()["source"], "players");
    player->setTrack("Direct", "/org/zembrio/track/5");
    player->setStatus("Playing");
    // A change signal here leads to a request for a sample, not to a payload; this waits for that
    // request before sampling again.
    testing::runUntil([&] { return refreshes > 0; });
    auto payload = std::make_optional(sampled());
    EXPECT_EQ((*payload)["source"], "players");
    EXPECT_EQ((*payload)["title"], "Direct");
    EXPECT_EQ((*payload)["state"], "playing");
    EXPECT_EQ((*payload)["app"],
        (Json { { "bundleId", "org.zembrio.TestPlayer.desktop" }, { "name", "Test Player" } }));
    // This answer comes through the main loop, so the fixture's perform(), which does not run the
    // loop, cannot be used.
    bool answered = false;
    provider->perform("pause", Json::object(), {}, [&](SystemProvider::ActionResult result) {
        answered = true;
        EXPECT_TRUE(result.ok());
    });
    testing::runUntil([&] { return answered; });
    // The answer and the player's record of the call are separate events, so the call is waited
    // for before the list is read.
    testing::runUntil([&] { return !player->calls.empty(); });
    EXPECT_EQ(player->calls.back(), "Pause");
}

} // namespace
} // namespace zembrio
