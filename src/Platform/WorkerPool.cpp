// Threads that wait on one condition variable between jobs and take the oldest waiting job when woken.
#include "Platform/WorkerPool.h"

#include <pthread.h>

namespace zembrio {

WorkerPool::WorkerPool(std::string name, std::size_t width, Ending ending)
    : m_width(width > 0 ? width : 1)
    , m_ending(ending)
    , m_state(std::make_shared<State>())
{
    m_state->name = std::move(name);
}

WorkerPool::~WorkerPool()
{
    stop();
    // No thread is added once the pool is stopping, so the list holds still from here on.
    for (auto& thread : m_threads) {
        if (m_ending == Ending::LeaveRunningJob)
            thread.detach();
        else
            thread.join();
    }
}

void WorkerPool::stop()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->ending = true;
        m_state->jobs.clear();
    }
    m_state->wake.notify_all();
}

void WorkerPool::async(Job job)
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->ending)
        return;
    m_state->jobs.push_back(std::move(job));
    // A new thread only when the idle ones cannot take every waiting job; a woken one takes the oldest.
    if (m_state->jobs.size() > m_state->idleThreads && m_threads.size() < m_width)
        m_threads.emplace_back([state = m_state] { run(state); });
    else
        m_state->wake.notify_one();
}

void WorkerPool::run(const std::shared_ptr<State>& state)
{
    ::pthread_setname_np(::pthread_self(), state->name.substr(0, 15).c_str());
    std::unique_lock lock(state->mutex);
    for (;;) {
        ++state->idleThreads;
        state->wake.wait(lock, [&] { return state->ending || !state->jobs.empty(); });
        --state->idleThreads;
        if (state->ending)
            return;
        Job job = std::move(state->jobs.front());
        state->jobs.pop_front();
        lock.unlock();
        job();
        // The job's captures go before the lock is taken again, so none is destroyed under it.
        job = nullptr;
        lock.lock();
    }
}

} // namespace zembrio
