// The data source "disk": the mounted local volumes with their capacities, and how many bytes per second the
// disks read and write.
#pragma once

#include "Platform/MainQueue.h"
#include "Platform/MountEvents.h"
#include "Platform/WorkQueue.h"
#include "System/DiskReader.h"
#include "System/RateSampler.h"
#include "System/SystemProvider.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace zembrio {

// Main thread only. The volume list and the counters are read on the work queue.
class DiskProvider final : public SystemProvider {
public:
    // How long the first sample after a start waits between its two readings, so that it carries rates.
    static constexpr double baselineDelay = 0.25;

    // The work queue is the source's own; the mount events outlive the source.
    DiskProvider(MainQueue&, DiskReader, std::shared_ptr<WorkQueue>, MountEvents&);
    ~DiskProvider() override;
    DiskProvider(const DiskProvider&) = delete;
    DiskProvider& operator=(const DiskProvider&) = delete;

    std::string name() const override { return "disk"; }
    std::optional<double> defaultInterval() const override { return 5; }
    double minimumInterval() const override { return 1; }

    // Asks the hub for a sample whenever a file system is mounted or unmounted.
    void start(ProviderContext) override;
    void stop() override;
    // {"volumes", "read", "write", "totalRead", "totalWritten"}.
    void sample(SampleCallback) override;

    // The payload object of one volume: "name" (its label, else the last component of its mount point),
    // "path", "total", "available", "used", "usage", "isInternal", "isRemovable" and "isRoot". Nothing for
    // a volume that says it is not local or whose total capacity is missing or 0. As df counts them,
    // "used" is total minus free (total minus available without a free figure) and "usage" is used over
    // used plus available, so blocks kept for the administrator are left out of both.
    static std::optional<Json> volumeObject(const DiskVolumeValues&);

    // Bytes per second from one counter reading to the next: 0 when no time passed (or the clock went
    // back) and when the counter went backwards (a disk went away).
    static double rate(std::uint64_t current, std::uint64_t previous, double seconds);

    // A rate as the payload's whole number: to the nearest whole number, halves away from zero; 0 when it
    // is not finite or out of range.
    static std::int64_t wholeRate(double);

private:
    struct Reading {
        std::vector<DiskVolumeValues> volumes; // empty in a baseline
        DiskIOTotals totals;
    };
    using Sampler = RateSampler<Reading>;

    void read(SampleReading, Sampler::Deliver);
    static Json payload(const Sampler::Stamped& earlier, const Sampler::Stamped& current);

    MainQueue& m_queue;
    std::shared_ptr<const DiskReader> m_reader;
    std::shared_ptr<WorkQueue> m_work;
    MountEvents& m_mounts;
    Connection m_mountsChanged;
    Sampler m_sampler;
};

} // namespace zembrio
