// Tells when a file system is mounted or unmounted, so that the disk source can report the new volume list
// at once instead of at its next timed sample.
#pragma once

#include <functional>

namespace zembrio {

// Main thread only.
class MountEvents {
public:
    virtual ~MountEvents() = default;

    // Called on the main thread after the mount table changed; an empty handler stops the calls.
    virtual void setChangeHandler(std::function<void()>) = 0;
};

} // namespace zembrio
