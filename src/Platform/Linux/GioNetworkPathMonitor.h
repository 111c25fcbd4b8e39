// The network path from GIO's network monitor (NetworkManager where it runs, the kernel's routing table
// otherwise): available as satisfied, metered as expensive.
#pragma once

#include "Platform/MainQueue.h"
#include "Platform/NetworkPathMonitor.h"

#include <gio/gio.h>

namespace zembrio {

// Made, used and destroyed on the main loop's thread.
class GioNetworkPathMonitor final : public NetworkPathMonitor {
public:
    // The queue carries the first delivery after the first listener connects.
    explicit GioNetworkPathMonitor(MainQueue&);
    ~GioNetworkPathMonitor() override;
    GioNetworkPathMonitor(const GioNetworkPathMonitor&) = delete;
    GioNetworkPathMonitor& operator=(const GioNetworkPathMonitor&) = delete;

private:
    // Follows GIO's monitor while pathChanged has listeners.
    void observersChanged(SignalObservers);
    static void changed(GNetworkMonitor*, gboolean, gpointer monitor);
    static void meteredChanged(GObject*, GParamSpec*, gpointer monitor);
    void deliver();
    void disconnect();

    MainQueue& m_queue;
    GNetworkMonitor* m_monitor { nullptr }; // GIO's shared monitor, never freed
    gulong m_changed { 0 };
    gulong m_metered { 0 };
    ScheduledCall m_first;
};

} // namespace zembrio
