// Work handed off the main thread: jobs start in the order they were added, each posting its result back to
// the main queue. A serial queue (SerialWorkQueue) runs each after the one before it has ended; sources that
// read slowly (disks, the process list) or keep an order (the keyring) use one. A wider pool (WorkerPool)
// runs several at once, for work whose pieces do not wait on each other (shell commands, fetches).
#pragma once

#include <functional>

namespace zembrio {

class WorkQueue {
public:
    using Job = std::function<void()>;

    virtual ~WorkQueue() = default;

    // Runs the job later, once every job added before it has started (on a serial queue: has ended); never
    // inside this call. Any thread.
    virtual void async(Job) = 0;
};

} // namespace zembrio
