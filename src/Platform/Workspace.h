// The desktop's workspace: handing an address to the user's default application for it.
// The Linux implementation is GioWorkspace; tests use RecordingWorkspace.
#pragma once

#include <string>

namespace zembrio {

class Workspace {
public:
    virtual ~Workspace() = default;

    // Opens the address with the user's default application for its scheme, without waiting for it; a
    // failure is logged, not returned. Main thread.
    virtual void open(const std::string& address) = 0;
};

} // namespace zembrio
