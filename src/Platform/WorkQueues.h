// Makes the work queues of those that read slowly, one serial queue each, so that a reader that blocks
// (statvfs on a hung network mount) holds up only its own work.
#pragma once

#include "Platform/WorkQueue.h"

#include <memory>
#include <string>

namespace zembrio {

// Main thread only.
class WorkQueues {
public:
    virtual ~WorkQueues() = default;

    // A new serial queue; the name says what it runs (a thread's name, as tools like top show it).
    virtual std::shared_ptr<WorkQueue> makeSerial(std::string name) = 0;
};

} // namespace zembrio
