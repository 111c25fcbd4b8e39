// The frame store under its lock.
#include "System/ScreenCaptureFrames.h"

namespace zembrio {

std::int64_t ScreenCaptureFrameStore::replace(std::string jpeg)
{
    // Allocated before the lock is taken, so readers wait only for the pointer swap. A reader
    // holding the previous frame keeps its bytes alive.
    auto bytes = std::make_shared<const std::string>(std::move(jpeg));
    std::lock_guard lock(m_lock);
    m_data = std::move(bytes);
    return ++m_frameID;
}

std::shared_ptr<const std::string> ScreenCaptureFrameStore::data() const
{
    std::lock_guard lock(m_lock);
    return m_data;
}

std::int64_t ScreenCaptureFrameStore::frameID() const
{
    std::lock_guard lock(m_lock);
    return m_frameID;
}

void ScreenCaptureFrameStore::clear()
{
    std::lock_guard lock(m_lock);
    m_data.reset();
    // Numbering restarts, so the next replace() answers 1.
    m_frameID = 0;
}

} // namespace zembrio
