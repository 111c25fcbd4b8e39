// The clearer's two states, windows in place and pushed aside, and the failsafe that ends the second.
#include "Desktop/DesktopClearer.h"

#include "Support/UserDefaults.h"

#include <algorithm>

namespace zembrio {

// Two facts move together here: the m_cleared flag and the pending failsafe call. clear() raises
// the flag only after the switch, the windows and the flag itself have been checked, and restore()
// does nothing unless the flag is up, so it never ends a show-desktop mode that this clearer did
// not begin. The end of a drag, the failsafe and the destructor all come to restore(), and the
// first of them to arrive does the work.
DesktopClearer::DesktopClearer(DesktopClearerServices services)
    : m_services(services)
{
}

DesktopClearer::~DesktopClearer()
{
    // Not the overridable one: a subclass is gone by now.
    DesktopClearer::restore();
}

bool DesktopClearer::isOn() const
{
    if (!m_services)
        return false;
    std::optional<Json> value = m_services->defaults.object(enabledKey);
    return !value || !value->is_boolean() || value->get<bool>();
}

void DesktopClearer::clear()
{
    if (!m_services || m_cleared || !isOn())
        return;
    if (!hasWindowsToClear(m_services->showingDesktop.shownWindows(), m_services->ownPID))
        return;
    m_services->showingDesktop.setShowing(ShowingDesktop::Showing::Yes);
    m_cleared = true;
    m_failsafe = m_services->queue.schedule(failsafeDelay, [self = m_weakFactory.handle()] {
        if (auto* clearer = self.get())
            clearer->restore();
    });
}

void DesktopClearer::restore()
{
    m_failsafe.cancel();
    if (!m_services || !m_cleared)
        return;
    // Lowered before the call, so a restore() reached from within it returns early.
    m_cleared = false;
    m_services->showingDesktop.setShowing(ShowingDesktop::Showing::No);
}

bool DesktopClearer::hasWindowsToClear(const std::vector<ShownWindow>& windows, std::int64_t ownPID)
{
    using Type = ShownWindow::Type;
    return std::any_of(windows.begin(), windows.end(), [&](const ShownWindow& window) {
        bool ordinary
            = window.type == Type::Unset || window.type == Type::Normal || window.type == Type::Dialog;
        // A window with no known width or height does not count, nor does one of 400 by 99.
        return window.pid != ownPID && ordinary && !window.keptAbove && !window.keptBelow && !window.minimised
            && window.onActiveWorkspace && window.width && *window.width >= minimumSize && window.height
            && *window.height >= minimumSize;
    });
}

} // namespace zembrio
