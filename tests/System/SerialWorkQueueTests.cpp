// The serial work queue: jobs run one after the other, in order, on a thread of the queue's own; the running
// job is finished before the queue goes, or left to finish alone when the queue was made to leave it.
#include "Platform/SerialWorkQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace zembrio {
namespace {

TEST(SerialWorkQueueTest, RunsJobsInOrderOnItsOwnThread)
{
    std::mutex mutex;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    // The last job fulfils this. As jobs run in order, its end means the twenty before it are
    // done, so the test may read the vector and the set without the mutex.
    std::promise<void> done;
    {
        SerialWorkQueue queue("zembrio-test");
        for (int i = 0; i < 20; ++i) {
            // i is copied because the loop may move on before the job runs; the rest is captured
            // by reference and outlives the queue, which goes at the inner brace.
            queue.async([&, i] {
                std::lock_guard lock(mutex);
                order.push_back(i);
                threads.insert(std::this_thread::get_id());
            });
        }
        queue.async([&] { done.set_value(); });
        done.get_future().wait();
    }
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i)
        expected[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(order, expected);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

TEST(SerialWorkQueueTest, GoingAwayWaitsForTheRunningJob)
{
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool finished = false;
    std::thread releaser;
    {
        SerialWorkQueue queue("zembrio-test");
        queue.async([&] {
            started.set_value();
            released.wait();
            finished = true;
        });
        // Without this wait the queue could go before the job had begun, and no running job would
        // be met.
        started.get_future().wait();
        // The queue's destructor blocks this thread until the job ends, so the release comes from
        // another one.
        releaser = std::thread([&] { release.set_value(); });
    }
    releaser.join();
    EXPECT_TRUE(finished);
}

TEST(SerialWorkQueueTest, GoingAwayLeavesTheRunningJobWhenMadeTo)
{
    std::promise<void> started;
    std::promise<void> release;
    std::promise<void> finished;
    auto finishedLater = finished.get_future();
    auto stillRunning = std::make_shared<std::atomic<bool>>(true);
    {
        SerialWorkQueue queue("zembrio-test", SerialWorkQueue::Ending::LeaveRunningJob);
        queue.async([&, stillRunning, released = release.get_future().share()] {
            started.set_value();
            released.wait();
            stillRunning->store(false);
            finished.set_value();
        });
        // This waits behind the first job, which cannot end before the release below, so its
        // running at all is a failure.
        queue.async([] { ADD_FAILURE() << "a waiting job is dropped"; });
        started.get_future().wait();
    }
    EXPECT_TRUE(stillRunning->load()) << "the queue went while its job still ran";
    release.set_value();
    // The left job still uses promises on this stack frame, so the test may not return before it
    // is done.
    finishedLater.wait();
}

} // namespace
} // namespace zembrio
