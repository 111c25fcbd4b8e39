// The status item on a private session bus with a StatusNotifierWatcher of the test's own: registration with
// a watcher there from the start or started later, the clicks that arrive over the bus, the item's
// properties, the menu as a dbusmenu client reads it, and choosing an entry of it.
#include "Platform/Linux/SNIStatusItem.h"

#include "Platform/Linux/GLibMainQueue.h"
#include "StatusWatcherInterface.h"
#include "Support/GLibPtr.h"
#include "Support/Log.h"
#include "System/PrivateBus.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembrio::testing {
namespace {

// Opens a connection of its own instead of the process's shared one, so the caller has its own
// name on the bus, as a separate program would. For a bus reached by address, the message bus flag
// is what makes GDBus say hello and get that name. The result is null on failure, which the
// callers check.
GObjectPtr<GDBusConnection> connect(const std::string& address)
{
    return GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(address.c_str(),
        static_cast<GDBusConnectionFlags>(
            G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
}

// The status area's side: keeps what each item registered.
class FakeWatcher {
public:
    // The object is registered before the name is requested, so an item that sees the name appear
    // can call it straight away. If a step fails, ready() stays false.
    explicit FakeWatcher(const std::string& address)
        : m_connection(connect(address))
    {
        if (!m_connection)
            return;
        m_node.reset(g_dbus_node_info_new_for_xml(statusWatcherXML, nullptr));
        // The interface is served through method calls alone, without property handlers. Here
        // answer is still the static method; the number declared further down hides it from there
        // on.
        static const GDBusInterfaceVTable table { answer, nullptr, nullptr, {} };
        // The object's address goes along as the callback's data, which is why a watcher cannot be
        // copied.
        m_object = g_dbus_connection_register_object(m_connection.get(), "/StatusNotifierWatcher",
            m_node->interfaces[0], &table, this, nullptr, nullptr);
        // Flag 4 asks the bus not to queue the request, so a name that is already taken gives a
        // different answer at once instead of a place in line.
        GUniquePtr<GVariant> reply(
            g_dbus_connection_call_sync(m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", SNIStatusItem::watcherName, 4u),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
        guint32 answer = 0;
        if (reply)
            g_variant_get(reply.get(), "(u)", &answer);
        // 1 means that this connection now owns the name. Without a reply the number stays 0 and
        // the watcher is not ready.
        m_ready = answer == 1;
    }
    ~FakeWatcher()
    {
        // GDBus gives out ids above 0, so 0 means that nothing was registered.
        if (m_object)
            g_dbus_connection_unregister_object(m_connection.get(), m_object);
        // The replies already given go out before the watcher leaves the bus.
        if (m_connection) {
            g_dbus_connection_flush_sync(m_connection.get(), nullptr, nullptr);
            // Closing the connection gives up the name, and that is how an item learns that the
            // status area has gone.
            g_dbus_connection_close_sync(m_connection.get(), nullptr, nullptr);
        }
    }
    FakeWatcher(const FakeWatcher&) = delete;
    FakeWatcher& operator=(const FakeWatcher&) = delete;

    bool ready() const { return m_ready; }
    // What each RegisterStatusNotifierItem named, in order.
    const std::vector<std::string>& registered() const { return m_registered; }

private:
    // Called from the main loop, so registered() grows only while a test turns the loop. Other
    // methods of the interface are answered too but leave no record.
    static void answer(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* watcher = static_cast<FakeWatcher*>(data);
        const char* service = nullptr;
        // The & borrows the text from the message; putting it into the vector makes the copy that
        // outlasts the call.
        g_variant_get(parameters, "(&s)", &service);
        if (std::string(method) == "RegisterStatusNotifierItem")
            watcher->m_registered.push_back(service);
        // A null value sends an empty reply, which the caller needs to see its call succeed.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GObjectPtr<GDBusConnection> m_connection;
    GUniquePtr<GDBusNodeInfo> m_node;
    guint m_object { 0 };
    bool m_ready { false };
    std::vector<std::string> m_registered;
};

// Each test gets a bus, a main queue and a client connection of its own. The client plays the
// status area that talks to the item, while the watcher is started by the test itself, as its
// absence is one of the cases.
class SNIStatusItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_bus.address().empty()) << "needs dbus-daemon";
        // The sink writes into this fixture, so TearDown has to take it out again before the
        // fixture is gone.
        setLogSink([this](const std::string& line) { logLines.push_back(line); });
        client = connect(m_bus.address());
        ASSERT_TRUE(client);
    }
    void TearDown() override { setLogSink({}); }

    // The watcher owns its name by the time this returns, but an item hears of it only once the
    // loop turns.
    std::unique_ptr<FakeWatcher> startWatcher()
    {
        auto watcher = std::make_unique<FakeWatcher>(m_bus.address());
        EXPECT_TRUE(watcher->ready());
        return watcher;
    }

    // A call from a status area to the item, answered while the main loop runs: the reply, or the error.
    struct Answer {
        GUniquePtr<GVariant> reply;
        std::string error;
    };
    // The item answers from the same main loop that the test runs on. A blocking call would stop
    // that loop and wait for a reply nobody could send, so the call is started and the loop turned
    // until the callback has run. The call takes over the arguments when they are passed fresh
    // from g_variant_new.
    Answer call(const std::string& service, const std::string& path, const char* interface,
        const char* method, GVariant* arguments)
    {
        // Lives on this stack frame while the call is under way. The callback comes even when
        // nobody replies, as the call gives up after 5000 milliseconds with an error.
        struct Pending {
            bool done { false };
            Answer answer;
        } pending;
        g_dbus_connection_call(
            client.get(), service.c_str(), path.c_str(), interface, method, arguments, nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* pending = static_cast<Pending*>(data);
                GUniqueOutPtr<GError> error;
                // On an error the reply is null and the message is kept, so a test can tell a
                // refusal from an empty reply.
                pending->answer.reply.reset(
                    g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
                if (error)
                    pending->answer.error = error->message;
                pending->done = true;
            },
            &pending);
        runUntil([&] { return pending.done; });
        // The reply has a single owner and cannot be copied, and a member of a local is not moved
        // by itself on return.
        return std::move(pending.answer);
    }

    std::unique_ptr<SNIStatusItem> makeRegisteredItem(FakeWatcher& watcher, const std::string& id = "zembrio")
    {
        // Counted before the item is made, so that registrations of earlier items do not end the
        // wait.
        auto count = watcher.registered().size();
        auto item = std::make_unique<SNIStatusItem>(queue, id);
        runUntil([&] { return watcher.registered().size() == count + 1; });
        return item;
    }

    // One entry of a GetLayout answer: its id, its properties and its children, each held.
    struct LayoutEntry {
        gint32 id { 0 };
        GUniquePtr<GVariant> properties;
        GUniquePtr<GVariant> children;

        explicit LayoutEntry(GVariant* layout)
        {
            GVariant* heldProperties = nullptr;
            GVariant* heldChildren = nullptr;
            // The @ hands out the two containers as new references, which is why they are put into
            // owning pointers. The layout must be of exactly this type: an id, a dictionary of
            // properties and an array of boxed children.
            g_variant_get(layout, "(i@a{sv}@av)", &id, &heldProperties, &heldChildren);
            properties.reset(heldProperties);
            children.reset(heldChildren);
        }
    };

    // The menu as GetLayout describes it: "label" per entry, with "[x]" for a tick, "(off)" for a disabled
    // entry, "<keys>" for a shortcut, "---" for a separator and "{…}" around a submenu's entries.
    static std::string describe(GVariant* layout)
    {
        LayoutEntry entry(layout);
        GVariant* properties = entry.properties.get();
        GVariant* children = entry.children.get();
        std::string text;
        const char* type = nullptr;
        // A lookup fails when the property is absent or of another type, and then leaves the
        // variable as it was. The texts are borrowed from entry and stay valid while it lives.
        if (g_variant_lookup(properties, "type", "&s", &type) && std::string(type) == "separator")
            return "---";
        const char* label = nullptr;
        if (g_variant_lookup(properties, "label", "&s", &label))
            text += label;
        // A tick needs both the checkmark type and state 1; a checkmark entry that is off is
        // described like a plain one.
        gint32 state = -1;
        const char* toggle = nullptr;
        if (g_variant_lookup(properties, "toggle-type", "&s", &toggle) && std::string(toggle) == "checkmark"
            && g_variant_lookup(properties, "toggle-state", "i", &state) && state == 1)
            text += " [x]";
        // An absent property means enabled, the default in dbusmenu, so an entry is marked only
        // when it is sent as false.
        gboolean enabled = TRUE;
        if (g_variant_lookup(properties, "enabled", "b", &enabled) && !enabled)
            text += " (off)";
        // A list of key combinations, each a list of key names. Ctrl+Q, for instance, is printed
        // as [['Control', 'Q']].
        if (GUniquePtr<GVariant> shortcut {
                g_variant_lookup_value(properties, "shortcut", G_VARIANT_TYPE("aas")) }) {
            GUniquePtr<char> keys(g_variant_print(shortcut.get(), FALSE));
            text += std::string(" <") + keys.get() + ">";
        }
        const char* display = nullptr;
        // An entry marked as a submenu gets its braces even when it is empty. The root gets them
        // for having children.
        bool submenu = g_variant_lookup(properties, "children-display", "&s", &display)
            && std::string(display) == "submenu";
        auto count = g_variant_n_children(children);
        if (!count && !submenu)
            return text;
        text += "{";
        for (gsize index = 0; index < count; ++index) {
            // The children come boxed in variants: the first call takes the box out of the array,
            // the second opens it, and both give references to be released.
            GUniquePtr<GVariant> boxed(g_variant_get_child_value(children, index));
            GUniquePtr<GVariant> child(g_variant_get_variant(boxed.get()));
            text += (index ? "; " : "") + describe(child.get());
        }
        return text + "}";
    }

    // The dbusmenu id of the entry with the label, among the root's entries and their submenus'.
    static std::optional<gint32> entryID(GVariant* layout, const std::string& wanted)
    {
        LayoutEntry entry(layout);
        GVariant* properties = entry.properties.get();
        GVariant* children = entry.children.get();
        const char* label = nullptr;
        // Compares the label as it is sent, so a title with an underscore has to be looked for
        // with two. The search goes depth first and ends at the first match.
        if (g_variant_lookup(properties, "label", "&s", &label) && wanted == label)
            return entry.id;
        for (gsize index = 0; index < g_variant_n_children(children); ++index) {
            GUniquePtr<GVariant> boxed(g_variant_get_child_value(children, index));
            GUniquePtr<GVariant> child(g_variant_get_variant(boxed.get()));
            if (auto found = entryID(child.get(), wanted))
                return found;
        }
        return std::nullopt;
    }

    // The whole layout of the item's menu, once its server is on the bus.
    GUniquePtr<GVariant> layout(SNIStatusItem& item)
    {
        GUniquePtr<GVariant> layout;
        // Asked again until it succeeds, because the call is refused while the menu is not yet on
        // the bus.
        runUntil([&] {
            // Entry 0 is the root, a depth of -1 takes in all levels, and an empty list of names
            // asks for all properties.
            auto answer = call(item.busName(), item.menuPath(), "com.canonical.dbusmenu", "GetLayout",
                g_variant_new_parsed("(0, -1, @as [])"));
            if (!answer.reply)
                return false;
            // The reply holds the layout's revision first and the layout itself second.
            layout.reset(g_variant_get_child_value(answer.reply.get(), 1));
            return true;
        });
        return layout;
    }

private:
    // Declared first, so the bus is up before the queue and the client are made and goes down
    // after them.
    PrivateBus m_bus;

protected:
    GLibMainQueue queue;
    GObjectPtr<GDBusConnection> client;
    std::vector<std::string> logLines;
};

TEST_F(SNIStatusItemTest, RegistersWithTheWatcherWheneverOneAppears)
{
    // No watcher yet: said once, and the item waits.
    auto item = std::make_unique<SNIStatusItem>(queue, "zembrio");
    runUntil([&] { return logLines.size() == 1; });
    EXPECT_EQ(logLines[0],
        "[Zembrio] No status area is running (no org.kde.StatusNotifierWatcher on the session bus); the "
        "status "
        "item shows once one starts.");
    // The name is settled without a watcher: the process id, then the number of the item's slot.
    EXPECT_EQ(item->busName(), "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1");
    EXPECT_EQ(item->objectPath(), "/StatusNotifierItem");

    auto watcher = startWatcher();
    runUntil([&] { return watcher->registered().size() == 1; });
    EXPECT_EQ(watcher->registered()[0], item->busName());

    // The status area restarts: the item registers again, and says nothing more.
    watcher.reset();
    // The new watcher starts with an empty list, so one registration in it can only have been made
    // after the restart.
    watcher = startWatcher();
    runUntil([&] { return watcher->registered().size() == 1; });
    EXPECT_EQ(watcher->registered()[0], item->busName());

    // A second item has a name and paths of its own, and registers its path on the shared connection.
    auto second = makeRegisteredItem(*watcher, "zembrio-widget");
    // The first item is registered by its bus name and under the plain paths; from the second on,
    // the slot number is part of the paths.
    EXPECT_EQ(second->busName(), "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-2");
    EXPECT_EQ(second->objectPath(), "/StatusNotifierItem/2");
    EXPECT_EQ(second->menuPath(), "/MenuBar/2");
    EXPECT_EQ(watcher->registered()[1], "/StatusNotifierItem/2");
    // Reading the property back proves that the second path answers for the second item, although
    // both items live in one process.
    auto id = call(second->busName(), second->objectPath(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Id"));
    ASSERT_TRUE(id.reply) << id.error;
    GUniquePtr<char> text(g_variant_print(id.reply.get(), FALSE));
    EXPECT_STREQ(text.get(), "(<'zembrio-widget'>,)");

    // Made and gone before the bus answered: nothing is left to call back.
    auto brief = std::make_unique<SNIStatusItem>(queue, "brief");
    // The loop does not turn between making and destroying the item, so whatever it asked of the
    // bus is still unanswered when it goes.
    brief.reset();
    second.reset();
    item.reset();
    auto last = makeRegisteredItem(*watcher);
    EXPECT_EQ(last->objectPath(), "/StatusNotifierItem") << "the first slot is free again";
    // The one line is the notice from the start; neither the restart nor the items made and
    // destroyed since have added another.
    EXPECT_EQ(logLines.size(), 1u) << logLines.back();
}

TEST_F(SNIStatusItemTest, ClicksOverTheBusEmitTheirSignals)
{
    auto watcher = startWatcher();
    auto item = makeRegisteredItem(*watcher);
    std::vector<std::string> events;
    // Builds a listener that writes its name and the point into events, so one list shows which
    // signal came and with what.
    auto record = [&](const char* name) {
        return [&events, name](ScreenPoint point) {
            // The coordinates are turned back into whole numbers, so the limits of a 32-bit
            // integer can be compared as they were sent.
            events.push_back(
                name + std::string(" ") + std::to_string(int(point.x)) + "," + std::to_string(int(point.y)));
        };
    };
    auto activated = item->activated.connect(record("activated"));
    auto secondary = item->secondaryActivated.connect(record("secondary"));
    auto context = item->contextMenuRequested.connect(record("context"));

    // An event of null means that no signal may come, whether the call is accepted or refused.
    struct Case {
        const char* method;
        const char* arguments;
        const char* event;
    };
    // The first three rows go to the limits of the integer range. Scroll is answered but reports
    // nothing here. The rest are refused: texts or 64-bit numbers in place of 32-bit ones, an
    // argument too few, and a method that does not exist.
    const Case cases[] {
        { "Activate", "(10, 20)", "activated 10,20" },
        { "SecondaryActivate", "(-3, 2147483647)", "secondary -3,2147483647" },
        { "ContextMenu", "(0, -2147483648)", "context 0,-2147483648" },
        { "Scroll", "(120, 'vertical')", nullptr },
        { "Activate", "('10', '20')", nullptr },
        { "Activate", "(int64 10, int64 20)", nullptr },
        { "Activate", "(10,)", nullptr },
        { "Explode", "(10, 20)", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + c.arguments);
        events.clear();
        // The arguments' types come from their text: a bare 10 is a 32-bit integer, so the 64-bit
        // case has to name its type.
        auto answer = call(item->busName(), item->objectPath(), "org.kde.StatusNotifierItem", c.method,
            g_variant_new_parsed(c.arguments));
        // Scroll is the one row without an event that still gets a reply.
        bool accepted = c.event || std::string(c.method) == "Scroll";
        EXPECT_EQ(bool(answer.reply), accepted) << answer.error;
        // The reply and the signal need not come in the same turn of the loop.
        if (c.event)
            runUntil([&] { return !events.empty(); });
        // A turn more, for anything that should not have come.
        while (g_main_context_iteration(nullptr, FALSE)) { }
        EXPECT_EQ(events, c.event ? std::vector<std::string> { c.event } : std::vector<std::string> {});
    }

    // A listener may destroy the item.
    auto destroying = item->activated.connect([&](ScreenPoint) { item.reset(); });
    // The answer is not checked, as the item is destroyed while it handles this very call.
    call(item->busName(), item->objectPath(), "org.kde.StatusNotifierItem", "Activate",
        g_variant_new("(ii)", 1, 2));
    runUntil([&] { return !item; });
}

TEST_F(SNIStatusItemTest, PropertiesReadOverTheBusFollowTheSetters)
{
    auto watcher = startWatcher();
    auto item = makeRegisteredItem(*watcher);
    item->setTitle("Zembrio");
    item->setIconName("utilities-system-monitor");
    item->setIconThemePath("/opt/zembrio/resources/icons");
    item->setTooltip("Widgets on the desktop");

    auto all = call(item->busName(), item->objectPath(), "org.freedesktop.DBus.Properties", "GetAll",
        g_variant_new("(s)", "org.kde.StatusNotifierItem"));
    ASSERT_TRUE(all.reply) << all.error;
    // GetAll wraps its dictionary in a tuple of one.
    GUniquePtr<GVariant> properties(g_variant_get_child_value(all.reply.get(), 0));
    // Reads from the dictionary fetched above and not from the bus, so setters called later do not
    // show in it.
    auto property = [&](const char* name) {
        GUniquePtr<GVariant> value(g_variant_lookup_value(properties.get(), name, nullptr));
        // The word comes without quotes, so it cannot be mistaken for a text property, which is
        // printed inside them.
        if (!value)
            return std::string("missing");
        // Printed with its type where the text alone would leave it open, as in objectpath
        // '/MenuBar'.
        GUniquePtr<char> text(g_variant_print(value.get(), TRUE));
        return std::string(text.get());
    };
    EXPECT_EQ(property("Category"), "'ApplicationStatus'");
    EXPECT_EQ(property("Id"), "'zembrio'");
    EXPECT_EQ(property("Title"), "'Zembrio'");
    EXPECT_EQ(property("Status"), "'Active'");
    EXPECT_EQ(property("IconName"), "'utilities-system-monitor'");
    EXPECT_EQ(property("IconThemePath"), "'/opt/zembrio/resources/icons'");
    // The fields are an icon name, a list of pictures, a title and a longer text; the tooltip is
    // sent as the title and the rest stays empty.
    EXPECT_EQ(property("ToolTip"), "('', @a(iiay) [], 'Widgets on the desktop', '')");
    EXPECT_EQ(property("ItemIsMenu"), "false");
    item->setPrimaryClick(StatusItem::PrimaryClick::OpensMenu);
    // Asked anew, since the dictionary from before still holds the old value.
    all = call(item->busName(), item->objectPath(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "ItemIsMenu"));
    ASSERT_TRUE(all.reply) << all.error;
    // Two wrappers to take off: the tuple of the reply, then the variant that Get puts around a
    // value.
    GUniquePtr<GVariant> isMenu(g_variant_get_child_value(all.reply.get(), 0));
    GUniquePtr<GVariant> boxed(g_variant_get_variant(isMenu.get()));
    EXPECT_TRUE(g_variant_get_boolean(boxed.get()));
    EXPECT_EQ(property("Menu"), "objectpath '/MenuBar'");

    // Each change is announced once; setting the same value again says nothing.
    std::vector<std::string> announced;
    // No sender is named, so the signals are picked by interface and path. The vector is handed
    // over as a bare pointer, so the subscription has to end before the vector does.
    guint subscription = g_dbus_connection_signal_subscribe(
        client.get(), nullptr, "org.kde.StatusNotifierItem", nullptr, item->objectPath().c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant*,
            gpointer data) { static_cast<std::vector<std::string>*>(data)->push_back(signal); },
        &announced, nullptr);
    // The subscription is in place once a call made after it is answered.
    call(item->busName(), item->objectPath(), "org.freedesktop.DBus.Peer", "Ping", nullptr);
    // The title is already this one, so nothing may be sent. Signals from one connection arrive in
    // the order they were sent, so a needless one would show up as an additional NewTitle at the
    // front of the list.
    item->setTitle("Zembrio");
    item->setTitle("Zembrio 2");
    item->setIconName("zembrio");
    item->setTooltip("");
    runUntil([&] { return announced.size() == 3; });
    EXPECT_EQ(announced, (std::vector<std::string> { "NewTitle", "NewIcon", "NewToolTip" }));
    g_dbus_connection_signal_unsubscribe(client.get(), subscription);
}

TEST_F(SNIStatusItemTest, TheMenuIsExportedAndItsEntriesAreChosen)
{
    auto watcher = startWatcher();
    auto item = makeRegisteredItem(*watcher);
    std::vector<std::string> ran;
    // The name is copied into the action, which the menu keeps after this call has returned; the
    // list is shared by reference.
    auto runs = [&](std::string name) { return [&ran, name] { ran.push_back(name); }; };
    // One entry for each thing the layout has to carry: plain, separator, ticked with a shortcut,
    // disabled, and a submenu. The entry titled Big_ger has no action, and its shortcut uses the
    // plus sign as the key itself.
    StatusMenu menu {
        { .id = "about", .title = "About Zembrio", .action = runs("about") },
        StatusMenuItem::separator(),
        { .id = "grid",
            .title = "Show Grid",
            .tick = StatusMenuItem::Tick::On,
            .shortcut = "Ctrl+Shift+G",
            .action = runs("grid") },
        { .id = "locked",
            .title = "Locked",
            .enabled = StatusMenuItem::Enabled::No,
            .action = runs("locked") },
        { .title = "Widgets",
            .submenu = { { .id = "clock", .title = "Clock", .action = runs("clock") },
                { .id = "plus", .title = "Big_ger", .shortcut = "Ctrl++" } } },
        { .id = "quit", .title = "Quit", .shortcut = "Ctrl+Q", .action = runs("quit") },
    };
    item->setMenu(std::move(menu));
    auto current = layout(*item);
    // An underscore in a dbusmenu label marks the access key, so one that belongs to the title is
    // sent doubled: Big_ger becomes Big__ger. Ctrl is sent under the name Control.
    EXPECT_EQ(describe(current.get()),
        "{About Zembrio; ---; Show Grid [x] <[['Control', 'Shift', 'G']]>; Locked (off); "
        "Widgets{Clock; Big__ger <[['Control', '+']]>}; Quit <[['Control', 'Q']]>}");

    std::vector<std::string> chosen;
    auto choice = item->menuItemChosen.connect([&](const std::string& id) { chosen.push_back(id); });
    // Finds the id in the layout read last, so current has to be fetched again after each setMenu
    // before clicking an entry of the new menu.
    auto click = [&](const char* label) {
        auto id = entryID(current.get(), label);
        EXPECT_TRUE(id) << label;
        // The event's arguments are the entry's id, the kind of event, its data and a timestamp.
        return call(item->busName(), item->menuPath(), "com.canonical.dbusmenu", "Event",
            g_variant_new("(isvu)", id.value_or(0), "clicked", g_variant_new_int32(0), 0u));
    };
    EXPECT_TRUE(click("Clock").reply);
    runUntil([&] { return chosen.size() == 1; });
    EXPECT_EQ(ran, std::vector<std::string> { "clock" });
    EXPECT_EQ(chosen, std::vector<std::string> { "clock" });

    // A disabled entry, one without an action and a submenu's own entry run nothing; the second still
    // reports its choice.
    click("Locked");
    // A submenu's own entry has no id in the menu above, and clicking it reports no choice.
    click("Widgets");
    click("Big__ger");
    // Big__ger was clicked last, and each click waited for its answer, so the two clicks before it
    // have been handled once this choice is in.
    runUntil([&] { return chosen.size() == 2; });
    while (g_main_context_iteration(nullptr, FALSE)) { }
    EXPECT_EQ(ran, std::vector<std::string> { "clock" });
    EXPECT_EQ(chosen, (std::vector<std::string> { "clock", "plus" }));

    // An id the menu never had is refused.
    auto unknown = call(item->busName(), item->menuPath(), "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", 9999, "clicked", g_variant_new_int32(0), 0u));
    // The call ends in an error instead of an empty reply.
    EXPECT_FALSE(unknown.reply);

    // An action may replace the menu, or destroy the item.
    item->setMenu({ { .title = "Only", .action = [&] { item->setMenu({ { .title = "Replaced" } }); } } });
    // The new menu's entry has to be found in its own layout, not in the one read before.
    current = layout(*item);
    click("Only");
    // The layout is fetched from the bus on each try, so this waits until clients see the
    // replacement.
    runUntil([&] { return describe(layout(*item).get()) == "{Replaced}"; });
    item->setMenu({ { .title = "Remove", .action = [&] { item.reset(); } } });
    current = layout(*item);
    click("Remove");
    // The action resets the test's own pointer, so an empty pointer shows that it ran.
    runUntil([&] { return !item; });
}

} // namespace
} // namespace zembrio::testing
