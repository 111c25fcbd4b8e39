// The data hub over the registered sources: it runs exactly the sources that some page wants, samples each
// on a main-queue timer (or when it asks), caches the latest payload and pushes every payload to the pages
// that subscribed to its source.
#pragma once

#include "Platform/MainQueue.h"
#include "Support/WeakHandle.h"
#include "System/SystemHub.h"
#include "System/SystemProvider.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

// Main thread only, like its sources.
class SourceHub final : public SystemHub {
public:
    // Source name to an interval in seconds, or none.
    using Intervals = std::map<std::string, std::optional<double>>;

    // Source names must be unique. The queue carries the timers and the sampling tasks.
    SourceHub(MainQueue&, std::vector<std::unique_ptr<SystemProvider>> providers);
    // Stops every running source.
    ~SourceHub() override;
    SourceHub(const SourceHub&) = delete;
    SourceHub& operator=(const SourceHub&) = delete;

    void get(const std::string& source, Callback) override;
    // A successful action on a running source is followed by a fresh sample pushed to its pages.
    void perform(
        const std::string& source, const std::string& action, const Json& arguments, Callback) override;
    // Names that no source has are dropped without a message.
    void setSubscriptions(const Subscriptions&, std::weak_ptr<SystemClient>) override;
    void removeClient(const SystemClient&) override;
    void setPaused(bool) override;

    bool isPaused() const { return m_paused; }
    bool isRunning(const std::string& source) const { return m_running.count(source) != 0; }

    // The interval each requested source runs at: over all requests naming it, the smallest of the larger
    // of the requested interval (or the default, when none is requested) and the minimum (0 when missing).
    // A source whose default is none gets none (no timer); names without an entry in `defaults` are left
    // out. A requested interval that is not a finite number counts as none requested.
    static Intervals effectiveIntervals(const std::vector<Subscriptions>& requests, const Intervals& defaults,
        const std::map<std::string, double>& minimums);

private:
    struct Subscriber {
        std::weak_ptr<SystemClient> client;
        Subscriptions sources;
    };
    struct Running {
        // Identifies one run of the source, so that samples of an earlier run are dropped.
        std::uint64_t token { 0 };
        std::optional<double> interval;
        ScheduledCall timer;
        // When the timer is due, on the queue's clock.
        double due { 0 };
        bool sampling { false };
    };

    void reconcile();
    void reconcileOnce();
    void startSource(const std::string& name, std::optional<double> interval);
    void schedule(const std::string& name, std::optional<double> interval);
    void armTimer(const std::string& name, double due);
    void timerFired(const std::string& name);
    void sampleNow(const std::string& name);
    void takeSample(const std::string& name, std::uint64_t token);
    void sampleArrived(const std::string& name, std::uint64_t token, Json payload);
    void publish(const std::string& name, Json payload);
    void stopSource(const std::string& name);
    Running* running(const std::string& name, std::uint64_t token);

    MainQueue& m_queue;
    std::vector<std::unique_ptr<SystemProvider>> m_owned;
    std::map<std::string, SystemProvider*> m_providers;
    std::map<const SystemClient*, Subscriber> m_subscribers;
    std::map<std::string, Running> m_running;
    std::map<std::string, Json> m_cache;
    bool m_paused { false };
    std::uint64_t m_nextToken { 0 };
    bool m_reconciling { false };
    bool m_reconcileAgain { false };
    // Callbacks hold a handle, so that none reaches a destroyed hub.
    WeakHandleFactory<SourceHub> m_weakFactory { *this };
};

} // namespace zembrio
