// A work queue with up to a fixed number of threads of its own, started as jobs need them, for blocking work
// of which several pieces may run at once (shell commands, network fetches).
#pragma once

#include "Platform/WorkQueue.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zembrio {

class WorkerPool : public WorkQueue {
public:
    // What going away does with the jobs that are running: wait for each, or leave the threads to finish
    // them alone (for jobs that may block for long, like keyring calls, and own everything they use).
    enum class Ending { WaitForRunningJob, LeaveRunningJob };

    // At most `width` jobs run at once (one when given none); the others wait and start in the order they
    // came. The name is the threads' (at most 15 bytes are kept), as tools like top show it.
    WorkerPool(std::string name, std::size_t width, Ending = Ending::WaitForRunningJob);
    // Drops the waiting jobs, and waits for the running ones or leaves them, as the pool was made to.
    ~WorkerPool() override;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs the job once a thread is free; never inside this call. Does nothing once the pool is stopping.
    // Any thread.
    void async(Job) override;

    // Drops the waiting jobs and every job added from now on; the running ones go on. For an owner that ends
    // its running jobs itself (a signal to a child process, a flag a transfer reads) and wants no waiting
    // job to start in between. Any thread.
    void stop();

private:
    // Shared with the threads, so that a thread left running keeps what it uses.
    struct State {
        std::string name;
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Job> jobs;
        std::size_t idleThreads { 0 };
        bool ending { false };
    };

    static void run(const std::shared_ptr<State>&);

    std::size_t m_width;
    Ending m_ending;
    std::shared_ptr<State> m_state;
    std::vector<std::thread> m_threads; // added under the state's lock, until it is ending
};

} // namespace zembrio
