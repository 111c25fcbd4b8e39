// The worker pool: at most its width of jobs at once, the waiting ones started in the order they came, on
// threads of its own that carry its name; stopping drops what waits, and going away waits for what runs or
// leaves it, as the pool was made to.
#include "Platform/WorkerPool.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zembrio {
namespace {

// What the jobs of a test did, with a wait for the next start. Each job holds until the test releases it.
class JobLog {
public:
    explicit JobLog(std::size_t jobs)
        : m_releases(jobs)
    {
        for (auto& release : m_releases)
            m_released.push_back(release.get_future().share());
    }

    WorkQueue::Job job(std::size_t index)
    {
        return [this, index] {
            char name[16] = {};
            ::pthread_getname_np(::pthread_self(), name, sizeof name);
            {
                std::lock_guard lock(m_mutex);
                m_started.push_back(index);
                m_threads.insert(std::this_thread::get_id());
                m_names.insert(name);
                m_most = std::max(m_most, ++m_running);
            }
            m_changed.notify_all();
            m_released[index].wait();
            {
                std::lock_guard lock(m_mutex);
                --m_running;
                ++m_finished;
            }
            m_changed.notify_all();
        };
    }

    void release(std::size_t index) { m_releases[index].set_value(); }

    // The jobs started so far, once there are that many.
    std::vector<std::size_t> waitForStarts(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_started.size() >= count; });
        return m_started;
    }

    void waitForFinishes(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_finished >= count; });
    }

    std::size_t most() const { return m_most; }
    const std::set<std::thread::id>& threads() const { return m_threads; }
    const std::set<std::string>& names() const { return m_names; }

private:
    std::vector<std::promise<void>> m_releases;
    std::vector<std::shared_future<void>> m_released;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::size_t> m_started;
    std::set<std::thread::id> m_threads;
    std::set<std::string> m_names;
    std::size_t m_running { 0 };
    std::size_t m_most { 0 };
    std::size_t m_finished { 0 };
};

TEST(WorkerPool, RunsAtMostItsWidthAtOnceAndStartsWaitingJobsInOrder)
{
    struct Case {
        std::size_t width;
        std::size_t most; // jobs running at once
    };
    const Case cases[] = { { 0, 1 }, { 1, 1 }, { 3, 3 } };
    constexpr std::size_t jobs = 7;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.width);
        JobLog log(jobs);
        WorkerPool pool("zembrio-test-pool", test.width);
        for (std::size_t i = 0; i < jobs; ++i)
            pool.async(log.job(i));

        // The first ones fill the pool in any order between them; each release then starts the oldest
        // waiting job, and only it.
        auto started = log.waitForStarts(test.most);
        ASSERT_EQ(std::set<std::size_t>(started.begin(), started.end()).size(), test.most);
        for (std::size_t next = test.most; next < jobs; ++next) {
            log.release(started[next - test.most]);
            started = log.waitForStarts(next + 1);
            EXPECT_EQ(started[next], next);
        }
        for (std::size_t i = jobs - test.most; i < jobs; ++i)
            log.release(started[i]);
        log.waitForFinishes(jobs);

        EXPECT_EQ(log.most(), test.most);
        EXPECT_EQ(log.threads().size(), test.most);
        EXPECT_FALSE(log.threads().contains(std::this_thread::get_id()));
        EXPECT_EQ(log.names(), std::set<std::string> { "zembrio-test-po" });
    }
}

TEST(WorkerPool, StoppingDropsWaitingAndLaterJobsButNotRunningOnes)
{
    JobLog log(1);
    bool ran = false;
    // What a dropped job holds goes with it at once, not when the pool goes.
    auto waitingCapture = std::make_shared<int>();
    auto laterCapture = std::make_shared<int>();
    std::weak_ptr<int> waitingHeld = waitingCapture;
    std::weak_ptr<int> laterHeld = laterCapture;
    {
        WorkerPool pool("zembrio-test", 1);
        pool.async(log.job(0));
        pool.async([&ran, capture = std::move(waitingCapture)] { ran = true; });
        log.waitForStarts(1);
        pool.stop();
        EXPECT_TRUE(waitingHeld.expired());
        pool.async([&ran, capture = std::move(laterCapture)] { ran = true; });
        EXPECT_TRUE(laterHeld.expired());
        log.release(0);
        log.waitForFinishes(1);
    }
    EXPECT_FALSE(ran);
}

TEST(WorkerPool, GoingAwayWaitsForEveryRunningJobOrLeavesThemAsMadeTo)
{
    struct Case {
        WorkerPool::Ending ending;
        bool finishedWhenGone;
    };
    const Case cases[] = {
        { WorkerPool::Ending::WaitForRunningJob, true },
        { WorkerPool::Ending::LeaveRunningJob, false },
    };
    constexpr std::size_t jobs = 2;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.finishedWhenGone);
        // Shared with the jobs, which may outlive this scope's pool when it leaves them.
        auto log = std::make_shared<JobLog>(jobs);
        auto finished = std::make_shared<std::atomic<std::size_t>>(0);
        std::thread releaser;
        {
            WorkerPool pool("zembrio-test", jobs, test.ending);
            for (std::size_t i = 0; i < jobs; ++i) {
                pool.async([log, finished, job = log->job(i)] {
                    job();
                    ++*finished;
                });
            }
            log->waitForStarts(jobs);
            if (test.finishedWhenGone) {
                releaser = std::thread([log] {
                    for (std::size_t i = 0; i < jobs; ++i)
                        log->release(i);
                });
            }
        }
        EXPECT_EQ(finished->load() == jobs, test.finishedWhenGone);
        if (!test.finishedWhenGone) {
            for (std::size_t i = 0; i < jobs; ++i)
                log->release(i);
            log->waitForFinishes(jobs);
        } else {
            releaser.join();
        }
    }
}

} // namespace
} // namespace zembrio
