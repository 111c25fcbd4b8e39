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
    , m_sampler(queue, baselineDelay,
          [this](SampleReading what, Sampler::Deliver deliver) { read(what, std::move(deliver)); })
{
}

DiskProvider::~DiskProvider() = default;

void DiskProvider::start(ProviderContext context)
{
    m_mountsChanged = m_mounts.changed.connect([refresh = std::move(context.refresh)] {
        if (refresh)
            refresh();
    });
}

void DiskProvider::stop()
{
    m_mountsChanged.reset();
    m_sampler.forget();
}

void DiskProvider::sample(SampleCallback done)
{
    m_sampler.sample([done = std::move(done)](const Sampler::Stamped& earlier,
                         const Sampler::Stamped& current) { done(payload(earlier, current)); });
}

void DiskProvider::read(SampleReading what, Sampler::Deliver deliver)
{
    // A baseline needs only the counters; the volume list waits for the reading that is reported.
    m_work->async([reader = m_reader, &queue = m_queue, what, deliver = std::move(deliver)]() mutable {
        auto reading = std::make_shared<Reading>();
        if (what == SampleReading::Current)
            reading->volumes = reader->readVolumes();
        reading->totals = reader->readIOTotals();
        queue.post([reading, deliver = std::move(deliver)] { deliver(std::move(*reading)); });
    });
}

Json DiskProvider::payload(const Sampler::Stamped& earlier, const Sampler::Stamped& current)
{
    double seconds = current.at - earlier.at;
    const DiskIOTotals& totals = current.reading.totals;
    double readRate = rate(totals.read, earlier.reading.totals.read, seconds);
    double writeRate = rate(totals.written, earlier.reading.totals.written, seconds);

    Json volumes = Json::array();
    for (const auto& values : current.reading.volumes) {
        if (auto volume = volumeObject(values))
            volumes.push_back(std::move(*volume));
    }
    return Json {
        { "volumes", std::move(volumes) },
        { "read", wholeRate(readRate) },
        { "write", wholeRate(writeRate) },
        { "totalRead", totals.read },
        { "totalWritten", totals.written },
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
