// GNetworkMonitor's signals turned into paths; the first path is scheduled, so that it never arrives inside
// connect().
#include "Platform/Linux/GioNetworkPathMonitor.h"

namespace zembrio {

// Follows GIO's shared network monitor while there are listeners and emits its availability and
// metering together as one NetworkPath. observersChanged() attaches two handlers and schedules a
// first deliver(); after that either signal leads to deliver(), which reads both values afresh.
// disconnect() undoes this when the listeners have gone or the object is destroyed, and a null
// m_monitor marks the detached state, in which deliver() does nothing.
GioNetworkPathMonitor::GioNetworkPathMonitor(MainQueue& queue)
    : NetworkPathMonitor([this](SignalObservers observers) { observersChanged(observers); })
    , m_queue(queue)
{
}

GioNetworkPathMonitor::~GioNetworkPathMonitor()
{
    // GIO's monitor outlives this object and its handlers carry a plain this pointer, so they must
    // be gone before the members are.
    disconnect();
}

void GioNetworkPathMonitor::observersChanged(SignalObservers observers)
{
    if (observers == SignalObservers::Disconnected) {
        disconnect();
        return;
    }
    if (!m_monitor) {
        m_monitor = g_network_monitor_get_default();
        m_changed = g_signal_connect(m_monitor, "network-changed", G_CALLBACK(changed), this);
        m_metered = g_signal_connect(m_monitor, "notify::network-metered", G_CALLBACK(meteredChanged), this);
    }
    m_first = m_queue.schedule(0, [this] { deliver(); });
}

void GioNetworkPathMonitor::changed(GNetworkMonitor*, gboolean, gpointer monitor)
{
    static_cast<GioNetworkPathMonitor*>(monitor)->deliver();
}

void GioNetworkPathMonitor::meteredChanged(GObject*, GParamSpec*, gpointer monitor)
{
    static_cast<GioNetworkPathMonitor*>(monitor)->deliver();
}

void GioNetworkPathMonitor::deliver()
{
    if (!m_monitor)
        return;
    NetworkPath path { g_network_monitor_get_network_available(m_monitor) != FALSE,
        g_network_monitor_get_network_metered(m_monitor) != FALSE };
    pathChanged.emit(path);
}

void GioNetworkPathMonitor::disconnect()
{
    m_first.cancel();
    if (!m_monitor)
        return;
    g_signal_handler_disconnect(m_monitor, m_changed);
    g_signal_handler_disconnect(m_monitor, m_metered);
    m_monitor = nullptr;
    m_changed = 0;
    m_metered = 0;
}

} // namespace zembrio
