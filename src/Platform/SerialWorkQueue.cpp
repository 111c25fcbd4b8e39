// One worker thread per queue, waiting on a condition variable between jobs.
#include "Platform/SerialWorkQueue.h"

#include <pthread.h>

namespace zembrio {

SerialWorkQueue::SerialWorkQueue(std::string name, Ending ending)
    : m_ending(ending)
    , m_state(std::make_shared<State>())
{
    m_state->name = std::move(name);
}

SerialWorkQueue::~SerialWorkQueue()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->ending = true;
        m_state->jobs.clear();
    }
    m_state->wake.notify_one();
    if (!m_thread.joinable())
        return;
    if (m_ending == Ending::LeaveRunningJob)
        m_thread.detach();
    else
        m_thread.join();
}

void SerialWorkQueue::async(Job job)
{
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->ending)
            return;
        m_state->jobs.push_back(std::move(job));
        if (!m_thread.joinable())
            m_thread = std::thread([state = m_state] { run(state); });
    }
    m_state->wake.notify_one();
}

void SerialWorkQueue::run(const std::shared_ptr<State>& state)
{
    ::pthread_setname_np(::pthread_self(), state->name.substr(0, 15).c_str());
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&] { return state->ending || !state->jobs.empty(); });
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
