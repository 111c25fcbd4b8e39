// The main queue over a GLib main context (the default one unless told otherwise): timeouts for scheduled
// calls, one wake-up source for posted ones.
#pragma once

#include "Platform/MainQueue.h"
#include "Support/GLibPtr.h"

#include <deque>
#include <glib.h>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace zembrio {

// Made and destroyed on the thread that runs the context. Every GLib source it adds is its own and is removed
// when it is destroyed, so nothing it scheduled or was posted runs afterwards.
class GLibMainQueue final : public MainQueue {
public:
    explicit GLibMainQueue(GMainContext* = nullptr);
    ~GLibMainQueue() override;
    GLibMainQueue(const GLibMainQueue&) = delete;
    GLibMainQueue& operator=(const GLibMainQueue&) = delete;

    double now() const override;
    double wallNow() const override;
    void post(Callback) override;
    ScheduledCall schedule(double delaySeconds, Callback) override;

private:
    class Timer;
    static gboolean runPosted(gpointer queue);
    static gboolean fireTimer(gpointer timer);
    void removeTimer(Timer*);

    GUniquePtr<GMainContext> m_context;
    GUniquePtr<GSource> m_postSource;
    std::mutex m_postedMutex;
    std::deque<Callback> m_posted;
    std::unordered_map<Timer*, std::shared_ptr<Timer>> m_timers;
};

} // namespace zembrio
