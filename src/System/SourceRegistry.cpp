// The registry's rows. A source is added by giving its row a factory.
#include "System/SourceRegistry.h"

#include "System/BatteryProvider.h"
#include "System/BluetoothProvider.h"
#include "System/CPUProvider.h"
#include "System/DiskProvider.h"
#include "System/DisplaysProvider.h"
#include "System/MemoryProvider.h"
#include "System/NetworkProvider.h"
#include "System/ProcessesProvider.h"
#include "System/SystemInfoProvider.h"

namespace zembrio {

namespace {

std::unique_ptr<SystemProvider> makeSystemInfo(const SourceServices& services)
{
    return std::make_unique<SystemInfoProvider>(services.system, services.session);
}

std::unique_ptr<SystemProvider> makeCPU(const SourceServices& services)
{
    return std::make_unique<CPUProvider>(services.queue, services.system);
}

std::unique_ptr<SystemProvider> makeMemory(const SourceServices& services)
{
    return std::make_unique<MemoryProvider>(services.system);
}

std::unique_ptr<SystemProvider> makeDisplays(const SourceServices& services)
{
    return std::make_unique<DisplaysProvider>(services.displays);
}

// The sources that pick their own platform services (worker threads, the system bus, GIO's monitors) take
// the registry's services as a whole.
template <typename Provider>
std::unique_ptr<SystemProvider> makeWithServices(const SourceServices& services)
{
    return std::make_unique<Provider>(services);
}

} // namespace

const std::vector<SourceRow>& sourceRegistry()
{
    static const std::vector<SourceRow> rows {
        { "system", makeSystemInfo },
        { "cpu", makeCPU },
        { "memory", makeMemory },
        { "disk", makeWithServices<DiskProvider> },
        { "battery", makeWithServices<BatteryProvider> },
        { "network", makeWithServices<NetworkProvider> },
        { "audio", {} },
        { "displays", makeDisplays },
        { "apps", {} },
        { "processes", makeWithServices<ProcessesProvider> },
        { "nowPlaying", {} },
        { "calendar", {} },
        { "reminders", {} },
        { "photos", {} },
        { "screenCapture", {} },
        { "files", {} },
        { "bluetooth", makeWithServices<BluetoothProvider> },
        { "activity", {} },
        { "textCapture", {} },
    };
    return rows;
}

std::vector<std::unique_ptr<SystemProvider>> defaultProviders(const SourceServices& services)
{
    std::vector<std::unique_ptr<SystemProvider>> providers;
    for (const auto& row : sourceRegistry()) {
        if (row.make)
            providers.push_back(row.make(services));
    }
    return providers;
}

} // namespace zembrio
