// A main queue on a virtual clock for tests: time moves only when the test advances it, and callbacks run
// inside advance() and runPending(), on the test's thread.
#pragma once

#include "Platform/MainQueue.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace zembrio {

class VirtualMainQueue final : public MainQueue {
public:
    // The clock starts at `start` seconds (0 or more).
    explicit VirtualMainQueue(double start = 0);
    ~VirtualMainQueue() override;
    VirtualMainQueue(const VirtualMainQueue&) = delete;
    VirtualMainQueue& operator=(const VirtualMainQueue&) = delete;

    double now() const override { return static_cast<double>(m_now) / 1e9; }
    // The wall clock advances with the virtual time from an origin the test may set; it reads now() until
    // then.
    double wallNow() const override { return m_wallOrigin + now(); }
    void post(Callback) override;
    ScheduledCall schedule(double delaySeconds, Callback) override;

    // Runs the posted callbacks, those they post included, until none is left.
    void runPending();

    // Moves the clock forward by the given seconds, running first the posted callbacks, then every scheduled
    // call that falls due within the span in order of due time (calls due at the same time in the order they
    // were scheduled), with the clock set to each call's due time while it runs and the posted callbacks run
    // after each. Calls scheduled meanwhile run too when they fall due within the span. Ends at the span's
    // end.
    void advance(double seconds);

    // Sets the wall clock to read `seconds` now, as a clock change or a suspend does, without moving the
    // virtual time or anything scheduled on it.
    void setWallNow(double seconds) { m_wallOrigin = seconds - now(); }

    // The number of scheduled calls still waiting.
    std::size_t scheduledCount() const { return m_scheduled.size(); }

private:
    class Call;
    // Time is kept in whole nanoseconds, so that steps like 0.1 + 0.1 + 0.1 meet a delay of 0.3 exactly.
    using Nanoseconds = std::int64_t;
    using Key = std::pair<Nanoseconds, std::uint64_t>;
    static Nanoseconds nanoseconds(double seconds);

    Nanoseconds m_now;
    double m_wallOrigin { 0 };
    std::uint64_t m_nextSequence { 0 };
    std::map<Key, std::shared_ptr<Call>> m_scheduled;
    std::mutex m_postedMutex;
    std::deque<Callback> m_posted;
};

} // namespace zembrio
