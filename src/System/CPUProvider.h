// The "cpu" source: overall and per-processor usage from the change of the tick counters between two
// readings of /proc/stat, core counts, load averages and the processor's name.
#pragma once

#include "Platform/MainQueue.h"
#include "System/RateSampler.h"
#include "System/Sysctl.h"
#include "System/SystemProvider.h"

#include <optional>
#include <string>
#include <vector>

namespace zembrio {

// One processor's counters: user, nice, system (with interrupt time), idle (with I/O wait).
struct CPUTicks {
    double user { 0 };
    double system { 0 };
    double idle { 0 };
    double nice { 0 };

    double total() const { return user + system + idle + nice; }
    bool operator==(const CPUTicks&) const = default;
};

// Percentages of the time that passed.
struct CPUUsage {
    double usage { 0 };
    double user { 0 };
    double system { 0 };
    double idle { 0 };

    bool operator==(const CPUUsage&) const = default;
};

class CPUProvider final : public SystemProvider {
public:
    struct Usage {
        CPUUsage overall;
        std::vector<CPUUsage> cores;
    };

    // The queue carries the quarter-second wait of a run's first sample.
    CPUProvider(MainQueue&, Sysctl);
    ~CPUProvider() override;

    std::string name() const override { return "cpu"; }
    std::optional<double> defaultInterval() const override { return 1.0; }
    double minimumInterval() const override { return 0.5; }
    void stop() override;
    void sample(SampleCallback) override;

    // The counters of every processor in the system's order; empty when /proc/stat cannot be read.
    static std::vector<CPUTicks> readTicks(const Sysctl&);
    // The usage over the time between two readings. A processor missing from `previous` counts from zero;
    // a counter that went backwards counts as no time; with no time passed, idle is 100.
    static Usage usage(const std::vector<CPUTicks>& previous, const std::vector<CPUTicks>& current);
    // The processor's name from /proc/cpuinfo, or nothing.
    static std::optional<std::string> readModel(const Sysctl&);
    // The number of processors in a kernel CPU list such as "0-7,16,18-19", or nothing when it is not one.
    static std::optional<int> countCPUList(std::string_view list);

private:
    using Sampler = RateSampler<std::vector<CPUTicks>>;

    void finishSample(
        const Sampler::Stamped& earlier, const Sampler::Stamped& current, const SampleCallback&);
    void readConstantsOnce();

    Sysctl m_system;
    Sampler m_sampler;
    bool m_constantsRead { false };
    std::optional<std::string> m_model;
    std::optional<int> m_performanceCores;
    std::optional<int> m_efficiencyCores;
};

} // namespace zembrio
