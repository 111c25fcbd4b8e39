// The main queue and its clock: work handed to the main loop, now or after a delay. Models take a MainQueue
// so that tests can drive time with a virtual clock instead of waiting.
#pragma once

#include <functional>
#include <memory>

namespace zembrio {

// The handle of a call scheduled on a main queue. Cancelling it, or destroying it, means the call never runs;
// after the call has run (or its queue is gone) cancelling does nothing. Main thread only.
class ScheduledCall {
public:
    // What a queue keeps for each scheduled call; cancel() takes the call off the queue.
    class Entry {
    public:
        virtual ~Entry() = default;
        virtual void cancel() = 0;
    };

    ScheduledCall() = default;
    explicit ScheduledCall(std::weak_ptr<Entry> entry)
        : m_entry(std::move(entry))
    {
    }
    ~ScheduledCall() { cancel(); }
    ScheduledCall(ScheduledCall&&) noexcept = default;
    ScheduledCall& operator=(ScheduledCall&& other) noexcept;
    ScheduledCall(const ScheduledCall&) = delete;
    ScheduledCall& operator=(const ScheduledCall&) = delete;

    void cancel();
    // Whether the call is still waiting to run. Inside its own callback it is no longer pending, so the
    // callback may schedule itself again through the same handle.
    bool pending() const { return !m_entry.expired(); }

private:
    std::weak_ptr<Entry> m_entry;
};

class MainQueue {
public:
    using Callback = std::function<void()>;

    virtual ~MainQueue() = default;

    // Seconds on a steady clock with an arbitrary origin; only differences mean anything.
    virtual double now() const = 0;

    // Seconds since the Unix epoch on the wall clock, which may jump (a suspend, a clock change). For work
    // aligned with the seconds a person reads on a clock; everything else measures with now().
    virtual double wallNow() const = 0;

    // Runs the callback soon on the main loop, after the callbacks posted before it. Any thread may call it:
    // it is how work done elsewhere hands its result back. The queue must outlive the threads that post to
    // it.
    virtual void post(Callback) = 0;

    // Runs the callback on the main loop once the delay (in seconds; negative counts as 0) has passed, unless
    // the returned handle is cancelled or destroyed first. Main thread only.
    [[nodiscard]] virtual ScheduledCall schedule(double delaySeconds, Callback) = 0;
};

} // namespace zembrio
