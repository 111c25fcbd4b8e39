// Helper programs run through GSubprocess on the main loop: standard output read without blocking as it
// becomes readable, standard input a socket written without waiting, so that a helper that has gone answers
// a write with false rather than a SIGPIPE.
#pragma once

#include "Platform/HelperProcess.h"

namespace zembrio {

// Made and used on the main loop's thread; the processes it launches report there.
class GioHelperProcesses final : public HelperProcesses {
public:
    Result<std::unique_ptr<HelperProcess>> launch(
        const std::string& executable, const std::vector<std::string>& arguments) override;
};

} // namespace zembrio
