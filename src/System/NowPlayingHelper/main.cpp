// The now-playing helper ("zembrio-nowplaying"), run by the app as a child: it follows the media players on
// the session bus (MPRIS), prints an update line (JSON) for the one it reports whenever what it would print
// changes, and carries out the command lines the app writes to its standard input on that player. It ends
// when its standard input ends, that is when the app has gone.
#include "Support/GLibPtr.h"
#include "System/NowPlayingHelper/ArtworkLoader.h"
#include "System/NowPlayingHelper/NowPlayingReport.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <gio/gio.h>
#include <glib-unix.h>
#include <map>
#include <string>
#include <unistd.h>

using namespace zembrio;
using namespace zembrio::NowPlayingReport;

namespace {

// Keeps a table of the bus's media players and prints the picked one's state. start subscribes to
// the signals, reads the players already there and watches standard input; from then on the main
// loop drives everything. A signal leads to refresh or addPlayer, then to report, which prints
// only a line that differs from the last. Command text goes through receivedCommands to carryOut,
// whose effect comes back as a player's signal. Only the cover download leaves the main thread,
// and its result returns there, so the shared state needs no lock.
constexpr const char* mprisPrefix = "org.mpris.MediaPlayer2";
constexpr const char* mprisPath = "/org/mpris/MediaPlayer2";
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";
// A player that does not answer within this long is read again at its next change.
constexpr int callLimitMilliseconds = 1000;
// Commands are a few bytes; a longer line is dropped.
constexpr std::size_t commandLimit = 4096;

double wallMilliseconds()
{
    return static_cast<double>(g_get_real_time()) / 1000.0;
}

// Object paths are taken beside strings because a track id is properly an object path. Null gives
// nothing, so the result of a failed lookup can be passed straight in.
std::optional<std::string> stringValue(GVariant* value)
{
    if (!value)
        return std::nullopt;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
        || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
        return std::string(g_variant_get_string(value, nullptr));
    return std::nullopt;
}

// Microseconds of any integer or floating type, as seconds.
std::optional<double> secondsValue(GVariant* value)
{
    if (!value)
        return std::nullopt;
    // Each type is tested before its getter is called, as a GVariant getter may only be used on
    // its own type. 215000000 of any of these types gives 215.0 seconds.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64))
        return static_cast<double>(g_variant_get_int64(value)) / 1e6;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT64))
        return static_cast<double>(g_variant_get_uint64(value)) / 1e6;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32))
        return static_cast<double>(g_variant_get_int32(value)) / 1e6;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
        return static_cast<double>(g_variant_get_uint32(value)) / 1e6;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE))
        return g_variant_get_double(value) / 1e6;
    return std::nullopt;
}

// "xesam:artist" is a list of names; a player that sends one text is taken as it is.
std::optional<std::string> artistValue(GVariant* value)
{
    if (!value)
        return std::nullopt;
    if (auto text = stringValue(value))
        return text->empty() ? std::nullopt : text;
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY))
        return std::nullopt;
    std::string joined;
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    const char* name = nullptr;
    // "&s" lends a pointer into the variant, so nothing is freed here. Empty names are skipped
    // before the separator is added: "A", "", "B" gives "A, B".
    while (g_variant_iter_next(&iter, "&s", &name)) {
        if (!*name)
            continue;
        if (!joined.empty())
            joined += ", ";
        joined += name;
    }
    if (joined.empty())
        return std::nullopt;
    return joined;
}

// Treats an empty text as absent, so updateLine leaves its key out.
std::optional<std::string> nonEmpty(std::optional<std::string> text)
{
    if (text && text->empty())
        return std::nullopt;
    return text;
}

// The bus signals, the input watch and the cover task all hold a plain pointer to this object, so
// it must stay in place while the loop runs. The connection and the loop are borrowed and have to
// outlive it.
class Helper {
public:
    Helper(GDBusConnection* bus, GMainLoop* loop)
        : m_bus(bus)
        , m_loop(loop)
    {
    }

    ~Helper()
    {
        // The subscriptions carry this object as their data; they must end before it does.
        for (guint id : m_subscriptions)
            g_dbus_connection_signal_unsubscribe(m_bus, id);
    }

    // The subscriptions come before the list of names, so a player that appears in between is not
    // missed. Its signal waits until the loop runs, and if the list had it too, nameOwnerChanged
    // replaces the entry rather than adding a second.
    void start()
    {
        m_subscriptions.push_back(g_dbus_connection_signal_subscribe(m_bus, "org.freedesktop.DBus",
            "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus", mprisPrefix,
            G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE, nameOwnerChanged, this, nullptr));
        // No sender is given, as the players are not known beforehand; playerChanged sorts the
        // signals by who sent them.
        m_subscriptions.push_back(g_dbus_connection_signal_subscribe(m_bus, nullptr,
            "org.freedesktop.DBus.Properties", "PropertiesChanged", mprisPath, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, playerChanged, this, nullptr));
        m_subscriptions.push_back(g_dbus_connection_signal_subscribe(m_bus, nullptr, playerInterface,
            "Seeked", mprisPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, playerChanged, this, nullptr));

        GUniqueOutPtr<GError> error;
        GUniquePtr<GVariant> names(g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus",
            "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
            G_DBUS_CALL_FLAGS_NONE, callLimitMilliseconds, nullptr, error.out()));
        // Without an answer the helper starts with no players and learns of later ones from
        // NameOwnerChanged.
        if (names) {
            GVariantIter* iter = nullptr;
            g_variant_get(names.get(), "(as)", &iter);
            // The iterator made by "as" belongs to the caller; the names it yields are only
            // borrowed.
            GUniquePtr<GVariantIter> held(iter);
            const char* name = nullptr;
            while (g_variant_iter_next(iter, "&s", &name)) {
                if (isPlayerName(name))
                    addPlayer(name, nullptr);
            }
        }
        // Hang-up and error are watched as well as input, so the closing of the pipe also wakes
        // commandsReadable.
        m_commands.reset(g_unix_fd_add(
            STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), commandsReadable, this));
        // m_lastLine is still empty, so this prints a first line in any case, "{}" when there is
        // no player.
        report();
    }

private:
    // Signals name their sender by its unique bus name, while the table is keyed by the well-known
    // one; uniqueName links the two.
    struct Player {
        std::string uniqueName;
        PlayerState state;
    };

    static bool isPlayerName(std::string_view name)
    {
        // The added dot matters: the namespace match of the subscription also lets through the
        // bare "org.mpris.MediaPlayer2", which names no player.
        return name.starts_with(std::string(mprisPrefix) + ".");
    }

    // Given an owner, as from a signal, it is used as it is; null makes the bus look it up. If the
    // name has gone by then, no entry is made.
    void addPlayer(const std::string& name, const char* owner)
    {
        std::string uniqueName;
        if (owner) {
            uniqueName = owner;
        } else {
            GUniquePtr<GVariant> reply(
                g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                    "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", name.c_str()),
                    G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, callLimitMilliseconds, nullptr, nullptr));
            if (!reply)
                return;
            const char* text = nullptr;
            g_variant_get(reply.get(), "(&s)", &text);
            uniqueName = text;
        }
        Player& player = m_players[name];
        player.uniqueName = uniqueName;
        player.state.busName = name;
        GUniquePtr<GVariant> identity(propertiesOf(name, "org.mpris.MediaPlayer2"));
        // These two belong to the application rather than the track, so they are read once here
        // and not in refresh. A player that does not answer is still kept, without them.
        if (identity) {
            GUniquePtr<GVariant> entry(g_variant_lookup_value(identity.get(), "DesktopEntry", nullptr));
            player.state.desktopEntry = nonEmpty(stringValue(entry.get()));
            GUniquePtr<GVariant> shown(g_variant_lookup_value(identity.get(), "Identity", nullptr));
            player.state.identity = nonEmpty(stringValue(shown.get()));
        }
        refresh(player);
    }

    // The interface's properties as an a{sv}, or null when the player does not answer.
    GVariant* propertiesOf(const std::string& name, const char* interface)
    {
        GUniquePtr<GVariant> reply(g_dbus_connection_call_sync(m_bus, name.c_str(), mprisPath,
            "org.freedesktop.DBus.Properties", "GetAll", g_variant_new("(s)", interface),
            G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, callLimitMilliseconds, nullptr, nullptr));
        if (!reply)
            return nullptr;
        // The child comes with a reference of its own, which the caller must release; it stays
        // valid after the reply is freed.
        return g_variant_get_child_value(reply.get(), 0);
    }

    // Reads all properties anew instead of applying a signal's changes, since MPRIS does not
    // announce Position through PropertiesChanged. When the player does not answer, the earlier
    // state stays whole, with its old time.
    void refresh(Player& player)
    {
        GUniquePtr<GVariant> properties(propertiesOf(player.state.busName, playerInterface));
        if (!properties)
            return;
        PlayerState& state = player.state;
        GUniquePtr<GVariant> status(g_variant_lookup_value(properties.get(), "PlaybackStatus", nullptr));
        state.playbackStatus = stringValue(status.get()).value_or("Stopped");
        GUniquePtr<GVariant> position(g_variant_lookup_value(properties.get(), "Position", nullptr));
        state.position = secondsValue(position.get());
        // Taken right after the answer, so that position and time belong together; a reader can
        // work out the present position from the two.
        state.positionUpdatedAt = wallMilliseconds();
        // Cleared before the metadata is looked at, so a track that lacks a field does not show
        // the previous track's, even when there is no metadata.
        state.title = state.artist = state.album = state.trackId = state.artUrl = std::nullopt;
        state.duration = std::nullopt;
        GUniquePtr<GVariant> metadata(
            g_variant_lookup_value(properties.get(), "Metadata", G_VARIANT_TYPE("a{sv}")));
        if (!metadata)
            return;
        // Each result lives to the end of its statement, long enough for the value to be copied
        // out.
        auto entry = [&](const char* key) {
            return GUniquePtr<GVariant>(g_variant_lookup_value(metadata.get(), key, nullptr));
        };
        state.title = nonEmpty(stringValue(entry("xesam:title").get()));
        state.artist = artistValue(entry("xesam:artist").get());
        state.album = nonEmpty(stringValue(entry("xesam:album").get()));
        state.duration = secondsValue(entry("mpris:length").get());
        state.trackId = nonEmpty(stringValue(entry("mpris:trackid").get()));
        state.artUrl = nonEmpty(stringValue(entry("mpris:artUrl").get()));
    }

    Player* playerOwnedBy(const char* uniqueName)
    {
        for (auto& [name, player] : m_players) {
            if (player.uniqueName == uniqueName)
                return &player;
        }
        return nullptr;
    }

    static void nameOwnerChanged(GDBusConnection*, const char*, const char*, const char*, const char*,
        GVariant* parameters, gpointer data)
    {
        auto* helper = static_cast<Helper*>(data);
        const char* name = nullptr;
        const char* oldOwner = nullptr;
        const char* newOwner = nullptr;
        g_variant_get(parameters, "(&s&s&s)", &name, &oldOwner, &newOwner);
        if (!isPlayerName(name))
            return;
        // The entry goes in both cases, when a name is given up and when it changes hands, so a
        // new owner starts without its predecessor's state. An empty newOwner means that the name
        // has no owner now.
        helper->m_players.erase(name);
        if (*newOwner)
            helper->addPlayer(name, newOwner);
        helper->report();
    }

    // Serves both PropertiesChanged and Seeked. What the signal carries is ignored: it only tells
    // that the player should be read again.
    static void playerChanged(
        GDBusConnection*, const char* sender, const char*, const char*, const char*, GVariant*, gpointer data)
    {
        auto* helper = static_cast<Helper*>(data);
        if (!sender)
            return;
        Player* player = helper->playerOwnedBy(sender);
        if (!player)
            return;
        helper->refresh(*player);
        helper->report();
    }

    // The two vectors are filled in step, so the index from pick fits both. The pointer leads into
    // m_players and holds only until that entry is erased.
    const Player* picked() const
    {
        std::vector<PlayerState> states;
        std::vector<const Player*> players;
        for (const auto& [name, player] : m_players) {
            states.push_back(player.state);
            players.push_back(&player);
        }
        auto best = pick(states);
        return best ? players[*best] : nullptr;
    }

    // The cover has three stages: while it loads the line goes out without it, the first line
    // after loading carries id and bytes, and later lines carry the id alone.
    void report()
    {
        const Player* player = picked();
        std::optional<Artwork> artwork;
        if (player && player->state.artUrl) {
            const std::string& url = *player->state.artUrl;
            if (m_artwork && m_artwork->url == url) {
                if (m_artwork->bytes) {
                    artwork = Artwork { m_artwork->id, std::nullopt };
                    if (!m_artwork->sent)
                        artwork->bytes = m_artwork->bytes;
                }
            } else {
                // Returns without waiting for the image; artworkLoaded calls report again once it
                // is there.
                loadArtwork(url);
            }
        }
        std::string line = updateLine(player ? &player->state : nullptr, artwork);
        // The line includes the time of the last reading, so a fresh reading of the picked player
        // normally prints, while a change in another player that is not picked does not.
        if (line == m_lastLine)
            return;
        // Marked only once the line is going out; artwork with bytes is built from m_artwork
        // alone, so that is set here.
        if (artwork && artwork->bytes)
            m_artwork->sent = true;
        m_lastLine = line;
        line += '\n';
        // Output to a pipe is buffered, so each line is flushed to reach the app at once. A failed
        // write means that nobody reads any more, and the loop ends.
        if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0)
            g_main_loop_quit(m_loop);
    }

    struct LoadedArtwork {
        std::string url;
        std::string id;
        std::optional<std::string> bytes; // none while it loads, and when it could not be loaded
        bool sent { false };
    };

    // One load at a time, on GIO's worker threads; a load that finishes for an address no longer current
    // is dropped.
    void loadArtwork(const std::string& url)
    {
        // The wanted address is replaced even while another load runs, which is how artworkLoaded
        // notices the change. If A is loading and the player moves to B and then C, B is not
        // fetched: when A finishes, C is started.
        m_artwork = LoadedArtwork { url, artworkId(url), std::nullopt, false };
        if (m_loading)
            return;
        m_loading = true;
        auto task = GObjectPtr<GTask>::adopt(g_task_new(nullptr, nullptr, artworkLoaded, this));
        // The worker gets its own copy of the address, because m_artwork may change on the main
        // thread meanwhile.
        g_task_set_task_data(task.get(), g_strdup(url.c_str()), g_free);
        g_task_run_in_thread(task.get(), [](GTask* task, gpointer, gpointer data, GCancellable*) {
            auto bytes = ArtworkLoader::load(static_cast<const char*>(data));
            // A failed load is passed on as null, not as an error. The function given last frees
            // the string if nobody collects it.
            g_task_return_pointer(task, bytes ? new std::string(std::move(*bytes)) : nullptr,
                [](gpointer bytes) { delete static_cast<std::string*>(bytes); });
        });
    }

    static void artworkLoaded(GObject*, GAsyncResult* result, gpointer data)
    {
        auto* helper = static_cast<Helper*>(data);
        // Cleared first, or the loadArtwork call below would return without starting a load.
        helper->m_loading = false;
        std::string url = static_cast<const char*>(g_task_get_task_data(G_TASK(result)));
        std::unique_ptr<std::string> bytes(
            static_cast<std::string*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
        if (!helper->m_artwork)
            return;
        if (helper->m_artwork->url != url) {
            // The player moved on meanwhile: load its current cover.
            std::string current = helper->m_artwork->url;
            // Passed as a copy because loadArtwork overwrites m_artwork and still reads its
            // argument afterwards.
            helper->loadArtwork(current);
            return;
        }
        // After a failure the address stays stored without bytes, so report neither adds a cover
        // nor tries the same address again.
        if (bytes)
            helper->m_artwork->bytes = std::move(*bytes);
        helper->report();
    }

    static gboolean commandsReadable(int descriptor, GIOCondition, gpointer data)
    {
        auto* helper = static_cast<Helper*>(data);
        char buffer[4096];
        ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            return G_SOURCE_CONTINUE;
        // Zero bytes is the end of input. The source id is released, not destroyed, because
        // returning G_SOURCE_REMOVE makes GLib remove the source itself.
        if (count <= 0) {
            // The app has gone.
            (void)helper->m_commands.release();
            g_main_loop_quit(helper->m_loop);
            return G_SOURCE_REMOVE;
        }
        helper->receivedCommands(std::string_view(buffer, static_cast<std::size_t>(count)));
        return G_SOURCE_CONTINUE;
    }

    // A read may end in the middle of a line, so the unfinished part waits in m_command. "pau"
    // followed by "se\nnext\n" gives the commands pause and next.
    void receivedCommands(std::string_view chunk)
    {
        while (!chunk.empty()) {
            std::size_t end = chunk.find('\n');
            std::string_view piece = chunk.substr(0, end);
            // An overlong line is dropped as a whole: its start is cleared and the flag has the
            // rest skipped up to the line feed, so its tail is not taken for a command.
            if (m_command.size() + piece.size() > commandLimit) {
                m_command.clear();
                m_skippingCommand = true;
            } else if (!m_skippingCommand) {
                m_command.append(piece);
            }
            if (end == std::string_view::npos)
                return;
            chunk.remove_prefix(end + 1);
            // Both the text and the flag are reset at each line feed, so the next line starts
            // afresh.
            std::string line = std::exchange(m_command, {});
            if (!std::exchange(m_skippingCommand, false)) {
                if (auto command = parseCommand(line))
                    carryOut(*command);
            }
        }
    }

    // Picks by the same rule as report, at the moment of the command. The call does not wait for
    // an answer, and a failure goes unreported.
    void carryOut(const Command& command)
    {
        const Player* player = picked();
        if (!player)
            return;
        const char* method = nullptr;
        GVariant* arguments = nullptr;
        switch (command.kind) {
        case CommandKind::Toggle:
            method = "PlayPause";
            break;
        case CommandKind::Play:
            method = "Play";
            break;
        case CommandKind::Pause:
            method = "Pause";
            break;
        case CommandKind::Next:
            method = "Next";
            break;
        case CommandKind::Previous:
            method = "Previous";
            break;
        case CommandKind::Seek: {
            // Times are whole microseconds on the bus: 12.5 becomes 12500000, and -3 becomes 0.
            auto microseconds = static_cast<gint64>(std::max(0.0, command.seconds) * 1e6);
            const auto& trackId = player->state.trackId;
            // The id may have arrived as a plain string, and g_variant_new accepts only a valid
            // object path for "o".
            if (trackId && g_variant_is_object_path(trackId->c_str())) {
                method = "SetPosition";
                arguments = g_variant_new("(ox)", trackId->c_str(), microseconds);
            } else {
                // Without a track id the position is reached by an offset from where the player is.
                method = "Seek";
                auto from = static_cast<gint64>(player->state.position.value_or(0) * 1e6);
                arguments = g_variant_new("(x)", microseconds - from);
            }
            break;
        }
        }
        g_dbus_connection_call(m_bus, player->state.busName.c_str(), mprisPath, playerInterface, method,
            arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, callLimitMilliseconds, nullptr, nullptr, nullptr);
    }

    GDBusConnection* m_bus;
    GMainLoop* m_loop;
    std::vector<guint> m_subscriptions;
    // By well-known name, so that the first player of the pick is the same from one report to the next.
    std::map<std::string, Player> m_players;
    // The cover last asked for, whether loading, loaded or failed.
    std::optional<LoadedArtwork> m_artwork;
    bool m_loading { false };
    // Kept without the line feed, to compare with what updateLine returns.
    std::string m_lastLine;
    GSourceId m_commands;
    std::string m_command;
    bool m_skippingCommand { false };
};

// The message goes into the JSON unescaped, so it must hold no quotes, backslashes or control
// characters.
void printError(const char* message)
{
    std::string line = std::string("{\"error\":\"") + message + "\"}\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

} // namespace

int main()
{
    // A write to an app that has gone ends the helper through the failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    GUniqueOutPtr<GError> error;
    auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus) {
        printError("The session bus can't be reached.");
        return 1;
    }
    // A bus that closes ends the helper; the app launches it again.
    g_dbus_connection_set_exit_on_close(bus.get(), TRUE);
    GUniquePtr<GMainLoop> loop(g_main_loop_new(nullptr, FALSE));
    // Declared after bus and loop and therefore destroyed before them, as its destructor still
    // needs the connection.
    Helper helper(bus.get(), loop.get());
    helper.start();
    g_main_loop_run(loop.get());
    return 0;
}
