// Signals and their connections: delivery in the order connected, disconnection by the token, and callbacks
// that connect, disconnect or destroy the signal while it is being emitted.
#include "Support/Signal.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace zembrio;

// Callbacks write to counters or lists in the test, which are compared after each emission. A
// Connection owns its callback's place in the signal, so the tests hold connections in named
// variables and end them by reset, scope, assignment or move. The middle tests change the
// connections from inside a running callback, including a nested emission and the destruction of
// the signal itself. The last follows what the signal reports to its owner as the number of
// connections leaves and returns to zero.
TEST(Signal, CallsEveryConnectedCallbackInTheOrderConnected)
{
    Signal<int, const std::string&> signal;
    std::vector<std::string> calls;
    auto first = signal.connect(
        [&](int n, const std::string& text) { calls.push_back("1:" + std::to_string(n) + text); });
    auto second = signal.connect(
        [&](int n, const std::string& text) { calls.push_back("2:" + std::to_string(n) + text); });

    signal.emit(7, "x");
    EXPECT_EQ(calls, (std::vector<std::string> { "1:7x", "2:7x" }));
}

TEST(Signal, AConnectionDisconnectsWhenResetDestroyedOrAssignedOver)
{
    Signal<> signal;
    int a = 0, b = 0, c = 0;
    auto first = signal.connect([&] { ++a; });
    {
        auto scoped = signal.connect([&] { ++b; });
        signal.emit();
    }
    auto third = signal.connect([&] { ++c; });
    // The first emission reached `a` and `b`; this one reaches `a` and `c`, since `scoped` has
    // gone. That gives 2, 1 and 1.
    signal.emit();
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 1);

    first.reset();
    first.reset();
    // Only the new callback is left for the next emission: `first` was reset, so `a` stays at 2,
    // `c` stays at 1, and `b` goes from 1 to 2.
    third = signal.connect([&] { ++b; }); // the old connection of `third` goes
    signal.emit();
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 1);
}

TEST(Signal, HasObserversWhileAnyConnectionIsHeld)
{
    Signal<> signal;
    EXPECT_FALSE(signal.hasObservers());
    auto first = signal.connect([] {});
    auto second = signal.connect([] {});
    EXPECT_TRUE(signal.hasObservers());
    first.reset();
    EXPECT_TRUE(signal.hasObservers());
    // Assigning an empty connection has to disconnect just as reset does, and this was the last
    // one held.
    second = {};
    EXPECT_FALSE(signal.hasObservers());
}

TEST(Signal, AMovedConnectionKeepsItsCallbackConnected)
{
    Signal<> signal;
    int calls = 0;
    auto original = signal.connect([&] { ++calls; });
    Connection moved = std::move(original);
    original.reset(); // empty now: disconnects nothing
    signal.emit();
    EXPECT_EQ(calls, 1);

    std::vector<Connection> held;
    held.push_back(std::move(moved));
    // The vector may move its elements as it grows, so connections have to survive that too. The
    // next emission adds 1 and 10 to the earlier 1, which makes 12.
    held.emplace_back(signal.connect([&] { calls += 10; }));
    signal.emit();
    EXPECT_EQ(calls, 12);
    held.clear();
    signal.emit();
    EXPECT_EQ(calls, 12);
}

TEST(Signal, ACallbackRemovedDuringEmissionIsNotCalledAndOneAddedIsCalledNextTime)
{
    Signal<> signal;
    std::vector<std::string> calls;
    // Both connections exist before the callback that captures them, so it can reset one that is
    // connected after it and fill the other in mid-emission.
    Connection second;
    Connection added;
    auto first = signal.connect([&] {
        calls.push_back("first");
        second.reset();
        added = signal.connect([&] { calls.push_back("added"); });
    });
    second = signal.connect([&] { calls.push_back("second"); });

    signal.emit();
    EXPECT_EQ(calls, (std::vector<std::string> { "first" }));

    calls.clear();
    // If `first` stayed connected, the next emission would run it again, and it would replace
    // `added` before that callback had its turn.
    first.reset();
    signal.emit();
    EXPECT_EQ(calls, (std::vector<std::string> { "added" }));
}

TEST(Signal, ACallbackMayDisconnectItselfAndEmitAgain)
{
    Signal<int> signal;
    std::vector<int> calls;
    Connection self;
    // The emission of 0 nests those of 1 and 2. At depth 2 the callback disconnects itself while
    // three calls of it are still on the stack, so its captures must stay valid until they have
    // returned.
    self = signal.connect([&](int depth) {
        calls.push_back(depth);
        if (depth < 2)
            signal.emit(depth + 1);
        else
            self.reset();
    });
    signal.emit(0);
    EXPECT_EQ(calls, (std::vector<int> { 0, 1, 2 }));
    signal.emit(5);
    EXPECT_EQ(calls.size(), 3u);
}

TEST(Signal, ConnectionsMayOutliveTheSignalEvenWhenItDiesDuringEmission)
{
    Connection outliving;
    {
        Signal<> signal;
        outliving = signal.connect([] {});
    }
    outliving.reset();

    // Held by pointer so that a callback can destroy the signal whose emit is still running.
    auto owner = std::make_unique<Signal<>>();
    std::vector<std::string> calls;
    auto killer = owner->connect([&] {
        calls.push_back("killer");
        owner.reset();
    });
    auto after = owner->connect([&] { calls.push_back("after"); });
    owner->emit();
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(calls, (std::vector<std::string> { "killer" }))
        << "a destroyed signal calls none of its other callbacks, which may belong to its owner";
    // Both connections now refer to a destroyed signal, and resetting them must not touch it.
    killer.reset();
    after.reset();
}

TEST(Signal, TellsItsOwnerWhenTheFirstCallbackConnectsAndTheLastDisconnects)
{
    // Declared before the signal, whose callback writes here, so that it outlives the signal.
    std::vector<SignalObservers> told;
    auto signal = std::make_unique<Signal<>>([&](SignalObservers observers) { told.push_back(observers); });

    auto first = signal->connect([] {});
    EXPECT_EQ(told, (std::vector { SignalObservers::Connected }));
    auto second = signal->connect([] {});
    // The repeated reset must not be counted as a second disconnection, which would report the
    // last listener gone while `second` is still held.
    first.reset();
    first.reset();
    EXPECT_EQ(told, (std::vector { SignalObservers::Connected })) << "one listener is still there";

    second = {};
    EXPECT_EQ(told, (std::vector { SignalObservers::Connected, SignalObservers::Disconnected }));

    auto again = signal->connect([] {});
    EXPECT_EQ(told.size(), 3u);
    EXPECT_EQ(told.back(), SignalObservers::Connected) << "a new first listener starts the watch again";

    // The signal goes while `again` is still connected. Neither its destruction nor the later
    // reset adds a Disconnected, so the list keeps its three entries.
    signal.reset();
    again.reset();
    EXPECT_EQ(told.size(), 3u) << "a destroyed signal's owner is gone: it is not told";
}
