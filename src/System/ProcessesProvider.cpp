// The processes source: the list read on the work queue, CPU shares and the two lists on the main thread.
#include "System/ProcessesProvider.h"

#include "System/PayloadValues.h"

#include <algorithm>
#include <numeric>

namespace zembrio {

ProcessesProvider::ProcessesProvider(MainQueue& queue, ProcessReader reader, std::shared_ptr<WorkQueue> work)
    : m_queue(queue)
    , m_reader(std::make_shared<const ProcessReader>(std::move(reader)))
    , m_work(std::move(work))
    , m_self(std::make_shared<ProcessesProvider*>(this))
{
}

void ProcessesProvider::stop()
{
    m_previous.reset();
}

void ProcessesProvider::sample(SampleCallback done)
{
    if (m_previous) {
        measure(std::move(done));
        return;
    }
    Handle handle = m_self;
    read([handle, done = std::move(done)](Processes processes) mutable {
        auto self = handle.lock();
        if (!self)
            return;
        ProcessesProvider& provider = **self;
        provider.m_previous = Previous { cpuIndex(*processes), provider.m_queue.now() };
        std::erase_if(provider.m_waits, [](const ScheduledCall& call) { return !call.pending(); });
        provider.m_waits.push_back(
            provider.m_queue.schedule(baselineDelay, [handle, done = std::move(done)]() mutable {
                if (auto self = handle.lock())
                    (**self).measure(std::move(done));
            }));
    });
}

void ProcessesProvider::read(std::function<void(Processes)> done)
{
    Handle handle = m_self;
    m_work->async([reader = m_reader, &queue = m_queue, handle, done = std::move(done)]() mutable {
        auto processes = std::make_shared<std::vector<ProcessSample>>(reader->readProcesses());
        queue.post([handle, processes, done = std::move(done)] {
            if (handle.lock())
                done(processes);
        });
    });
}

void ProcessesProvider::measure(SampleCallback done)
{
    Handle handle = m_self;
    read([handle, done = std::move(done)](Processes processes) {
        auto self = handle.lock();
        if (!self)
            return;
        ProcessesProvider& provider = **self;
        double now = provider.m_queue.now();
        CPUPercents percents;
        if (provider.m_previous) {
            auto elapsed = integerValue<std::uint64_t>((now - provider.m_previous->at) * 1e9).value_or(0);
            percents = cpuPercent(provider.m_previous->cpu, *processes, elapsed);
        }
        provider.m_previous = Previous { cpuIndex(*processes), now };
        done(payload(*processes, percents));
    });
}

ProcessesProvider::CPUTimes ProcessesProvider::cpuIndex(const std::vector<ProcessSample>& processes)
{
    CPUTimes index;
    index.reserve(processes.size());
    for (const auto& process : processes)
        index.emplace(process.pid, process.cpuTime);
    return index;
}

ProcessesProvider::CPUPercents ProcessesProvider::cpuPercent(
    const CPUTimes& previous, const std::vector<ProcessSample>& current, std::uint64_t elapsedNanoseconds)
{
    CPUPercents percents;
    if (elapsedNanoseconds == 0)
        return percents;
    percents.reserve(current.size());
    for (const auto& process : current) {
        auto before = previous.find(process.pid);
        if (before == previous.end() || before->second > process.cpuTime)
            continue;
        percents.emplace(process.pid,
            static_cast<double>(process.cpuTime - before->second) / static_cast<double>(elapsedNanoseconds)
                * 100);
    }
    return percents;
}

Json ProcessesProvider::describe(const ProcessSample& process, const CPUPercents& percents)
{
    auto percent = percents.find(process.pid);
    return Json {
        { "pid", process.pid },
        { "name", process.name },
        { "cpu", rounded(percent == percents.end() ? 0 : percent->second, 1) },
        { "memory", process.memory },
    };
}

Json ProcessesProvider::payload(const std::vector<ProcessSample>& processes, const CPUPercents& percents)
{
    std::vector<double> cpu(processes.size(), 0);
    for (std::size_t i = 0; i < processes.size(); ++i) {
        if (auto found = percents.find(processes[i].pid); found != percents.end())
            cpu[i] = found->second;
    }
    // Only the first ten of each order are needed; the index breaks ties, which keeps the sort stable.
    auto top = [&](auto larger) {
        std::vector<std::size_t> order(processes.size());
        std::iota(order.begin(), order.end(), 0);
        std::size_t length = std::min(listLength, order.size());
        std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(length), order.end(),
            [&](std::size_t a, std::size_t b) { return larger(a, b) || (!larger(b, a) && a < b); });
        Json list = Json::array();
        for (std::size_t i = 0; i < length; ++i)
            list.push_back(describe(processes[order[i]], percents));
        return list;
    };
    return Json {
        { "count", processes.size() },
        { "byCpu", top([&](std::size_t a, std::size_t b) { return cpu[a] > cpu[b]; }) },
        { "byMemory",
            top([&](std::size_t a, std::size_t b) { return processes[a].memory > processes[b].memory; }) },
    };
}

} // namespace zembrio
