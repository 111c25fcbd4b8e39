// The data hub over the registered sources: it runs exactly the sources that some page wants, samples them on
// timers (or when they ask), caches the latest payloads and pushes to each page, in batches, the payloads of
// its sources that changed since it was last pushed them.
#pragma once

#include "Platform/MainQueue.h"
#include "Support/WeakHandle.h"
#include "System/SystemHub.h"
#include "System/SystemProvider.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zembrio {

// Main thread only, like its sources.
//
// Sources whose interval is a whole number of seconds N share one tick aligned with the wall clock: each is
// due at the wall seconds that are multiples of N and is sampled tickLead before such a second begins, so
// that a page receives everything due at that second together, just before it. The samples of one tick go
// out as one push per client once all have arrived, or tickCollection after the tick with what came. Sources
// with other intervals keep a timer each on the steady clock; their samples, like those taken when a source
// starts, after an action or when a source asks, are pushed at once on their own.
class SourceHub final : public SystemHub {
public:
    // How long before a wall-clock second its tick samples.
    static constexpr double tickLead = 0.1;
    // How long after a tick its samples are waited for before the batch goes out without the late ones.
    static constexpr double tickCollection = 0.3;

    // Source name to an interval in seconds, or none.
    using Intervals = std::map<std::string, std::optional<double>>;

    // Source names must be unique. The queue carries the timers and the sampling tasks.
    SourceHub(MainQueue&, std::vector<std::unique_ptr<SystemProvider>> providers);
    // Stops every running source.
    ~SourceHub() override;
    SourceHub(const SourceHub&) = delete;
    SourceHub& operator=(const SourceHub&) = delete;

    // Every payload a page reads, fetched or pushed, is as the page may read it (SystemProvider::payloadFor).
    void get(const std::string& source, const ShownCopies&, Callback) override;
    // A successful action on a running source is followed by a fresh sample pushed to its pages.
    void perform(const std::string& source, const std::string& action, const Json& arguments,
        const ActionCaller&, Callback) override;
    // Names that no source has are dropped without a message.
    void setSubscriptions(const Subscriptions&, std::weak_ptr<SystemClient>) override;
    void removeClient(const SystemClient&) override;
    void copiesChanged(const SystemClient&) override;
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
        // The payload of each source last pushed to the client, as it may read it, so that an unchanged one
        // is not pushed again.
        std::map<std::string, Json> pushed;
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
    // The shared tick of the whole-second sources.
    struct Tick {
        ScheduledCall timer;
        // The wall-clock second the armed tick samples for, and when it is due on either clock.
        double boundary { 0 };
        double wallDue { 0 };
        double steadyDue { 0 };
        // The second the last tick sampled for, so that no second is sampled twice.
        std::optional<double> last;
    };
    // The samples taken on one tick, collected into one push.
    struct Batch {
        std::set<std::string> waiting;
        std::set<std::string> arrived;
        ScheduledCall deadline;
    };

    void reconcile();
    void reconcileOnce();
    void startSource(const std::string& name, std::optional<double> interval);
    void schedule(const std::string& name, std::optional<double> interval);
    void armTimer(const std::string& name, double due);
    void timerFired(const std::string& name);
    // The whole number of seconds an interval is, if it is one.
    static std::optional<double> wholeSeconds(std::optional<double> interval);
    // The first wall-clock second after `after` at which a running whole-second source is due.
    std::optional<double> nextBoundary(double after) const;
    void retimeTick();
    void armTick(double boundary);
    void tickFired();
    void closeBatch();
    void closeBatchIfComplete();
    // Whether a sample was started (none is while one is in flight).
    bool sampleNow(const std::string& name);
    void takeSample(const std::string& name, std::uint64_t token);
    void sampleArrived(const std::string& name, std::uint64_t token, Json payload);
    void publish(const std::string& name, Json payload);
    // Adds the source's payload, as a page that shows the copies may read it, to the subscriber's batch,
    // unless that is what the subscriber was last pushed of it.
    void offer(Subscriber&, const std::string& name, const Json& payload, const ShownCopies&, Json& batch);
    // Pushes to each client, in one push, those of the named sources it subscribed to whose cached payload
    // differs from what it was last pushed.
    void pushChanged(const std::set<std::string>& names);
    void stopSource(const std::string& name);
    Running* running(const std::string& name, std::uint64_t token);

    MainQueue& m_queue;
    std::vector<std::unique_ptr<SystemProvider>> m_owned;
    std::map<std::string, SystemProvider*> m_providers;
    std::map<const SystemClient*, Subscriber> m_subscribers;
    std::map<std::string, Running> m_running;
    std::map<std::string, Json> m_cache;
    Tick m_tick;
    Batch m_batch;
    bool m_paused { false };
    std::uint64_t m_nextToken { 0 };
    bool m_reconciling { false };
    bool m_reconcileAgain { false };
    // Callbacks hold a handle, so that none reaches a destroyed hub.
    WeakHandleFactory<SourceHub> m_weakFactory { *this };
};

} // namespace zembrio
