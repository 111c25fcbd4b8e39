// The state of the computer's route to the network: whether it is usable and whether it is metered, and
// when either changes.
#pragma once

#include <functional>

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

    // Delivers the current path soon after a handler is set (never inside this call), then every changed
    // path, on the main thread. An empty handler stops the deliveries.
    virtual void setPathHandler(std::function<void(NetworkPath)>) = 0;
};

} // namespace zembrio
