// The "baseline, wait, measure" step of the sources that report rates (cpu, disk, network, processes): a
// sample compares a fresh reading with the one before it; without one, it reads, waits and reads again, so
// that the first payload of every run already carries rates.
#pragma once

#include "Platform/MainQueue.h"
#include "Support/WeakHandle.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zembrio {

// What a sampler asks its reader for: a baseline is only measured against, never reported, so a reader may
// leave out what a payload alone needs.
enum class SampleReading { Baseline, Current };

// Main thread only, like the source that owns it.
template <typename Reading> class RateSampler {
public:
    struct Stamped {
        Reading reading;
        double at { 0 }; // seconds on the main queue's clock, when the reading arrived
    };
    // Hands a reading back on the main thread, inside the read or later.
    using Deliver = std::function<void(Reading)>;
    using Read = std::function<void(SampleReading, Deliver)>;
    using Measure = std::function<void(const Stamped& earlier, const Stamped& current)>;

    // The queue carries the wait and the clock.
    RateSampler(MainQueue& queue, double baselineDelay, Read read)
        : m_queue(queue)
        , m_delay(baselineDelay)
        , m_read(std::move(read))
    {
    }
    RateSampler(const RateSampler&) = delete;
    RateSampler& operator=(const RateSampler&) = delete;

    // Reads and measures against the last reading; without one, reads a baseline (which becomes the last
    // reading at once), waits the delay, reads and measures against it. The current reading then becomes
    // the last one. A reading that arrives after the sampler is gone is dropped and nothing is measured.
    void sample(Measure measure)
    {
        if (m_last)
            return measureFrom(m_last, m_run, std::move(measure));
        read(SampleReading::Baseline, m_run,
            [self = m_weakFactory.handle(), run = m_run, measure = std::move(measure)](
                RateSampler& sampler, Kept baseline) mutable {
                std::erase_if(sampler.m_waits, [](const ScheduledCall& call) { return !call.pending(); });
                sampler.m_waits.push_back(sampler.m_queue.schedule(sampler.m_delay,
                    [self, baseline = std::move(baseline), run, measure = std::move(measure)]() mutable {
                        if (auto* sampler = self.get())
                            sampler->measureFrom(std::move(baseline), run, std::move(measure));
                    }));
            });
    }

    // Forgets the last reading, as a source's stop does: the next sample takes a baseline again. A sample
    // still in flight measures against its own earlier reading but leaves its reading to nobody.
    void forget()
    {
        m_last.reset();
        ++m_run;
    }

private:
    using Kept = std::shared_ptr<const Stamped>;

    // Reads and stamps the reading, keeps it as the last one unless forget() came since the sample's `run`
    // began, and hands it on while the sampler lives.
    void read(SampleReading what, std::uint64_t run, std::function<void(RateSampler&, Kept)> then)
    {
        m_read(what, [self = m_weakFactory.handle(), run, then = std::move(then)](Reading reading) {
            auto* kept = self.get();
            if (!kept)
                return;
            RateSampler& sampler = *kept;
            auto stamped
                = std::make_shared<const Stamped>(Stamped { std::move(reading), sampler.m_queue.now() });
            if (run == sampler.m_run)
                sampler.m_last = stamped;
            then(sampler, std::move(stamped));
        });
    }

    void measureFrom(Kept earlier, std::uint64_t run, Measure measure)
    {
        read(SampleReading::Current, run,
            [earlier = std::move(earlier), measure = std::move(measure)](
                RateSampler&, Kept current) { measure(*earlier, *current); });
    }

    MainQueue& m_queue;
    double m_delay;
    Read m_read;
    std::shared_ptr<const Stamped> m_last;
    // Counts forget() calls, so that a reading taken before one does not become the next run's baseline.
    std::uint64_t m_run { 0 };
    std::vector<ScheduledCall> m_waits;
    WeakHandleFactory<RateSampler> m_weakFactory { *this };
};

} // namespace zembrio
