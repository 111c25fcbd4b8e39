// The data source "processes": how many processes run, and the ten that use the most CPU and the ten that
// hold the most memory.
#pragma once

#include "Platform/MainQueue.h"
#include "Platform/WorkQueue.h"
#include "System/ProcessReader.h"
#include "System/RateSampler.h"
#include "System/SystemProvider.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace zembrio {

// Main thread only. The process list is read on the source's own work queue.
class ProcessesProvider final : public SystemProvider {
public:
    using CPUTimes = std::unordered_map<std::int32_t, std::uint64_t>;
    using CPUPercents = std::unordered_map<std::int32_t, double>;

    // How long the first sample after a start waits between its two readings, so that it carries CPU use.
    static constexpr double baselineDelay = 0.5;
    // How many processes each list holds at most.
    static constexpr std::size_t listLength = 10;

    // The work queue is the source's own.
    ProcessesProvider(MainQueue&, ProcessReader, std::shared_ptr<WorkQueue>);
    ProcessesProvider(const ProcessesProvider&) = delete;
    ProcessesProvider& operator=(const ProcessesProvider&) = delete;

    std::string name() const override { return "processes"; }
    std::optional<double> defaultInterval() const override { return 3; }
    double minimumInterval() const override { return 1; }

    void stop() override;
    // {"count", "byCpu", "byMemory"}.
    void sample(SampleCallback) override;

    // Process identifier to CPU time; the first entry for an identifier wins.
    static CPUTimes cpuIndex(const std::vector<ProcessSample>&);

    // Percent of one core since the previous reading, for each process with a previous CPU time that is not
    // above its current one (a reused identifier has less); none at all when no time passed.
    static CPUPercents cpuPercent(
        const CPUTimes& previous, const std::vector<ProcessSample>&, std::uint64_t elapsedNanoseconds);

    // The payload of one reading: the count and both lists, ties kept in the reading's order.
    static Json payload(const std::vector<ProcessSample>&, const CPUPercents&);

    // {"pid", "name", "cpu", "memory"}, "cpu" with one decimal place and 0 without a figure.
    static Json describe(const ProcessSample&, const CPUPercents&);

private:
    using Sampler = RateSampler<std::vector<ProcessSample>>;

    void read(Sampler::Deliver);
    static Json measure(const Sampler::Stamped& earlier, const Sampler::Stamped& current);

    MainQueue& m_queue;
    std::shared_ptr<const ProcessReader> m_reader;
    std::shared_ptr<WorkQueue> m_work;
    Sampler m_sampler;
};

} // namespace zembrio
