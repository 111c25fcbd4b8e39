// The data sources' platform on Linux: its session bus is the login session's (here a private one with a
// service of the test's own), apart from the system bus, and each work queue it makes has a thread of its
// own, so that a reader that blocks holds up no other.
#include "Platform/Linux/GLibSourcePlatform.h"
#include "Platform/Testing/FakeConsent.h"
#include "Platform/Testing/FakeSystemIcons.h"

#include "Platform/Linux/GLibMainQueue.h"
#include "System/PrivateBus.h"

#include <gtest/gtest.h>

#include <future>

namespace zembrio {
namespace {

const char* const describeInterface = R"(
<node>
  <interface name="org.zembrio.Test">
    <method name="Describe">
      <arg type="a{sv}" direction="out"/>
    </method>
  </interface>
</node>)";

using testing::callAndWait;

TEST(GLibSourcePlatformTest, TheSessionBusIsTheLoginSessionsAndNotTheSystemBus)
{
    // The private bus is the session bus of this process from here on.
    testing::PrivateBus session;
    ASSERT_FALSE(session.address().empty()) << "needs dbus-daemon";
    testing::TestService service(session.address(), "org.zembrio.SessionService", "/org/zembrio/Test",
        describeInterface, { { "Describe", "({'bus': <'session'>},)" } });
    ASSERT_TRUE(service.ready());
    GLibMainQueue queue;
    FakeSystemIcons platformIcons;
    FakeConsent consent;
    GLibSourcePlatform platform { queue, platformIcons, consent };
    SourcePlatform borrowed = platform.platform();

    const SystemBus::Call describe { "org.zembrio.SessionService", "/org/zembrio/Test", "org.zembrio.Test",
        "Describe", {} };
    EXPECT_EQ(callAndWait(borrowed.sessionBus, describe), Json::array({ { { "bus", "session" } } }));
    EXPECT_EQ(callAndWait(borrowed.systemBus, describe), std::nullopt);
}

TEST(GLibSourcePlatformTest, EachWorkQueueRunsOnAThreadOfItsOwn)
{
    GLibMainQueue queue;
    FakeSystemIcons platformIcons;
    FakeConsent consent;
    GLibSourcePlatform platform { queue, platformIcons, consent };
    auto blocked = platform.platform().work.makeSerial("zembrio-test-a");
    auto other = platform.platform().work.makeSerial("zembrio-test-b");

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    blocked->async([released] { released.wait(); });
    std::promise<void> ran;
    other->async([&ran] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "a job of one queue waited for a blocked job of another";
    release.set_value();
}

} // namespace
} // namespace zembrio
