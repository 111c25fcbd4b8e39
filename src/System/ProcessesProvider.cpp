// The processes source: the list read on the work queue, CPU shares and the two lists on the main thread.
#include "System/ProcessesProvider.h"

#include "System/PayloadValues.h"

#include <algorithm>
#include <numeric>

namespace zembrio {

// Reports how many processes run and which use the most CPU and memory. CPU use needs two
// readings, so the sampler asks read() for process lists and hands sample() an earlier and a
// current one, each with its time. The list is read on the work queue and posted back to the main
// queue, where measure() matches the two readings by pid and payload() orders the result.
ProcessesProvider::ProcessesProvider(MainQueue& queue, ProcessReader reader, std::shared_ptr<WorkQueue> work)
    : m_queue(queue)
    , m_reader(std::make_shared<const ProcessReader>(std::move(reader)))
    , m_work(std::move(work))
    , m_sampler(
          queue, baselineDelay, [this](SampleReading, Sampler::Deliver deliver) { read(std::move(deliver)); })
{
}

void ProcessesProvider::stop()
{
    m_sampler.forget();
}

void ProcessesProvider::sample(SampleCallback done)
{
    m_sampler.sample([done = std::move(done)](const Sampler::Stamped& earlier,
                         const Sampler::Stamped& current) { done(measure(earlier, current)); });
}

void ProcessesProvider::read(Sampler::Deliver deliver)
{
    // The job holds its own reference to the reader and does not touch the provider, but it refers
    // to the main queue, which must outlive it. The shared pointer lets the posted closure move
    // the list out without being mutable itself.
    m_work->async([reader = m_reader, &queue = m_queue, deliver = std::move(deliver)]() mutable {
        auto processes = std::make_shared<std::vector<ProcessSample>>(reader->readProcesses());
        queue.post([processes, deliver = std::move(deliver)] { deliver(std::move(*processes)); });
    });
}

Json ProcessesProvider::measure(const Sampler::Stamped& earlier, const Sampler::Stamped& current)
{
    // The times are in seconds: 2.0 apart gives 2,000,000,000 ns. Without a usable integer the
    // elapsed time is 0, and cpuPercent() then returns no shares.
    auto elapsed = integerValue<std::uint64_t>((current.at - earlier.at) * 1e9).value_or(0);
    return payload(current.reading, cpuPercent(cpuIndex(earlier.reading), current.reading, elapsed));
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
        // A process absent from the earlier reading has no baseline. One whose CPU time went down
        // must be a new process under a reused pid, and the unsigned subtraction below would wrap
        // round to a huge value.
        if (before == previous.end() || before->second > process.cpuTime)
            continue;
        // 100 stands for one core fully used, so a process with several threads can exceed it:
        // 3,000,000,000 ns of CPU time within 2,000,000,000 ns gives 150.
        percents.emplace(process.pid,
            static_cast<double>(process.cpuTime - before->second) / static_cast<double>(elapsedNanoseconds)
                * 100);
    }
    return percents;
}

Json ProcessesProvider::describe(const ProcessSample& process, const CPUPercents& percents)
{
    auto percent = percents.find(process.pid);
    // A process without a share is listed with 0 rather than left out.
    return Json {
        { "pid", process.pid },
        { "name", process.name },
        { "cpu", rounded(percent == percents.end() ? 0 : percent->second, 1) },
        { "memory", process.memory },
    };
}

Json ProcessesProvider::payload(const std::vector<ProcessSample>& processes, const CPUPercents& percents)
{
    // Runs parallel to the process list, so that the sort compares by index without looking up
    // pids, and on unrounded shares.
    std::vector<double> cpu(processes.size(), 0);
    for (std::size_t i = 0; i < processes.size(); ++i) {
        if (auto found = percents.find(processes[i].pid); found != percents.end())
            cpu[i] = found->second;
    }
    // Only the first ten of each order are needed; the index breaks ties, which keeps the sort stable.
    auto top = [&](auto larger) {
        std::vector<std::size_t> order(processes.size());
        std::iota(order.begin(), order.end(), 0);
        // With fewer processes than the list length, the sort's middle would otherwise lie past
        // the end.
        std::size_t length = std::min(listLength, order.size());
        std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(length), order.end(),
            [&](std::size_t a, std::size_t b) { return larger(a, b) || (!larger(b, a) && a < b); });
        Json list = Json::array();
        for (std::size_t i = 0; i < length; ++i)
            list.push_back(describe(processes[order[i]], percents));
        return list;
    };
    // The count covers every process read, not just those listed.
    return Json {
        { "count", processes.size() },
        { "byCpu", top([&](std::size_t a, std::size_t b) { return cpu[a] > cpu[b]; }) },
        { "byMemory",
            top([&](std::size_t a, std::size_t b) { return processes[a].memory > processes[b].memory; }) },
    };
}

} // namespace zembrio
