// Virtual-clock main queue: scheduled calls ordered by (due time, sequence), posted callbacks in a locked
// list so that worker threads in a test may post.
#include "Platform/Testing/VirtualMainQueue.h"

#include <cmath>

namespace zembrio {

class VirtualMainQueue::Call final : public ScheduledCall::Entry {
public:
    Call(VirtualMainQueue& queue, Key key, Callback callback)
        : m_queue(queue)
        , m_key(key)
        , m_callback(std::move(callback))
    {
    }

    void cancel() override { m_queue.m_scheduled.erase(m_key); }

    VirtualMainQueue& m_queue;
    Key m_key;
    Callback m_callback;
};

VirtualMainQueue::VirtualMainQueue(double start)
    : m_now(nanoseconds(start))
{
}

VirtualMainQueue::Nanoseconds VirtualMainQueue::nanoseconds(double seconds)
{
    if (!(seconds > 0))
        return 0;
    // Delays are capped at about 31 years, which never fall due in a test, so that sums cannot overflow.
    constexpr double limit = 1e18;
    double count = std::round(seconds * 1e9);
    return count >= limit ? static_cast<Nanoseconds>(limit) : static_cast<Nanoseconds>(count);
}

VirtualMainQueue::~VirtualMainQueue() = default;

void VirtualMainQueue::post(Callback callback)
{
    std::lock_guard lock(m_postedMutex);
    m_posted.push_back(std::move(callback));
}

ScheduledCall VirtualMainQueue::schedule(double delaySeconds, Callback callback)
{
    Key key { m_now + nanoseconds(delaySeconds), m_nextSequence++ };
    auto call = std::make_shared<Call>(*this, key, std::move(callback));
    m_scheduled.emplace(key, call);
    return ScheduledCall(call);
}

void VirtualMainQueue::runPending()
{
    while (true) {
        Callback callback;
        {
            std::lock_guard lock(m_postedMutex);
            if (m_posted.empty())
                return;
            callback = std::move(m_posted.front());
            m_posted.pop_front();
        }
        callback();
    }
}

void VirtualMainQueue::advance(double seconds)
{
    Nanoseconds end = m_now + nanoseconds(seconds);
    runPending();
    while (!m_scheduled.empty() && m_scheduled.begin()->first.first <= end) {
        auto first = m_scheduled.begin();
        m_now = first->first.first;
        Callback callback = std::move(first->second->m_callback);
        m_scheduled.erase(first);
        callback();
        runPending();
    }
    m_now = end;
}

} // namespace zembrio
