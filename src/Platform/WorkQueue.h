// Work handed off the main thread: a serial queue of jobs, each run after the one before it. Sources that
// read slowly (disks, the process list) hand their reading to one and post the result back to the main queue.
#pragma once

#include <functional>

namespace zembrio {

class WorkQueue {
public:
    using Job = std::function<void()>;

    virtual ~WorkQueue() = default;

    // Runs the job later, after every job added before it; never inside this call. Any thread.
    virtual void async(Job) = 0;
};

} // namespace zembrio
