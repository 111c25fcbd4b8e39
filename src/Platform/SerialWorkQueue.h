// A work queue with one thread of its own, started with the first job.
#pragma once

#include "Platform/WorkQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace zembrio {

class SerialWorkQueue final : public WorkQueue {
public:
    // The name is the thread's (at most 15 bytes are kept), as tools like top show it.
    explicit SerialWorkQueue(std::string name);
    // Lets the running job finish, drops the waiting ones and joins the thread.
    ~SerialWorkQueue() override;
    SerialWorkQueue(const SerialWorkQueue&) = delete;
    SerialWorkQueue& operator=(const SerialWorkQueue&) = delete;

    void async(Job) override;

private:
    void run();

    std::string m_name;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_ending { false };
    std::thread m_thread; // Last, so that it starts after everything it uses is made.
};

} // namespace zembrio
