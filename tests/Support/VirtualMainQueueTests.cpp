// The virtual main queue: due-time order, calls scheduled while advancing, cancellation, posted callbacks.
#include "Platform/Testing/VirtualMainQueue.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace zembrio;

// Time in these tests moves only when a test calls advance, so due times can be checked exactly
// and without waiting. Scheduled calls run in order of due time, and the ScheduledCall handle owns
// the call: cancelling, destroying or assigning over it drops the call. Posted callbacks have no
// handle and run in the order posted, by runPending or as part of advance. A wall clock moves
// along with the steady time but can be set separately.
TEST(VirtualMainQueue, RunsDueCallsInTimeOrderAtTheirTime)
{
    VirtualMainQueue queue;
    std::vector<std::pair<std::string, double>> calls;
    // `name` is captured by copy because the parameter is gone once record returns. The queue is
    // captured by reference, so the time noted is the one at which the call runs.
    auto record = [&](std::string name) { return [&, name] { calls.emplace_back(name, queue.now()); }; };

    auto c = queue.schedule(3, record("c"));
    auto a = queue.schedule(1, record("a"));
    auto b1 = queue.schedule(2, record("b1"));
    auto b2 = queue.schedule(2, record("b2"));
    // A negative delay is due at once. It is noted at time 0, so the clock does not step back for
    // it.
    auto past = queue.schedule(-5, record("past"));

    queue.advance(2.5);
    EXPECT_EQ(calls,
        (std::vector<std::pair<std::string, double>> {
            { "past", 0 }, { "a", 1 }, { "b1", 2 }, { "b2", 2 } }));
    EXPECT_EQ(queue.now(), 2.5);
    EXPECT_TRUE(c.pending());
    EXPECT_FALSE(a.pending());

    queue.advance(0.5);
    EXPECT_EQ(calls.back(), (std::pair<std::string, double> { "c", 3 }));
    EXPECT_EQ(queue.scheduledCount(), 0u);
}

TEST(VirtualMainQueue, CallsScheduledWhileAdvancingRunWhenDueInTheSpan)
{
    VirtualMainQueue queue;
    std::vector<std::string> calls;
    ScheduledCall inner, far, repeating;
    int repeats = 0;
    // A named std::function, because the lambda has to refer to itself to schedule its next run.
    std::function<void()> repeat = [&] {
        ++repeats;
        repeating = queue.schedule(0.2, repeat); // the same handle, from inside its own call
    };
    repeating = queue.schedule(0.2, repeat);
    auto outer = queue.schedule(1, [&] {
        calls.push_back("outer");
        inner = queue.schedule(0.5, [&] { calls.push_back("inner"); });
        far = queue.schedule(5, [&] { calls.push_back("far"); });
    });

    // The new calls count from the moment they were made: "inner" is due at 1 + 0.5 = 1.5 and
    // runs, "far" at 1 + 5 = 6 and stays pending. The repeating call runs at 0.2, 0.4 and so on up
    // to 2.0, ten times, so a call due at the very end of the span is included.
    queue.advance(2);
    EXPECT_EQ(calls, (std::vector<std::string> { "outer", "inner" }));
    EXPECT_TRUE(far.pending());
    EXPECT_EQ(repeats, 10);

    // Steps of 0.1 meet a delay of 0.3 exactly.
    repeating.cancel();
    // The clock stands at 2, so the call is due at 2.3. The three steps add up with rounding,
    // since a double cannot hold 0.1 exactly, and the call must still not be missed.
    int fired = 0;
    auto step = queue.schedule(0.3, [&] { ++fired; });
    queue.advance(0.1);
    queue.advance(0.1);
    queue.advance(0.1);
    EXPECT_EQ(fired, 1);
}

TEST(VirtualMainQueue, CancelledOrDestroyedCallsNeverRun)
{
    VirtualMainQueue queue;
    std::vector<std::string> calls;
    auto cancelled = queue.schedule(1, [&] { calls.push_back("cancelled"); });
    cancelled.cancel();
    EXPECT_FALSE(cancelled.pending());
    {
        auto destroyed = queue.schedule(1, [&] { calls.push_back("destroyed"); });
    }
    auto replaced = queue.schedule(1, [&] { calls.push_back("replaced"); });
    // Assigning over the handle cancels the call it held, so "replacement" alone runs at 1.
    replaced = queue.schedule(1, [&] { calls.push_back("replacement"); });
    ScheduledCall victim = queue.schedule(2, [&] { calls.push_back("victim"); });
    // Due at 1.5, within the same advance as the victim at 2, so a cancellation has to take effect
    // on calls still to come in that span.
    auto killer = queue.schedule(1.5, [&] { victim.cancel(); });

    queue.advance(10);
    EXPECT_EQ(calls, (std::vector<std::string> { "replacement" }));
    cancelled.cancel(); // again, after nothing is left: harmless
}

TEST(VirtualMainQueue, HandlesMayOutliveTheQueue)
{
    ScheduledCall call;
    {
        VirtualMainQueue queue;
        call = queue.schedule(1, [] {});
    }
    EXPECT_FALSE(call.pending());
    call.cancel();
}

TEST(VirtualMainQueue, PostedCallbacksRunInOrderBeforeLaterCalls)
{
    VirtualMainQueue queue;
    std::vector<std::string> calls;
    queue.post([&] {
        calls.push_back("p1");
        queue.post([&] { calls.push_back("nested"); });
    });
    queue.post([&] { calls.push_back("p2"); });
    // "nested" is posted while "p1" runs, so it goes behind "p2", but this same runPending still
    // reaches it.
    queue.runPending();
    EXPECT_EQ(calls, (std::vector<std::string> { "p1", "p2", "nested" }));

    calls.clear();
    auto timer = queue.schedule(1, [&] {
        calls.push_back("timer");
        queue.post([&] { calls.push_back("posted by timer"); });
    });
    auto later = queue.schedule(2, [&] { calls.push_back("later"); });
    queue.post([&] { calls.push_back("posted"); });
    // "posted" runs before time moves to 1. What the timer posts there runs before time moves on
    // to 2, so it precedes "later".
    queue.advance(3);
    EXPECT_EQ(calls, (std::vector<std::string> { "posted", "timer", "posted by timer", "later" }));

    calls.clear();
    std::thread worker([&] { queue.post([&] { calls.push_back("from worker"); }); });
    // After the join the post has surely been made. The callback itself runs on this thread in
    // runPending, so `calls` needs no lock.
    worker.join();
    queue.runPending();
    EXPECT_EQ(calls, (std::vector<std::string> { "from worker" }));
}

TEST(VirtualMainQueue, TheWallClockAdvancesWithTheVirtualTimeAndMayBeSet)
{
    // The argument starts both clocks at 2, which is why the steady clock reads 2.5 after half a
    // second.
    VirtualMainQueue queue(2);
    EXPECT_EQ(queue.wallNow(), 2);
    queue.setWallNow(1'700'000'000.25);
    int fired = 0;
    auto call = queue.schedule(1, [&] { ++fired; });
    queue.advance(0.5);
    EXPECT_DOUBLE_EQ(queue.wallNow(), 1'700'000'000.75);
    // The wall clock jumps far back while the call waits. It is due at steady time 3, so the
    // remaining half second still fires it.
    queue.setWallNow(1'600'000'000);
    EXPECT_EQ(queue.now(), 2.5) << "a wall-clock change leaves the steady clock alone";
    queue.advance(0.5);
    EXPECT_EQ(fired, 1);
    EXPECT_DOUBLE_EQ(queue.wallNow(), 1'600'000'000.5);
}
