// The GLib main queue on a real main loop: scheduled and posted calls run on the loop's thread, cancelled
// ones never do. Each test runs the loop until its last callback quits it, with a generous safety bound.
#include "Platform/Linux/GLibMainQueue.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace zembrio;

namespace {

// Runs a fresh loop on the default context until quit() or the safety bound; returns false when the bound
// ended it.
class LoopRunner {
public:
    LoopRunner()
        : m_loop(g_main_loop_new(nullptr, false))
    {
    }
    ~LoopRunner() { g_main_loop_unref(m_loop); }
    LoopRunner(const LoopRunner&) = delete;
    LoopRunner& operator=(const LoopRunner&) = delete;

    void quit() { g_main_loop_quit(m_loop); }

    bool run()
    {
        m_timedOut = false;
        guint safety = g_timeout_add_seconds(30, onSafetyBound, this);
        g_main_loop_run(m_loop);
        if (!m_timedOut)
            g_source_remove(safety);
        return !m_timedOut;
    }

private:
    static gboolean onSafetyBound(gpointer data)
    {
        auto* runner = static_cast<LoopRunner*>(data);
        runner->m_timedOut = true;
        runner->quit();
        return G_SOURCE_REMOVE;
    }

    GMainLoop* m_loop;
    bool m_timedOut { false };
};

} // namespace

TEST(GLibMainQueue, ScheduledCallsRunAndCancelledOnesNever)
{
    GLibMainQueue queue;
    LoopRunner loop;
    std::vector<std::string> calls;

    auto cancelled = queue.schedule(0, [&] { calls.push_back("cancelled"); });
    auto destroyed
        = std::make_unique<ScheduledCall>(queue.schedule(0, [&] { calls.push_back("destroyed"); }));
    auto first = queue.schedule(0, [&] { calls.push_back("first"); });
    // Reschedules itself through its own handle; the third run, a few loop iterations after the calls above
    // were due, ends the loop.
    ScheduledCall again;
    int repeats = 0;
    std::function<void()> repeat = [&] {
        if (++repeats < 3) {
            again = queue.schedule(0.01, repeat);
            return;
        }
        calls.push_back("last");
        loop.quit();
    };
    again = queue.schedule(0, repeat);
    cancelled.cancel();
    destroyed.reset();

    ASSERT_TRUE(loop.run());
    EXPECT_EQ(calls, (std::vector<std::string> { "first", "last" }));
    EXPECT_EQ(repeats, 3);
    EXPECT_FALSE(first.pending());
    EXPECT_FALSE(again.pending());
}

TEST(GLibMainQueue, PostsFromAnyThreadRunInOrderOnTheLoopThread)
{
    GLibMainQueue queue;
    LoopRunner loop;
    auto mainThread = std::this_thread::get_id();
    std::vector<int> order;
    bool onMainThread = true;

    queue.post([&] { order.push_back(0); });
    std::thread worker([&] {
        for (int i = 1; i <= 100; ++i) {
            queue.post([&, i] {
                order.push_back(i);
                onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
                if (i == 100)
                    loop.quit();
            });
        }
    });
    ASSERT_TRUE(loop.run());
    worker.join();

    ASSERT_EQ(order.size(), 101u);
    for (int i = 0; i <= 100; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_TRUE(onMainThread);
}

TEST(GLibMainQueue, NothingRunsAfterTheQueueIsGone)
{
    LoopRunner loop;
    bool ran = false;
    ScheduledCall outlives;
    {
        GLibMainQueue queue;
        outlives = queue.schedule(0, [&] { ran = true; });
        queue.post([&] { ran = true; });
    }
    GLibMainQueue other;
    auto done = other.schedule(0.05, [&] { loop.quit(); });
    ASSERT_TRUE(loop.run());
    EXPECT_FALSE(ran);
    EXPECT_FALSE(outlives.pending());
    outlives.cancel();
}

TEST(GLibMainQueue, TheWallClockReadsTheSystemTime)
{
    GLibMainQueue queue;
    double before
        = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    double wall = queue.wallNow();
    double after = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_GE(wall, before - 0.001);
    EXPECT_LE(wall, after + 0.001);
}

TEST(GLibMainQueue, PostedCallsGoOnInsideANestedLoop)
{
    GLibMainQueue queue;
    LoopRunner loop;
    std::vector<std::string> order;
    // The first call runs a nested loop, as a modal dialog does, until a call posted inside it has run.
    queue.post([&] {
        order.push_back("modal");
        GMainLoop* nested = g_main_loop_new(nullptr, false);
        queue.post([&, nested] {
            order.push_back("posted during the modal");
            g_main_loop_quit(nested);
        });
        // Bounded, so that a queue that never runs inside it fails instead of hanging.
        guint bound = g_timeout_add_seconds(
            10,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            nested);
        g_main_loop_run(nested);
        if (order.back() == "posted during the modal")
            g_source_remove(bound);
        g_main_loop_unref(nested);
        order.push_back("modal answered");
    });
    queue.post([&] { order.push_back("posted before"); });
    queue.post([&] {
        order.push_back("last");
        loop.quit();
    });
    ASSERT_TRUE(loop.run());
    EXPECT_EQ(order,
        (std::vector<std::string> {
            "modal", "posted before", "last", "posted during the modal", "modal answered" }));
}
