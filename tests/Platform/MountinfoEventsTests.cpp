// The mount table's events, from real mounts in a mount namespace of the test's own (skipped where the
// test may not make one).
#include "Platform/Linux/MountinfoEvents.h"

#include "System/PrivateBus.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

namespace zembrio {
namespace {

TEST(MountinfoEventsTest, MountingAndUnmountingCallTheHandler)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "needs a mount namespace of its own";
    testing::TemporaryFolder folder;
    MountinfoEvents events;
    int changes = 0;
    auto connection = events.changed.connect([&] { ++changes; });

    ASSERT_EQ(::mount("zembrio-test", folder.path().c_str(), "tmpfs", 0, "size=64k"), 0);
    testing::runUntil([&] { return changes >= 1; });
    ASSERT_EQ(::umount(folder.path().c_str()), 0);
    int afterMount = changes;
    testing::runUntil([&] { return changes > afterMount; });

    // Without a listener the table is closed, and a mount wakes nothing.
    connection.reset();
    int before = changes;
    ASSERT_EQ(::mount("zembrio-test", folder.path().c_str(), "tmpfs", 0, "size=64k"), 0);
    while (g_main_context_iteration(nullptr, FALSE)) { }
    ::umount(folder.path().c_str());
    EXPECT_EQ(changes, before);
}

} // namespace
} // namespace zembrio
