// Long-running helper programs of the app's own, run as child processes that stream lines: their standard
// output read as it comes, commands written to their standard input, and their exit reported.
#pragma once

#include "Support/Result.h"
#include "Support/Signal.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio {

// One running helper. Main thread only. Destroying it asks the child to terminate (and forgets it): no
// signal is emitted after that.
class HelperProcess {
public:
    virtual ~HelperProcess() = default;

    // Bytes of standard output as they were read: part of a line or several lines. Never empty.
    Signal<std::string_view> outputReceived;
    // The child has ended; what it wrote before is delivered first. Emitted once.
    Signal<> exited;

    // Whether the child has not been seen to end.
    virtual bool running() const = 0;
    // Writes the bytes to the child's standard input without waiting: false when the child has gone, its
    // input is closed or the pipe is full. Never raises SIGPIPE.
    virtual bool write(std::string_view bytes) = 0;
};

class HelperProcesses {
public:
    virtual ~HelperProcesses() = default;

    // Starts the program with the arguments, its standard input and output as pipes and its standard error
    // going to the null device; the environment and working folder are inherited. The error is the
    // system's sentence when nothing ran.
    virtual Result<std::unique_ptr<HelperProcess>> launch(
        const std::string& executable, const std::vector<std::string>& arguments)
        = 0;
};

} // namespace zembrio
