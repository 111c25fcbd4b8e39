// The registry's rows. A source is added by giving its row a factory.
#include "System/SourceRegistry.h"

#include "System/CPUProvider.h"
#include "System/DisplaysProvider.h"
#include "System/MemoryProvider.h"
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

} // namespace

const std::vector<SourceRow>& sourceRegistry()
{
    static const std::vector<SourceRow> rows {
        { "system", makeSystemInfo },
        { "cpu", makeCPU },
        { "memory", makeMemory },
        { "disk", {} },
        { "battery", {} },
        { "network", {} },
        { "audio", {} },
        { "displays", makeDisplays },
        { "apps", {} },
        { "processes", {} },
        { "nowPlaying", {} },
        { "calendar", {} },
        { "reminders", {} },
        { "photos", {} },
        { "screenCapture", {} },
        { "files", {} },
        { "bluetooth", {} },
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
