// A work queue with one thread of its own, started with the first job: a worker pool of one, so that each
// job runs after the one before it has ended.
#pragma once

#include "Platform/WorkerPool.h"

#include <string>
#include <utility>

namespace zembrio {

class SerialWorkQueue final : public WorkerPool {
public:
    // The name is the thread's (at most 15 bytes are kept), as tools like top show it.
    explicit SerialWorkQueue(std::string name, Ending ending = Ending::WaitForRunningJob)
        : WorkerPool(std::move(name), 1, ending)
    {
    }
};

} // namespace zembrio
