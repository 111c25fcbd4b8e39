// A work queue with one thread of its own, started with the first job.
#pragma once

#include "Platform/WorkQueue.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zembrio {

class SerialWorkQueue final : public WorkQueue {
public:
    // What going away does with a job that is running: wait for it, or leave the thread to finish it alone
    // (for jobs that may block for long, like keyring calls, and own everything they use).
    enum class Ending { WaitForRunningJob, LeaveRunningJob };

    // The name is the thread's (at most 15 bytes are kept), as tools like top show it.
    explicit SerialWorkQueue(std::string name, Ending = Ending::WaitForRunningJob);
    // Drops the waiting jobs, and waits for the running one or leaves it, as the queue was made to.
    ~SerialWorkQueue() override;
    SerialWorkQueue(const SerialWorkQueue&) = delete;
    SerialWorkQueue& operator=(const SerialWorkQueue&) = delete;

    void async(Job) override;

private:
    // Shared with the thread, so that a thread left running keeps what it uses.
    struct State {
        std::string name;
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Job> jobs;
        bool ending { false };
    };

    static void run(const std::shared_ptr<State>&);

    Ending m_ending;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace zembrio
