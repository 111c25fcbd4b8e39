// The GDBus system bus against a private message bus with a service of the test's own: replies as JSON,
// a service that is not running, one that never answers (the call gives up at the limit and the next call
// is answered), signals, and calls still in flight when the bus object goes.
#include "Platform/Linux/GDBusSystemBus.h"

#include "Platform/Linux/GLibMainQueue.h"
#include "Support/GLibPtr.h"
#include "System/PrivateBus.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zembrio {
namespace {

using testing::callAndWait;

TEST(GDBusSystemBusTest, RepliesBecomeJson)
{
    struct Case {
        const char* variant;
        Json expected;
    };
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
        { "(@as [], @a{sv} {}, (1, 'x'))",
            Json::array({ Json::array(), Json::object(), Json::array({ 1, "x" }) }) },
        { "(just 5, @mi nothing)", Json::array({ 5, nullptr }) },
    };
    for (const auto& c : cases) {
        GError* error = nullptr;
        GUniquePtr<GVariant> value(g_variant_new_parsed(c.variant, &error));
        ASSERT_TRUE(value) << c.variant << ": " << (error ? error->message : "");
        g_variant_ref_sink(value.get());
        EXPECT_EQ(GDBusSystemBus::toJson(value.get()), c.expected) << c.variant;
    }
    GUniquePtr<GVariant> notANumber(g_variant_ref_sink(g_variant_new_double(std::nan(""))));
    EXPECT_EQ(GDBusSystemBus::toJson(notANumber.get()), Json(nullptr));
}

const char* const testInterface = R"(
<node>
  <interface name="org.zembrio.Test">
    <method name="Describe">
      <arg type="s" direction="in"/>
      <arg type="s" direction="in"/>
      <arg type="a{sv}" direction="out"/>
    </method>
    <method name="Keep">
      <arg type="s" direction="in"/>
      <arg type="v" direction="in"/>
    </method>
    <signal name="Changed"/>
  </interface>
</node>)";

class GDBusSystemBusBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_bus.address().empty()) << "needs dbus-daemon";
        service = std::make_unique<testing::TestService>(m_bus.address(), "org.zembrio.TestService",
            "/org/zembrio/Test", testInterface,
            std::map<std::string, std::string> {
                { "Describe", "({'first': <'a'>, 'second': <'b'>},)" }, { "Keep", "()" } });
        ASSERT_TRUE(service->ready());
    }

    std::unique_ptr<GDBusSystemBus> makeBus(std::chrono::milliseconds limit = GDBusSystemBus::defaultLimit)
    {
        return std::make_unique<GDBusSystemBus>(queue, m_bus.address(), limit);
    }

    static SystemBus::Call describe(std::string service = "org.zembrio.TestService")
    {
        return { std::move(service), "/org/zembrio/Test", "org.zembrio.Test", "Describe", { "a", "b" } };
    }

    void emitChanged() { service->emit("/org/zembrio/Test", "org.zembrio.Test", "Changed"); }

    GLibMainQueue queue;

private:
    testing::PrivateBus m_bus;

protected:
    std::unique_ptr<testing::TestService> service;
};

TEST_F(GDBusSystemBusBusTest, AnswersCallsAndGivesNothingForAServiceThatIsNotRunning)
{
    auto bus = makeBus();
    EXPECT_EQ(callAndWait(*bus, describe()), Json::array({ { { "first", "a" }, { "second", "b" } } }));
    EXPECT_EQ(service->lastArguments(), "('a', 'b')");
    EXPECT_EQ(callAndWait(*bus, describe("org.zembrio.NobodyHere")), std::nullopt);
    auto wrong = describe();
    wrong.method = "NoSuchMethod";
    EXPECT_EQ(callAndWait(*bus, wrong), std::nullopt);
}

TEST_F(GDBusSystemBusBusTest, PassesIntegersInsideVariants)
{
    auto bus = makeBus();
    SystemBus::Call keep { "org.zembrio.TestService", "/org/zembrio/Test", "org.zembrio.Test", "Keep",
        { "style", BusVariantInt32 { -7 } } };
    EXPECT_EQ(callAndWait(*bus, keep), Json::array());
    // GVariant text leaves out the type of an int32, the default for whole numbers.
    EXPECT_EQ(service->lastArguments(), "('style', <-7>)");
}

TEST_F(GDBusSystemBusBusTest, AServiceThatNeverAnswersHoldsACallUpToTheLimitOnly)
{
    auto bus = makeBus(std::chrono::milliseconds(150));
    service->setSilent(true);
    EXPECT_EQ(callAndWait(*bus, describe()), std::nullopt);
    // Once the service answers again, so does the next call on the same connection.
    service->setSilent(false);
    EXPECT_TRUE(callAndWait(*bus, describe()));
    EXPECT_EQ(service->calls(), 1) << "the dropped call never reached the service";
}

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
    BusSubscription subscription
        = bus->subscribe("org.zembrio.TestService", "org.zembrio.Test", "Changed", [&] { ++changes; });
    ASSERT_TRUE(callAndWait(*bus, describe()));
    emitChanged();
    testing::runUntil([&] { return changes == 1; });

    subscription.cancel();
    emitChanged();
    // The reply to a later call comes after the signal would have, on the same connection.
    ASSERT_TRUE(callAndWait(*bus, describe()));
    EXPECT_EQ(changes, 1);
}

TEST_F(GDBusSystemBusBusTest, CallsInFlightWhenTheBusGoesNeverCallBack)
{
    auto bus = makeBus();
    service->setSilent(true);
    bool called = false;
    bus->call(describe(), [&](SystemBus::Reply) { called = true; });
    bus.reset();
    // A second bus's answered call runs the loop long enough for the cancelled one to come back.
    service->setSilent(false);
    auto other = makeBus();
    ASSERT_TRUE(callAndWait(*other, describe()));
    testing::runUntil([] { return g_main_context_pending(nullptr) == FALSE; });
    EXPECT_FALSE(called);
}

} // namespace
} // namespace zembrio
