// The desktop's workspace: handing an address to the user's default application for it, and showing a file
// in the file manager.
// The Linux implementation is GioWorkspace; tests use RecordingWorkspace.
#pragma once

#include <filesystem>
#include <string>

namespace zembrio {

class Workspace {
public:
    virtual ~Workspace() = default;

    // Opens the address with the user's default application for its scheme, without waiting for it; a
    // failure is logged, not returned. Main thread.
    virtual void open(const std::string& address) = 0;
    // Has the file manager show the file selected, or, where none answers, opens the folder that holds it;
    // without waiting, a failure logged. Main thread.
    virtual void reveal(const std::filesystem::path&) = 0;
};

} // namespace zembrio
