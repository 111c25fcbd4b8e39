// The desktop clearer: what it asks of the window manager for drag starts and ends, the failsafe on a
// virtual clock, the user default that switches it off, and which windows count as in the way.
#include "Desktop/DesktopClearer.h"
#include "Platform/Testing/VirtualMainQueue.h"
#include "Support/UserDefaults.h"
#include "TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zembrio::testing {
namespace {

// Runs a DesktopClearer over a fake window manager that records requests, a defaults file in a
// temporary folder and a virtual queue. Most tests make a clearer from the harness, play drag
// starts with clear() and drag ends with restore(), then compare the whole ordered list of
// requests, so an extra or repeated one fails too. Time moves when a test advances the queue,
// which lets the failsafe be checked to the millisecond. The clearer may still send when
// destroyed, so the harness is declared before it and outlives it. The window check is static and
// is also tested directly, without a harness.
constexpr std::int64_t ownPID = 4242;

// Records each request as "1" (enter the show-desktop mode) or "0" (leave it).
class RecordingShowingDesktop final : public ShowingDesktop {
public:
    // Hands out a copy of the list as it stands at the call, so a test can replace the windows at
    // any point before the drag starts.
    std::vector<ShownWindow> shownWindows() override { return windows; }
    void setShowing(Showing showing) override { sent.push_back(showing == Showing::Yes ? "1" : "0"); }

    std::vector<ShownWindow> windows;
    std::vector<std::string> sent;
};

// The defaults make a window that counts as in the way when the process is not ownPID: 300 by 300
// is well over the 100 by 100 limit, and the fields not set here keep their initial values.
ShownWindow window(std::optional<std::int64_t> pid, double width = 300, double height = 300)
{
    ShownWindow shown;
    shown.pid = pid;
    shown.type = ShownWindow::Type::Normal;
    shown.width = width;
    shown.height = height;
    return shown;
}

// Another process's sizeable normal window, changed.
ShownWindow changed(void (*change)(ShownWindow&))
{
    // 1001 is not ownPID, so the window counts until the change is applied. A case that expects
    // false therefore fails or passes on the changed field alone.
    ShownWindow shown = window(1001);
    change(shown);
    return shown;
}

// Starts with one window of the app's own and one of another process, so that clear() has
// something to clear unless a test replaces the list.
struct ClearerHarness {
    ClearerHarness() { platform.windows = { window(ownPID), window(1001) }; }
    std::unique_ptr<DesktopClearer> make()
    {
        // Can be called again on the same harness: a second clearer shares the queue, the defaults
        // and the record of requests with the first.
        return std::make_unique<DesktopClearer>(DesktopClearerServices { queue, defaults, platform, ownPID });
    }

    // Must stay above the defaults, because members are constructed in declaration order and the
    // defaults' path is built from this folder.
    TemporaryFolder folder;
    UserDefaults defaults { folder.path() / "defaults.json" };
    VirtualMainQueue queue;
    RecordingShowingDesktop platform;
};

using Sent = std::vector<std::string>;

TEST(DesktopClearer, TwoStartsSendOneRequestAndOnlyTheFirstEndBringsTheWindowsBack)
{
    ClearerHarness harness;
    auto clearer = harness.make();
    clearer->clear();
    clearer->clear();
    EXPECT_EQ(harness.platform.sent, Sent { "1" });
    EXPECT_TRUE(clearer->cleared());
    // Starts are not counted: one end undoes both of them, and the second restore() below finds
    // nothing cleared and sends nothing.
    clearer->restore();
    EXPECT_EQ(harness.platform.sent, (Sent { "1", "0" }));
    clearer->restore();
    EXPECT_EQ(harness.platform.sent, (Sent { "1", "0" }));
    EXPECT_FALSE(clearer->cleared());
    // The ended drag's failsafe went with it.
    harness.queue.advance(DesktopClearer::failsafeDelay * 2);
    EXPECT_EQ(harness.platform.sent, (Sent { "1", "0" }));
}

TEST(DesktopClearer, ADragWhoseEndIsNeverReportedBringsTheWindowsBackAfterTwoMinutes)
{
    ClearerHarness harness;
    auto clearer = harness.make();
    // Moves the clock off zero first, so a failsafe measured from the queue's beginning instead of
    // from the drag's start would fire 5 s early and be caught.
    harness.queue.advance(5);
    clearer->clear();
    // One millisecond short of the deadline nothing may have been sent; the remaining millisecond
    // then reaches it exactly.
    harness.queue.advance(DesktopClearer::failsafeDelay - 0.001);
    EXPECT_EQ(harness.platform.sent, Sent { "1" });
    harness.queue.advance(0.001);
    EXPECT_EQ(harness.platform.sent, (Sent { "1", "0" }));
    EXPECT_FALSE(clearer->cleared());
    // The next drag clears again, with a failsafe of its own.
    clearer->clear();
    // A full delay counted from the second start. The list doubles to four entries, which shows
    // that the first failsafe left the clearer usable.
    harness.queue.advance(DesktopClearer::failsafeDelay);
    EXPECT_EQ(harness.platform.sent, (Sent { "1", "0", "1", "0" }));
}

TEST(DesktopClearer, DestroyedDuringADragItBringsTheWindowsBackAndItsFailsafeDoesNothing)
{
    ClearerHarness harness;
    auto clearer = harness.make();
    clearer->clear();
    // Destruction itself sends the "0". The clearer is gone when the queue then passes the
    // deadline, so a callback left behind must neither touch it nor send a second "0".
    clearer.reset();
    EXPECT_EQ(harness.platform.sent, (Sent { "1", "0" }));
    harness.queue.advance(DesktopClearer::failsafeDelay);
    EXPECT_EQ(harness.platform.sent, (Sent { "1", "0" }));

    // Destroyed with the windows in place, it sends nothing.
    harness.make().reset();
    EXPECT_EQ(harness.platform.sent, (Sent { "1", "0" }));
}

TEST(DesktopClearer, TheUserDefaultSwitchesItOffOnlyWithABooleanFalseReadOnEachStart)
{
    struct Case {
        const char* stored; // JSON, or null for no value
        bool on;
    };
    const Case cases[] = {
        { nullptr, true },
        { "true", true },
        { "false", false },
        { "0", true },
        { "\"no\"", true },
        { "null", true },
        { "{}", true },
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.stored ? item.stored : "absent");
        ClearerHarness harness;
        // Made before the value is stored, so the cases pass only if the default is read when
        // asked for and not kept from construction.
        auto clearer = harness.make();
        if (item.stored) {
            ASSERT_TRUE(harness.defaults.set(DesktopClearer::enabledKey, parseJson(item.stored).value()));
        }
        EXPECT_EQ(clearer->isOn(), item.on);
        clearer->clear();
        clearer->restore();
        // When switched off, the start sends nothing, and so the end has nothing to undo and sends
        // nothing either.
        EXPECT_EQ(harness.platform.sent, item.on ? (Sent { "1", "0" }) : Sent {});
    }

    // Switched off between two drags, the second sends nothing.
    ClearerHarness harness;
    auto clearer = harness.make();
    clearer->clear();
    clearer->restore();
    ASSERT_TRUE(harness.defaults.set(DesktopClearer::enabledKey, false));
    clearer->clear();
    EXPECT_EQ(harness.platform.sent, (Sent { "1", "0" }));
}

TEST(DesktopClearer, NothingIsSentWhenNoWindowIsInTheWay)
{
    // Each of the two undersized windows has one side of 400 and one of 99, so neither a single
    // long side nor the area makes up for a side below 100.
    ShownWindow small = window(1001, 99, 400);
    ShownWindow above = window(1001);
    above.keptAbove = true;
    ShownWindow menu = window(1001);
    menu.type = ShownWindow::Type::Menu;
    const std::vector<std::vector<ShownWindow>> lists = {
        {},
        { small, window(1002, 400, 99) },
        { above, menu },
        { window(ownPID), window(ownPID, 1200, 800) },
    };
    for (const auto& windows : lists) {
        ClearerHarness harness;
        harness.platform.windows = windows;
        auto clearer = harness.make();
        clearer->clear();
        // The clearer must not count itself as cleared here, or the restore() and the destruction
        // below would send a "0" with no "1" before it.
        EXPECT_FALSE(clearer->cleared());
        clearer->restore();
        clearer.reset();
        EXPECT_TRUE(harness.platform.sent.empty()) << windows.size() << " windows";
        // No failsafe is left waiting either, since there is nothing it would have to bring back.
        EXPECT_EQ(harness.queue.scheduledCount(), 0u);
    }
}

TEST(DesktopClearer, TheFormWithoutServicesDoesNothing)
{
    // Default construction gives it no queue, defaults or window manager, so each call has to
    // return without reaching for one.
    DesktopClearer clearer;
    clearer.clear();
    EXPECT_FALSE(clearer.cleared());
    EXPECT_FALSE(clearer.isOn());
    clearer.restore();
}

TEST(DesktopClearer, AWindowIsInTheWayOnlyWhenItIsAnotherProcesssOrdinarySizeableShownOne)
{
    using Type = ShownWindow::Type;
    struct Case {
        const char* name;
        ShownWindow window;
        bool inTheWay;
    };
    // Each row differs from a window that counts in one respect, apart from the limit row of 100
    // by 100, which still counts. The not-a-number row matters because every ordered comparison
    // with NaN is false: a test that only rejects widths below 100 would let it through.
    const std::vector<Case> cases = {
        { "another's normal window", window(1001), true },
        { "one that names no process", window(std::nullopt), true },
        { "the app's own", window(ownPID), false },
        { "exactly 100 × 100", window(1001, 100, 100), true },
        { "99 wide", window(1001, 99, 300), false },
        { "99 high", window(1001, 300, 99), false },
        { "no width", changed([](ShownWindow& w) { w.width.reset(); }), false },
        { "no height", changed([](ShownWindow& w) { w.height.reset(); }), false },
        { "not a number wide", window(1001, std::nan(""), 300), false },
        { "no declared type", changed([](ShownWindow& w) { w.type = Type::Unset; }), true },
        { "a dialog", changed([](ShownWindow& w) { w.type = Type::Dialog; }), true },
        { "a desktop", changed([](ShownWindow& w) { w.type = Type::Desktop; }), false },
        { "a dock", changed([](ShownWindow& w) { w.type = Type::Dock; }), false },
        { "a toolbar", changed([](ShownWindow& w) { w.type = Type::Toolbar; }), false },
        { "a menu", changed([](ShownWindow& w) { w.type = Type::Menu; }), false },
        { "a utility panel", changed([](ShownWindow& w) { w.type = Type::Utility; }), false },
        { "a splash", changed([](ShownWindow& w) { w.type = Type::Splash; }), false },
        { "a notification", changed([](ShownWindow& w) { w.type = Type::Notification; }), false },
        { "kept above", changed([](ShownWindow& w) { w.keptAbove = true; }), false },
        { "kept below", changed([](ShownWindow& w) { w.keptBelow = true; }), false },
        { "minimised", changed([](ShownWindow& w) { w.minimised = true; }), false },
        { "on another workspace", changed([](ShownWindow& w) { w.onActiveWorkspace = false; }), false },
    };
    for (const Case& item : cases) {
        // The window stands alone here. In the second check its neighbours are the app's own
        // window and one of 10 by 10, which do not count, so the answer must still be that of the
        // item.
        EXPECT_EQ(DesktopClearer::hasWindowsToClear({ item.window }, ownPID), item.inTheWay) << item.name;
        // One window in the way among others that are not is enough.
        EXPECT_EQ(
            DesktopClearer::hasWindowsToClear({ window(ownPID), item.window, window(1001, 10, 10) }, ownPID),
            item.inTheWay)
            << item.name;
    }
    // No windows at all is a plain no, the answer on an empty desktop.
    EXPECT_FALSE(DesktopClearer::hasWindowsToClear({}, ownPID));
}

} // namespace
} // namespace zembrio::testing
