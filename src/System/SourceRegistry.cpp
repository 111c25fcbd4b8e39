// The registry's rows. A source is added by giving its row a factory.
#include "System/SourceRegistry.h"

namespace zembrio {

namespace {

template <typename Provider>
std::unique_ptr<SystemProvider> make(const SourceServices& services)
{
    return std::make_unique<Provider>(services);
}

} // namespace

const std::vector<SourceRow>& sourceRegistry()
{
    static const std::vector<SourceRow> rows {
        { "system", {} },
        { "cpu", {} },
        { "memory", {} },
        { "disk", {} },
        { "battery", {} },
        { "network", {} },
        { "audio", {} },
        { "displays", {} },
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
