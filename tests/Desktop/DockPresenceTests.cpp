// The app's policy from its titled windows, re-evaluated once per burst of window changes.
#include "Desktop/DockPresence.h"
#include "Platform/Testing/FakeAppWindows.h"
#include "Platform/Testing/VirtualMainQueue.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

TEST(DockPresence, WhichWindowsCount)
{
    struct Case {
        bool titled, panel, visible, miniaturized, counts;
    };
    const Case cases[] = {
        { true, false, true, false, true }, // the settings window
        { true, false, false, true, true }, // minimised
        { true, false, false, false, false }, // closed
        { true, true, true, false, false }, // a floating or popover panel
        { false, false, true, false, false }, // a borderless desktop window
    };
    for (const Case& c : cases)
        EXPECT_EQ(DockPresence::isAppWindow(c.titled, c.panel, c.visible, c.miniaturized), c.counts);
}

TEST(DockPresence, ABurstOfChangesMakesOneRefreshAndTheLastWindowClosingEndsRegular)
{
    VirtualMainQueue queue;
    FakeAppWindows windows;
    DockPresence presence(queue, windows);
    std::vector<DockPresence::Policy> changes;
    auto connection
        = presence.policyChanged.connect([&](DockPresence::Policy policy) { changes.push_back(policy); });
    presence.start();
    presence.start(); // once only

    auto settings = std::make_shared<FakeAppWindow>();
    windows.list = { settings };
    for (int i = 0; i < 5; ++i)
        windows.changed.emit();
    EXPECT_EQ(queue.scheduledCount(), 1u);
    queue.advance(DockPresence::refreshDelay);
    EXPECT_EQ(presence.policy(), DockPresence::Policy::Regular);
    EXPECT_EQ(windows.activations, 1);

    windows.changed.emit(); // nothing differs: no activation again
    queue.advance(DockPresence::refreshDelay);
    EXPECT_EQ(windows.activations, 1);

    settings->visible = false;
    windows.changed.emit();
    queue.advance(DockPresence::refreshDelay);
    EXPECT_EQ(changes,
        (std::vector<DockPresence::Policy> {
            DockPresence::Policy::Regular, DockPresence::Policy::Accessory }));
    EXPECT_EQ(windows.activations, 1);
}

} // namespace
} // namespace zembrio
