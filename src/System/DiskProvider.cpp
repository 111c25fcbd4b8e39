// The disk source: readings on the work queue, rates and payload on the main thread.
#include "System/DiskProvider.h"

#include "System/PayloadValues.h"

#include <cmath>
#include <filesystem>

namespace zembrio {

DiskProvider::DiskProvider(
    MainQueue& queue, DiskReader reader, std::shared_ptr<WorkQueue> work, MountEvents& mounts)
    : m_queue(queue)
    , m_reader(std::make_shared<const DiskReader>(std::move(reader)))
    , m_work(std::move(work))
    , m_mounts(mounts)
    , m_self(std::make_shared<DiskProvider*>(this))
{
}

DiskProvider::~DiskProvider()
{
    m_mounts.setChangeHandler({});
}

void DiskProvider::start(ProviderContext context)
{
    m_mounts.setChangeHandler([refresh = std::move(context.refresh)] {
        if (refresh)
            refresh();
    });
}

void DiskProvider::stop()
{
    m_mounts.setChangeHandler({});
    m_previous.reset();
}

void DiskProvider::sample(SampleCallback done)
{
    if (m_previous) {
        readAll(std::move(done));
        return;
    }
    Handle handle = m_self;
    readTotals([handle, done = std::move(done)](DiskIOTotals totals) mutable {
        auto self = handle.lock();
        if (!self)
            return;
        DiskProvider& provider = **self;
        provider.m_previous = Previous { totals, provider.m_queue.now() };
        // The wait ends the same way whether or not another sample replaced the baseline meanwhile.
        provider.m_waits.push_back(
            provider.m_queue.schedule(baselineDelay, [handle, done = std::move(done)]() mutable {
                if (auto self = handle.lock())
                    (**self).readAll(std::move(done));
            }));
        std::erase_if(provider.m_waits, [](const ScheduledCall& call) { return !call.pending(); });
    });
}

void DiskProvider::readTotals(std::function<void(DiskIOTotals)> done)
{
    m_work->async([reader = m_reader, &queue = m_queue, done = std::move(done)]() mutable {
        DiskIOTotals totals = reader->readIOTotals();
        queue.post([totals, done = std::move(done)] { done(totals); });
    });
}

void DiskProvider::readAll(SampleCallback done)
{
    Handle handle = m_self;
    m_work->async([reader = m_reader, &queue = m_queue, handle, done = std::move(done)]() mutable {
        auto reading = std::make_shared<Reading>(Reading { reader->readVolumes(), reader->readIOTotals() });
        queue.post([handle, reading, done = std::move(done)] {
            if (auto self = handle.lock())
                done((**self).payload(*reading));
        });
    });
}

Json DiskProvider::payload(const Reading& reading)
{
    double now = m_queue.now();
    double readRate = 0;
    double writeRate = 0;
    if (m_previous) {
        double seconds = now - m_previous->at;
        readRate = rate(reading.totals.read, m_previous->totals.read, seconds);
        writeRate = rate(reading.totals.written, m_previous->totals.written, seconds);
    }
    m_previous = Previous { reading.totals, now };

    Json volumes = Json::array();
    for (const auto& values : reading.volumes) {
        if (auto volume = volumeObject(values))
            volumes.push_back(std::move(*volume));
    }
    return Json {
        { "volumes", std::move(volumes) },
        { "read", wholeRate(readRate) },
        { "write", wholeRate(writeRate) },
        { "totalRead", reading.totals.read },
        { "totalWritten", reading.totals.written },
    };
}

std::optional<Json> DiskProvider::volumeObject(const DiskVolumeValues& values)
{
    if (values.isLocal == false)
        return std::nullopt;
    if (!values.totalCapacity || *values.totalCapacity < 1)
        return std::nullopt;
    std::uint64_t total = *values.totalCapacity;
    std::uint64_t available
        = values.availableCapacityForImportantUsage.value_or(values.availableCapacity.value_or(0));
    // Linux keeps blocks for the administrator (5 % on ext4 by default). Like df, they count as neither
    // used nor available: used is what is not free, and the usage is of the part users can fill. Counted
    // as used, they would put an empty disk at 5 % and a nearly full one far above what df says.
    std::uint64_t notUsed = values.availableCapacity.value_or(available);
    std::uint64_t used = total > notUsed ? total - notUsed : 0;
    double usable = static_cast<double>(used) + static_cast<double>(available);

    std::string name;
    if (values.name) {
        name = *values.name;
    } else {
        std::filesystem::path path(values.path);
        name = path.filename().string();
        if (name.empty())
            name = path.parent_path().filename().string();
        if (name.empty())
            name = "/";
    }
    return Json {
        { "name", name },
        { "path", values.path },
        { "total", total },
        { "available", available },
        { "used", used },
        { "usage", rounded(static_cast<double>(used) / usable * 100, 1) },
        { "isInternal", values.isInternal.value_or(false) },
        { "isRemovable", values.isRemovable.value_or(false) || values.isEjectable.value_or(false) },
        { "isRoot", values.isRootFileSystem.value_or(false) },
    };
}

double DiskProvider::rate(std::uint64_t current, std::uint64_t previous, double seconds)
{
    if (!(seconds > 0) || current < previous)
        return 0;
    return static_cast<double>(current - previous) / seconds;
}

std::int64_t DiskProvider::wholeRate(double value)
{
    return wholeNumber(std::round(value)).value_or(0);
}

} // namespace zembrio
