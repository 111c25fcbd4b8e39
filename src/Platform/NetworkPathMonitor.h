// The state of the computer's route to the network: whether it is usable and whether it is metered, and
// when either changes.
#pragma once

#include "Support/Signal.h"

namespace zembrio {

struct NetworkPath {
    bool satisfied { false }; // a route to the network is there
    bool expensive { false }; // the connection is metered (a phone's hotspot, a mobile plan)

    bool operator==(const NetworkPath&) const = default;
};

// Main thread only.
class NetworkPathMonitor {
public:
    virtual ~NetworkPathMonitor() = default;

    // Emitted with the current path soon after the first listener connects (never inside connect()), then
    // with every changed path, on the main thread.
    Signal<NetworkPath> pathChanged;

protected:
    // Told when the first listener of pathChanged connects and when the last one leaves.
    explicit NetworkPathMonitor(Signal<NetworkPath>::ObserversCallback observersChanged = {})
        : pathChanged(std::move(observersChanged))
    {
    }
};

} // namespace zembrio
