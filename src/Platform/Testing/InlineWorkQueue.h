// A work queue for tests that runs its jobs on the test's thread when the test says, so that a source's
// off-thread reading happens at a known point.
#pragma once

#include "Platform/WorkQueue.h"

#include <cstddef>
#include <deque>
#include <mutex>

namespace zembrio {

class InlineWorkQueue final : public WorkQueue {
public:
    void async(Job job) override
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }

    // Runs the waiting jobs, those they add included, in order; returns how many ran.
    std::size_t runPending()
    {
        std::size_t count = 0;
        for (;;) {
            Job job;
            {
                std::lock_guard lock(m_mutex);
                if (m_jobs.empty())
                    return count;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
            ++count;
        }
    }

    std::size_t pendingCount()
    {
        std::lock_guard lock(m_mutex);
        return m_jobs.size();
    }

private:
    std::mutex m_mutex;
    std::deque<Job> m_jobs;
};

} // namespace zembrio
