// The GDBus system bus against a private message bus with a service of the test's own: replies as JSON,
// a service that is not running, one that never answers (the call gives up at the limit and the next call
// is answered), signals, and calls still in flight when the bus object goes.
#include "Platform/Linux/GDBusSystemBus.h"

#include "Platform/Linux/GLibMainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace zembrio {
namespace {

// A deleter for std::unique_ptr, which calls it only for a pointer that isn't null, so no check is
// needed here.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};

TEST(GDBusSystemBusTest, RepliesBecomeJson)
{
    struct Case {
        const char* variant;
        Json expected;
    };
    // The GVariant type decides the JSON form, not the contents: an empty "as" becomes an array
    // and an empty "a{sv}" an object. Nested variants are unwrapped, so <<42>> is plain 42, and
    // bytes become numbers (0x48 is 72, 0x69 is 105). JSON keys must be strings, so the key 3
    // turns into "3". An empty maybe becomes null.
    const Case cases[] = {
        { "(true, byte 7, int16 -3, uint16 3, -5, uint32 5, int64 -9, uint64 9, 2.5)",
            Json::array({ true, 7, -3, 3, -5, 5, -9, 9, 2.5 }) },
        { "('text', objectpath '/org/bluez/hci0', signature 'a{sv}')",
            Json::array({ "text", "/org/bluez/hci0", "a{sv}" }) },
        { "(<<42>>,)", Json::array({ 42 }) },
        { "([byte 0x48, 0x69],)", Json::array({ Json::array({ 72, 105 }) }) },
        { "({'Percentage': <byte 80>, 'Icon': <'input-mouse'>},)",
            Json::array({ { { "Percentage", 80 }, { "Icon", "input-mouse" } } }) },
        { "({objectpath '/a': {'org.bluez.Device1': {'Connected': <true>}}},)",
            Json::array({ { { "/a", { { "org.bluez.Device1", { { "Connected", true } } } } } } }) },
        { "({uint32 3: 'three'},)", Json::array({ { { "3", "three" } } }) },
        { "(@as [], @a{sv} {}, (1, 'x'))", Json::array({ Json::array(), Json::object(), Json::array({ 1, "x" }) }) },
        { "(just 5, @mi nothing)", Json::array({ 5, nullptr }) },
    };
    for (const auto& c : cases) {
        GError* error = nullptr;
        std::unique_ptr<GVariant, VariantUnref> value(g_variant_new_parsed(c.variant, &error));
        ASSERT_TRUE(value) << c.variant << ": " << (error ? error->message : "");
        // Turns a floating reference into a full one, so that the unref in the deleter is the one
        // that frees the value.
        g_variant_ref_sink(value.get());
        EXPECT_EQ(GDBusSystemBus::toJson(value.get()), c.expected) << c.variant;
    }
    // JSON has no form for NaN, so the conversion must give a real null. A NaN stored as a number
    // would not compare equal to it.
    std::unique_ptr<GVariant, VariantUnref> notANumber(g_variant_ref_sink(g_variant_new_double(std::nan(""))));
    EXPECT_EQ(GDBusSystemBus::toJson(notANumber.get()), Json(nullptr));
}

// GDBus checks incoming calls against this description before it calls the handler. So answer()
// can unpack two strings without testing the types, and a call to an undeclared method gets an
// error without reaching it.
const char* const testInterface = R"(
<node>
  <interface name="org.zembrio.Test">
    <method name="Describe">
      <arg type="s" direction="in"/>
      <arg type="s" direction="in"/>
      <arg type="a{sv}" direction="out"/>
    </method>
    <signal name="Changed"/>
  </interface>
</node>)";

// A service with the name "org.zembrio.TestService" on the private bus: "Describe(a, b)" answers
// {"first": a, "second": b, "count": <calls so far>}; while silent, every method call is dropped.
class TestService {
public:
    explicit TestService(const std::string& address)
    {
        // Opens a connection of its own to the given address. Both flags are needed: one to
        // authenticate as a client, the other because the peer is a message bus, which expects a
        // greeting before other messages. On failure m_ready stays false, and the fixture's SetUp
        // checks it.
        m_connection.reset(g_dbus_connection_new_for_address_sync(address.c_str(),
            static_cast<GDBusConnectionFlags>(
                G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr));
        if (!m_connection)
            return;
        m_filter = g_dbus_connection_add_filter(m_connection.get(), dropWhileSilent, this, nullptr);
        m_node = g_dbus_node_info_new_for_xml(testInterface, nullptr);
        static const GDBusInterfaceVTable table { answer, nullptr, nullptr, {} };
        m_object = g_dbus_connection_register_object(
            m_connection.get(), "/org/zembrio/Test", m_node->interfaces[0], &table, this, nullptr, nullptr);
        // The name is requested last, after the filter and the object are in place, so a caller
        // that can see the name also finds the object behind it.
        std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(m_connection.get(),
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.zembrio.TestService", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
            -1, nullptr, nullptr));
        m_ready = static_cast<bool>(reply);
    }
    // The object and the filter were registered with a raw pointer to this service, so both are
    // removed before its members go. Without a connection nothing was registered and m_node is
    // still null, hence the early return.
    ~TestService()
    {
        if (!m_connection)
            return;
        g_dbus_connection_unregister_object(m_connection.get(), m_object);
        g_dbus_connection_remove_filter(m_connection.get(), m_filter);
        g_dbus_node_info_unref(m_node);
    }

    bool ready() const { return m_ready; }
    void setSilent(bool silent) { m_silent = silent; }
    // The null destination makes this a broadcast, which reaches connections whose match rules
    // fit. The flush blocks until the signal has been written out, so it leaves before anything
    // sent afterwards.
    void emitChanged()
    {
        g_dbus_connection_emit_signal(
            m_connection.get(), nullptr, "/org/zembrio/Test", "org.zembrio.Test", "Changed", nullptr, nullptr);
        g_dbus_connection_flush_sync(m_connection.get(), nullptr, nullptr);
    }

private:
    // GDBus runs filters on its own worker thread, which is why m_silent is atomic. A filter owns
    // the message it is given: returning it passes it on, while dropping it means releasing it and
    // returning null. Only incoming method calls are dropped, so replies and signals still get
    // through. The caller gets no error either, just silence.
    static GDBusMessage* dropWhileSilent(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data)
    {
        auto* service = static_cast<TestService*>(data);
        if (!incoming || !service->m_silent || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
            return message;
        g_object_unref(message);
        return nullptr;
    }

    // Runs from the main loop, unlike the filter, so m_calls can be a plain int. "&s" borrows the
    // strings from the parameters, so they must not be freed, and g_variant_new_string copies
    // them. The g_variant_new call uses up the builder, and returning the value uses up the
    // invocation. A first call with "a" and "b" gives first "a", second "b" and count 1.
    static void answer(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
        GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* service = static_cast<TestService*>(data);
        const gchar* first = nullptr;
        const gchar* second = nullptr;
        g_variant_get(parameters, "(&s&s)", &first, &second);
        GVariantBuilder result;
        g_variant_builder_init(&result, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&result, "{sv}", "first", g_variant_new_string(first));
        g_variant_builder_add(&result, "{sv}", "second", g_variant_new_string(second));
        g_variant_builder_add(&result, "{sv}", "count", g_variant_new_int32(++service->m_calls));
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sv})", &result));
    }

    std::unique_ptr<GDBusConnection, ObjectUnref> m_connection;
    GDBusNodeInfo* m_node { nullptr };
    guint m_object { 0 };
    guint m_filter { 0 };
    std::atomic<bool> m_silent { false };
    int m_calls { 0 };
    bool m_ready { false };
};

class GDBusSystemBusBusTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body but not TearDown, which therefore has to cope with
    // a service that was never made.
    void SetUp() override
    {
        m_bus = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(m_bus);
        const char* address = g_test_dbus_get_bus_address(m_bus);
        ASSERT_TRUE(address) << "needs dbus-daemon";
        m_address = address;
        service = std::make_unique<TestService>(m_address);
        ASSERT_TRUE(service->ready());
    }
    void TearDown() override
    {
        // The service goes first, so that it unregisters while its bus is still running.
        service.reset();
        if (m_bus) {
            g_test_dbus_down(m_bus);
            g_object_unref(m_bus);
        }
    }

    std::unique_ptr<GDBusSystemBus> makeBus(std::chrono::milliseconds limit = GDBusSystemBus::defaultLimit)
    {
        return std::make_unique<GDBusSystemBus>(queue, m_address, limit);
    }

    // Runs the main loop until the condition holds; gives up (and fails) after ten seconds.
    void runUntil(const std::function<bool()>& condition)
    {
        bool expired = false;
        // The timeout also wakes the loop: g_main_context_iteration blocks until some source is
        // ready, so without it a reply that never comes would hang the test.
        guint guard = g_timeout_add_seconds(10, [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        }, &expired);
        while (!condition() && !expired)
            g_main_context_iteration(nullptr, TRUE);
        // Once it has fired, the timeout has removed itself and its id is no longer valid. If it
        // hasn't, it must go now, because it points at a local variable of this function.
        if (!expired)
            g_source_remove(guard);
        EXPECT_FALSE(expired) << "nothing happened in ten seconds";
    }

    // One call and its reply.
    SystemBus::Reply callAndWait(SystemBus& bus, SystemBus::Call call)
    {
        bool answered = false;
        SystemBus::Reply reply;
        // The reply is delivered through the main loop, so the flag is what tells runUntil to
        // stop. A separate flag is needed because an empty reply is itself a valid answer.
        bus.call(std::move(call), [&](SystemBus::Reply value) {
            answered = true;
            reply = std::move(value);
        });
        EXPECT_FALSE(answered) << "the callback never runs inside the call";
        runUntil([&] { return answered; });
        return reply;
    }

    static SystemBus::Call describe(std::string service = "org.zembrio.TestService")
    {
        return { std::move(service), "/org/zembrio/Test", "org.zembrio.Test", "Describe", { "a", "b" } };
    }

    // The buses made by makeBus() use this queue. It belongs to the fixture, so it outlives the
    // ones the test bodies hold.
    GLibMainQueue queue;
    std::unique_ptr<TestService> service;

private:
    GTestDBus* m_bus { nullptr };
    std::string m_address;
};

TEST_F(GDBusSystemBusBusTest, AnswersCallsAndGivesNothingForAServiceThatIsNotRunning)
{
    auto bus = makeBus();
    // A reply is an array of the method's output arguments, so the one dictionary is its first
    // element.
    EXPECT_EQ(callAndWait(*bus, describe()),
        Json::array({ { { "first", "a" }, { "second", "b" }, { "count", 1 } } }));
    // A name without an owner and a method the service doesn't declare look the same to the
    // caller: no reply, and no error to inspect.
    EXPECT_EQ(callAndWait(*bus, describe("org.zembrio.NobodyHere")), std::nullopt);
    auto wrong = describe();
    wrong.method = "NoSuchMethod";
    EXPECT_EQ(callAndWait(*bus, wrong), std::nullopt);
}

TEST_F(GDBusSystemBusBusTest, AServiceThatNeverAnswersHoldsACallUpToTheLimitOnly)
{
    // A short limit keeps the test quick and stays far below the ten seconds after which runUntil
    // fails.
    auto bus = makeBus(std::chrono::milliseconds(150));
    service->setSilent(true);
    EXPECT_EQ(callAndWait(*bus, describe()), std::nullopt);
    // Once the service answers again, so does the next call on the same connection.
    service->setSilent(false);
    auto reply = callAndWait(*bus, describe());
    ASSERT_TRUE(reply);
    // The count is 1 and not 2, since the filter dropped the silent call before answer() could
    // count it.
    EXPECT_EQ((*reply)[0]["count"], 1);
}

// The call is made twice to check that a failed connection still lets later calls finish with an
// empty reply instead of leaving them waiting.
TEST_F(GDBusSystemBusBusTest, NoBusAtAllGivesNothing)
{
    GDBusSystemBus bus(queue, std::string("unix:path=/nonexistent/zembrio-test-bus"));
    EXPECT_EQ(callAndWait(bus, describe()), std::nullopt);
    EXPECT_EQ(callAndWait(bus, describe()), std::nullopt);
}

TEST_F(GDBusSystemBusBusTest, SignalsReachTheHandlerWhileTheHandleLives)
{
    auto bus = makeBus();
    int changes = 0;
    // A first call makes sure the subscription's match rule is in place before the signal is sent.
    BusSubscription subscription = bus->subscribe("org.zembrio.TestService", "org.zembrio.Test", "Changed", [&] { ++changes; });
    ASSERT_TRUE(callAndWait(*bus, describe()));
    service->emitChanged();
    runUntil([&] { return changes == 1; });

    // After this the handler must stay quiet even though the bus object and its connection live
    // on.
    subscription.cancel();
    service->emitChanged();
    // The reply to a later call comes after the signal would have, on the same connection.
    ASSERT_TRUE(callAndWait(*bus, describe()));
    EXPECT_EQ(changes, 1);
}

TEST_F(GDBusSystemBusBusTest, CallsInFlightWhenTheBusGoesNeverCallBack)
{
    auto bus = makeBus();
    service->setSilent(true);
    bool called = false;
    // The callback must not run during the call or after the reset. It only sets a flag, so that a
    // late run shows up in the final check.
    bus->call(describe(), [&](SystemBus::Reply) { called = true; });
    bus.reset();
    // A second bus's answered call runs the loop long enough for the cancelled one to come back.
    service->setSilent(false);
    auto other = makeBus();
    ASSERT_TRUE(callAndWait(*other, describe()));
    // Keeps the loop going until no source is ready, so a completion left over from the cancelled
    // call is dispatched before the flag is checked.
    runUntil([] { return g_main_context_pending(nullptr) == FALSE; });
    EXPECT_FALSE(called);
}

} // namespace
} // namespace zembrio
