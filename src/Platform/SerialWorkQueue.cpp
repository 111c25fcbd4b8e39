// One worker thread per queue, waiting on a condition variable between jobs.
#include "Platform/SerialWorkQueue.h"

#include <pthread.h>

namespace zembrio {

SerialWorkQueue::SerialWorkQueue(std::string name)
    : m_name(std::move(name))
{
}

SerialWorkQueue::~SerialWorkQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
        m_jobs.clear();
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void SerialWorkQueue::async(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_ending)
            return;
        m_jobs.push_back(std::move(job));
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

void SerialWorkQueue::run()
{
    ::pthread_setname_np(::pthread_self(), m_name.substr(0, 15).c_str());
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_ending || !m_jobs.empty(); });
        if (m_ending)
            return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        // The job's captures go before the lock is taken again, so none is destroyed under it.
        job = nullptr;
        lock.lock();
    }
}

} // namespace zembrio
