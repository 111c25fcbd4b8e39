// The app's policy, re-evaluated a moment after its windows change.
#include "Desktop/DockPresence.h"

namespace zembrio {

DockPresence::DockPresence(MainQueue& queue, AppWindows& windows)
    : m_queue(queue)
    , m_windows(windows)
{
}

void DockPresence::start()
{
    if (!m_observers.empty())
        return;
    m_observers.push_back(m_windows.changed.connect([this] { scheduleRefresh(); }));
}

void DockPresence::scheduleRefresh()
{
    // A burst of changes within the delay leads to one refresh.
    if (m_refresh.pending())
        return;
    m_refresh = m_queue.schedule(refreshDelay, [this] { refresh(); });
}

void DockPresence::refresh()
{
    Policy policy = Policy::Accessory;
    for (const auto& window : m_windows.windows()) {
        if (isAppWindow(
                window->isTitled(), window->isPanel(), window->isVisible(), window->isMiniaturized())) {
            policy = Policy::Regular;
            break;
        }
    }
    if (policy == m_policy)
        return;
    m_policy = policy;
    if (policy == Policy::Regular)
        m_windows.activate();
    policyChanged.emit(policy);
}

} // namespace zembrio
