// The desktop's icons on Xfce against a fake xfconfd of the test's own on a private message bus: hiding
// keeps the style shown before and showing restores it, the style is read late and followed as it changes,
// odd values read as shown, and a settings service that is absent or answers errors fails the change.
#include "Platform/Linux/XfconfDesktopIcons.h"

#include "Platform/Linux/GDBusSystemBus.h"
#include "Platform/Linux/GLibMainQueue.h"
#include "Support/GLibPtr.h"
#include "System/PrivateBus.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace zembrio::testing {
namespace {

// Tests the icon switch against a small D-Bus service that runs in the same process. The fake
// holds the style in a map, answers the two methods described here and sends a signal on each
// change; the switch reads and writes it over a private bus. Both sides depend on the main loop,
// so a test has to iterate it before a call is answered or a change noticed. The fixture supplies
// the bus, a temporary defaults file and a setHidden that waits for the answer.
const char* const xfconfInterface = R"(
<node>
  <interface name="org.xfce.Xfconf">
    <method name="GetProperty">
      <arg type="s" direction="in"/>
      <arg type="s" direction="in"/>
      <arg type="v" direction="out"/>
    </method>
    <method name="SetProperty">
      <arg type="s" direction="in"/>
      <arg type="s" direction="in"/>
      <arg type="v" direction="in"/>
    </method>
    <signal name="PropertyChanged">
      <arg type="s"/>
      <arg type="s"/>
      <arg type="v"/>
    </signal>
    <signal name="PropertyRemoved">
      <arg type="s"/>
      <arg type="s"/>
    </signal>
  </interface>
</node>)";

constexpr const char* styleChannel = "xfce4-desktop";
constexpr const char* styleProperty = "/desktop-icons/style";

// xfconfd as far as the icon style goes: properties by channel and name, each change announced; or, while
// failing, an error for every call.
class FakeXfconfd {
public:
    explicit FakeXfconfd(const std::string& address)
    {
        // A connection of the fake's own, apart from the one the switch uses, so calls and signals
        // really cross the bus. If it cannot be made, the constructor returns early and ready()
        // stays false.
        m_connection
            = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(address.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                    | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr));
        if (!m_connection)
            return;
        m_node.reset(g_dbus_node_info_new_for_xml(xfconfInterface, nullptr));
        static const GDBusInterfaceVTable table { answer, nullptr, nullptr, {} };
        // Registered before the name is requested, so whoever finds the name owned also finds the
        // object. GLib hands the calls to the main context that is this thread's default here.
        m_object = g_dbus_connection_register_object(
            m_connection.get(), "/org/xfce/Xfconf", m_node->interfaces[0], &table, this, nullptr, nullptr);
        GUniquePtr<GVariant> reply(
            g_dbus_connection_call_sync(m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", "org.xfce.Xfconf", 4u),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
        // Stays 0 when the call fails, which leaves the fake not ready.
        guint32 answer = 0;
        if (reply)
            g_variant_get(reply.get(), "(u)", &answer);
        m_ready = answer == 1;
    }
    ~FakeXfconfd()
    {
        // The registration holds a bare pointer to this object, so it has to go first. The id is 0
        // when nothing was registered.
        if (m_object)
            g_dbus_connection_unregister_object(m_connection.get(), m_object);
    }
    FakeXfconfd(const FakeXfconfd&) = delete;
    FakeXfconfd& operator=(const FakeXfconfd&) = delete;

    bool ready() const { return m_ready; }
    void setFailing(bool failing) { m_failing = failing; }
    int reads() const { return m_reads; }

    // The style's type and value as GVariant text ("i 2" for int32 2), or nothing when it is not set.
    std::optional<std::string> style() const
    {
        auto found = m_values.find(styleProperty);
        if (found == m_values.end())
            return std::nullopt;
        // Printed without type annotations, which is why the type string goes in front: int32 0
        // gives "i 0" and uint32 0 gives "u 0", so a change of type shows too.
        GUniquePtr<char> text(g_variant_print(found->second.get(), FALSE));
        return std::string(g_variant_get_type_string(found->second.get())) + " " + text.get();
    }

    // Someone else changes the style (GVariant text), or removes it.
    void setStyle(const char* value) { store(styleProperty, g_variant_new_parsed(value)); }
    void removeStyle()
    {
        // Erased before the signal, so a client that reads again on hearing it is told the
        // property does not exist.
        m_values.erase(styleProperty);
        emit("PropertyRemoved", g_variant_new("(ss)", styleChannel, styleProperty));
    }

private:
    void store(const std::string& property, GVariant* value)
    {
        // Takes over a floating value, as from g_variant_new_parsed, or adds a reference to one
        // the caller owns, as in answer.
        GUniquePtr<GVariant> held(g_variant_ref_sink(value));
        // Has to come before the move below, which empties held. The value is in the map by the
        // time a client's new read is answered, because that needs another turn of the loop.
        emit("PropertyChanged", g_variant_new("(ssv)", styleChannel, property.c_str(), held.get()));
        m_values[property] = std::move(held);
    }

    // Consumes the floating arguments and sends to every listener, as no destination is given. The
    // flush returns once the signal has been written out, so it does not wait for the loop.
    void emit(const char* member, GVariant* arguments)
    {
        g_dbus_connection_emit_signal(
            m_connection.get(), nullptr, "/org/xfce/Xfconf", "org.xfce.Xfconf", member, arguments, nullptr);
        g_dbus_connection_flush_sync(m_connection.get(), nullptr, nullptr);
    }

    static void answer(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* xfconfd = static_cast<FakeXfconfd*>(data);
        // Comes before the counter, so calls refused while failing do not show in reads(), and
        // nothing is stored.
        if (xfconfd->m_failing) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.xfce.Xfconf.Error.InternalError", "Something went wrong");
            return;
        }
        const char* channel = nullptr;
        const char* property = nullptr;
        if (std::string(method) == "GetProperty") {
            // Counted before the lookup, so a read of a style that is not set counts as well.
            ++xfconfd->m_reads;
            // The & formats borrow the strings from the parameters; there is nothing to free.
            g_variant_get(parameters, "(&s&s)", &channel, &property);
            auto found = xfconfd->m_values.find(property);
            if (std::string(channel) != styleChannel || found == xfconfd->m_values.end()) {
                g_dbus_method_invocation_return_dbus_error(
                    invocation, "org.xfce.Xfconf.Error.PropertyNotFound", "Property does not exist");
                return;
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", found->second.get()));
            return;
        }
        // What gets here is SetProperty, since GLib itself refuses methods and argument types that
        // the interface description lacks.
        GVariant* value = nullptr;
        g_variant_get(parameters, "(&s&sv)", &channel, &property, &value);
        xfconfd->store(property, value);
        // Releases the reference that g_variant_get returned; store took one of its own.
        GUniquePtr<GVariant> held(value);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GObjectPtr<GDBusConnection> m_connection;
    GUniquePtr<GDBusNodeInfo> m_node;
    guint m_object { 0 };
    bool m_ready { false };
    bool m_failing { false };
    int m_reads { 0 };
    std::map<std::string, GUniquePtr<GVariant>> m_values;
};

class XfconfDesktopIconsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_bus.address().empty()) << "needs dbus-daemon"; }

    // The style is GVariant text, and null leaves it unset. It is set before a test builds its
    // switch, so the switch meets it as an existing value and not as a change.
    std::unique_ptr<FakeXfconfd> startXfconfd(const char* style)
    {
        auto xfconfd = std::make_unique<FakeXfconfd>(m_bus.address());
        EXPECT_TRUE(xfconfd->ready());
        if (style)
            xfconfd->setStyle(style);
        return xfconfd;
    }

    // Each switch shares the fixture's bus and defaults, so building a second one stands for a
    // later launch of the app.
    std::unique_ptr<XfconfDesktopIcons> makeIcons()
    {
        return std::make_unique<XfconfDesktopIcons>(bus, defaults);
    }

    static Status setHidden(DesktopIconsSwitch& icons, bool hidden)
    {
        // Empty until the callback runs, which tells a missing answer from a failed one; a wait
        // that ends without an answer is turned into a failure below.
        std::optional<Status> result;
        icons.setHidden(hidden, [&](Status done) { result = std::move(done); });
        EXPECT_FALSE(result) << "xfconfd is asked asynchronously";
        runUntil([&] { return result.has_value(); });
        return result.value_or(failure("no answer"));
    }

private:
    // Declared ahead of the members below because bus takes its address while being built.
    // Destruction runs in reverse, so the private bus also outlives them.
    PrivateBus m_bus;

protected:
    GLibMainQueue queue;
    GDBusSystemBus bus { queue, m_bus.address() };
    TemporaryFolder home;
    UserDefaults defaults { home.path() / "defaults.json" };
};

TEST_F(XfconfDesktopIconsTest, HidingKeepsTheStyleAndShowingRestoresIt)
{
    auto xfconfd = startXfconfd("int32 1");
    auto icons = makeIcons();
    // No change has been asked for yet, so this one read is the switch looking up the style by
    // itself.
    runUntil([&] { return xfconfd->reads() == 1; });
    EXPECT_TRUE(icons->canHide());
    EXPECT_FALSE(icons->areHidden());

    EXPECT_TRUE(setHidden(*icons, true));
    EXPECT_EQ(xfconfd->style(), "i 0");
    EXPECT_TRUE(icons->areHidden());
    EXPECT_EQ(defaults.integerValue(XfconfDesktopIcons::shownStyleKey), 1);
    // Hiding again keeps the style from before the first time.
    EXPECT_TRUE(setHidden(*icons, true));
    // The style is 0 by now; keeping that over the 1 would leave nothing to restore.
    EXPECT_EQ(defaults.integerValue(XfconfDesktopIcons::shownStyleKey), 1);

    // A later launch reads the kept style back from the defaults.
    icons = makeIcons();
    // A new switch reports the icons as shown until its first read is answered, so the 0 has to be
    // waited for.
    runUntil([&] { return icons->areHidden(); });
    EXPECT_TRUE(setHidden(*icons, false));
    EXPECT_EQ(xfconfd->style(), "i 1");
    EXPECT_FALSE(icons->areHidden());
    // The kept style is dropped once restored, so the next hiding can keep a fresh one.
    EXPECT_FALSE(defaults.has(XfconfDesktopIcons::shownStyleKey));
}

TEST_F(XfconfDesktopIconsTest, ShowingWithoutAStyleFromBeforeShowsFileIcons)
{
    struct Case {
        const char* name;
        std::optional<Json> kept;
    };
    // Each case ends in style 2. Neither a kept 0, which would show nothing, nor a text, nor 1e12,
    // which does not fit an int32, may be restored. The first case has to stay first, because the
    // style is unset just at the start.
    const Case cases[] {
        { "no style was set", std::nullopt },
        { "no icons were kept", 0 },
        { "a text was kept", "1" },
        { "a number too large was kept", 1e12 },
    };
    auto xfconfd = startXfconfd(nullptr);
    auto icons = makeIcons();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(setHidden(*icons, true));
        EXPECT_EQ(xfconfd->style(), "i 0");
        // Written after hiding, to replace what hiding itself kept: from the second case on, that
        // is the 2 left by the case before.
        if (c.kept) {
            EXPECT_TRUE(defaults.set(XfconfDesktopIcons::shownStyleKey, *c.kept));
        }
        EXPECT_TRUE(setHidden(*icons, false));
        EXPECT_EQ(xfconfd->style(), "i 2");
        EXPECT_FALSE(icons->areHidden());
    }
}

TEST_F(XfconfDesktopIconsTest, ReadsTheStyleLateAndFollowsItsChanges)
{
    auto xfconfd = startXfconfd("int32 0");
    auto icons = makeIcons();
    int reports = 0;
    auto connection = icons->hiddenChanged.connect([&] { ++reports; });
    EXPECT_FALSE(icons->areHidden()) << "shown until the first answer";
    runUntil([&] { return reports == 1; });
    EXPECT_TRUE(icons->areHidden());

    // The style changed elsewhere (xfdesktop's settings), to values of any kind: only a whole 0 hides.
    struct Change {
        const char* value;
        bool hidden;
    };
    // Each value flips the result of the one before, starting from hidden, so the wait below
    // cannot succeed on a stale state. Whole numbers of other types count, also inside another
    // variant; a text, a boolean and a floating 0.0 do not.
    const Change changes[] {
        { "int32 2", false },
        { "uint32 0", true },
        { "'0'", false },
        { "int64 0", true },
        { "false", false },
        { "<int32 0>", true },
        { "0.0", false },
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.value);
        int readsBefore = xfconfd->reads();
        xfconfd->setStyle(change.value);
        // Also waits for a new read, as the switch asks for the style again after a change is
        // announced.
        runUntil([&] { return xfconfd->reads() > readsBefore && icons->areHidden() == change.hidden; });
    }
    // The last value left the icons shown, so they are hidden first to make the removal visible.
    xfconfd->setStyle("int32 0");
    runUntil([&] { return icons->areHidden(); });
    xfconfd->removeStyle();
    runUntil([&] { return !icons->areHidden(); });
}

TEST_F(XfconfDesktopIconsTest, AnAbsentOrFailingServiceFailsTheChangeAndReadsShown)
{
    for (bool running : { false, true }) {
        SCOPED_TRACE(running ? "failing" : "absent");
        // With no fake running, nobody owns the service's name on the private bus and the call
        // itself fails; with a failing one, the service is there but answers an error.
        auto xfconfd = running ? startXfconfd("int32 0") : nullptr;
        if (xfconfd)
            xfconfd->setFailing(true);
        auto icons = makeIcons();
        for (bool hidden : { true, false }) {
            auto result = setHidden(*icons, hidden);
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(),
                "The Xfce settings service (xfconfd) did not take the change to the desktop icons.");
            // Holds for the failing service too, although its style is 0: a style that cannot be
            // read counts as shown.
            EXPECT_FALSE(icons->areHidden());
        }
        if (xfconfd) {
            EXPECT_EQ(xfconfd->style(), "i 0");
        }
    }
    // A failed hiding must leave no kept style behind, or a later showing would restore it.
    EXPECT_FALSE(defaults.has(XfconfDesktopIcons::shownStyleKey));
}

TEST_F(XfconfDesktopIconsTest, AChangeInFlightWhenTheSwitchGoesNeverAnswers)
{
    auto xfconfd = startXfconfd("int32 1");
    auto icons = makeIcons();
    bool answered = false;
    icons->setHidden(true, [&](Status) { answered = true; });
    icons.reset();
    // One read comes from building the switch and one from the change, which looks up the style
    // before writing. Both calls still reach the fake although the switch is gone.
    runUntil([&] { return xfconfd->reads() == 2; });
    // Handles whatever is still due, so a late answer would have its chance to reach the callback.
    while (g_main_context_iteration(nullptr, FALSE)) { }
    EXPECT_FALSE(answered);
}

} // namespace
} // namespace zembrio::testing
