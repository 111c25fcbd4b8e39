// The scheduled-call handle shared by every main queue.
#include "Platform/MainQueue.h"

namespace zembrio {

ScheduledCall& ScheduledCall::operator=(ScheduledCall&& other) noexcept
{
    if (this != &other) {
        cancel();
        m_entry = std::move(other.m_entry);
    }
    return *this;
}

void ScheduledCall::cancel()
{
    // The lock keeps the entry alive while it takes itself off its queue.
    if (auto entry = m_entry.lock())
        entry->cancel();
    m_entry.reset();
}

} // namespace zembrio
