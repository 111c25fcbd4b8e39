// Tells when a file system is mounted or unmounted, so that the disk source can report the new volume list
// at once instead of at its next timed sample.
#pragma once

#include "Support/Signal.h"

namespace zembrio {

// Main thread only.
class MountEvents {
public:
    virtual ~MountEvents() = default;

    // Emitted on the main thread after the mount table changed.
    Signal<> changed;

protected:
    // Told when the first listener of changed connects and when the last one leaves.
    explicit MountEvents(Signal<>::ObserversCallback observersChanged = {})
        : changed(std::move(observersChanged))
    {
    }
};

} // namespace zembrio
