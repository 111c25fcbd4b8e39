// The registry's rows. A source is added by giving its row a factory.
#include "System/SourceRegistry.h"

#include "System/ActivityProvider.h"
#include "System/AppsProvider.h"
#include "System/AudioProvider.h"
#include "System/BatteryProvider.h"
#include "System/BluetoothProvider.h"
#include "System/CPUProvider.h"
#include "System/CalendarProvider.h"
#include "System/DiskProvider.h"
#include "System/DisplaysProvider.h"
#include "System/FilesProvider.h"
#include "System/MemoryProvider.h"
#include "System/NetworkProvider.h"
#include "System/NowPlayingProvider.h"
#include "System/PhotosProvider.h"
#include "System/ProcessesProvider.h"
#include "System/RemindersProvider.h"
#include "System/ScreenCaptureProvider.h"
#include "System/SystemInfoProvider.h"
#include "System/TextCaptureProvider.h"

#include <filesystem>
#include <unistd.h>

namespace zembrio {

namespace {

// Every factory here takes the same services and returns a base pointer, so that a row can hold it
// as its SourceRow::Factory. Each picks out just what its source's constructor asks for.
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

std::unique_ptr<SystemProvider> makeDisk(const SourceServices& services)
{
    // The four sources that take a serial (disk, processes, files and photos) each ask for one
    // under a name of their own, instead of sharing one.
    return std::make_unique<DiskProvider>(services.queue, DiskReader(services.system),
        services.platform.work.makeSerial("zembrio-disk"), services.platform.mounts);
}

std::unique_ptr<SystemProvider> makeBattery(const SourceServices& services)
{
    return std::make_unique<BatteryProvider>(PowerSupplyReader(services.system), services.platform.systemBus);
}

std::unique_ptr<SystemProvider> makeNetwork(const SourceServices& services)
{
    return std::make_unique<NetworkProvider>(services.queue, NetworkReader(services.system),
        services.platform.network, services.platform.systemBus);
}

std::unique_ptr<SystemProvider> makeProcesses(const SourceServices& services)
{
    return std::make_unique<ProcessesProvider>(
        services.queue, ProcessReader(services.system), services.platform.work.makeSerial("zembrio-procs"));
}

std::unique_ptr<SystemProvider> makeBluetooth(const SourceServices& services)
{
    return std::make_unique<BluetoothProvider>(services.platform.systemBus);
}

// The helper beside the running executable.
std::optional<HelperCommand> bundledNowPlayingHelper()
{
    // With an error_code, read_symlink reports a failure through it and returns an empty path
    // instead of throwing, so a failure here costs the source its helper and not the making of all
    // the sources.
    std::error_code error;
    // On Linux this link names the running executable whatever the working directory is. A target
    // of /opt/app/bin/main gives /opt/app/bin as the folder to look in.
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !executable.is_absolute())
        return std::nullopt;
    return NowPlayingStream::bundledHelper(executable.parent_path());
}

std::unique_ptr<SystemProvider> makeNowPlaying(const SourceServices& services)
{
    // The artwork pointer is dereferenced here, so it must not be null; SourceServices fills it by
    // default. The helper is optional, and the source is made with or without one.
    return std::make_unique<NowPlayingProvider>(
        NowPlayingServices { services.queue, services.platform.sessionBus, services.platform.helpers,
            bundledNowPlayingHelper(), *services.artwork });
}

std::unique_ptr<SystemProvider> makeApps(const SourceServices& services)
{
    return std::make_unique<AppsProvider>(services.platform.apps);
}

std::unique_ptr<SystemProvider> makeActivity(const SourceServices& services)
{
    std::filesystem::path file;
    // The path stays empty when there is no support folder. Joining the name to an empty folder
    // would give a bare relative path, and so a file in the working directory.
    if (!services.supportDirectory.empty())
        file = services.supportDirectory / ActivityProvider::documentName;
    return std::make_unique<ActivityProvider>(
        ActivityProvider::Services { services.queue, services.platform.input, services.session,
            services.platform.apps, std::move(file), static_cast<std::int64_t>(getpid()) });
}

std::unique_ptr<SystemProvider> makeFiles(const SourceServices& services)
{
    return std::make_unique<FilesProvider>(FilesProvider::Services {
        services.queue, services.platform.workspace, services.platform.work.makeSerial("zembrio-files") });
}

std::unique_ptr<SystemProvider> makePhotos(const SourceServices& services)
{
    // A null result is how a factory declines: defaultProviders leaves the source out, and the hub
    // then has no "photos" to run.
    if (!services.photos)
        return nullptr;
    // The workspace goes in by address, so it has to stay alive for as long as the source does.
    return std::make_unique<PhotosProvider>(PhotosServices { services.queue, services.platform.consent,
        services.photos, services.platform.work.makeSerial("zembrio-photos"), &services.platform.workspace });
}

std::unique_ptr<SystemProvider> makeCalendar(const SourceServices& services)
{
    return std::make_unique<CalendarProvider>(
        services.queue, services.platform.events, services.platform.consent);
}

std::unique_ptr<SystemProvider> makeReminders(const SourceServices& services)
{
    return std::make_unique<RemindersProvider>(services.platform.events, services.platform.consent);
}

std::unique_ptr<SystemProvider> makeAudio(const SourceServices& services)
{
    auto ownProcess = static_cast<std::int64_t>(getpid());
    // A mixer handed in is shared with its other owners, and this local pointer is a copy, so
    // moving it below leaves the one in the services intact. Otherwise a mixer is made for this
    // source alone, with an empty path because it keeps no file. It gets the same process id as
    // the source.
    auto mixer = services.mixer
        ? services.mixer
        : std::make_shared<AppVolumeMixer>(
            AppVolumeMixer::Services { services.platform.sound, services.platform.apps, ownProcess },
            std::filesystem::path());
    return std::make_unique<AudioProvider>(AudioProvider::Services {
        services.platform.sound, services.platform.apps, std::move(mixer), ownProcess });
}

std::unique_ptr<SystemProvider> makeScreenCapture(const SourceServices& services)
{
    // This test has to come first, as the members of the setup are read through the optional
    // below.
    if (!services.screenCapture)
        return nullptr;
    return std::make_unique<ScreenCaptureProvider>(ScreenCaptureServices { services.queue,
        services.platform.consent, services.platform.apps, services.screenCapture->capture,
        services.screenCapture->coder, services.screenCapture->frames, static_cast<std::int64_t>(getpid()) });
}

std::unique_ptr<SystemProvider> makeTextCapture(const SourceServices& services)
{
    if (!services.textCapture)
        return nullptr;
    return std::make_unique<TextCaptureProvider>(services.textCapture);
}

} // namespace

// The rows are built on the first call and live until the program ends, so callers may keep the
// reference. Their order is also the order in which defaultProviders makes the sources.
const std::vector<SourceRow>& sourceRegistry()
{
    // Each row gives the name, the default interval, the minimum and the factory. By the rule of
    // SourceHub::effectiveIntervals, "cpu" runs every 1 s when no interval is requested, and a
    // request for 0.2 s is raised to 0.5 s. A source with a default of none, such as "audio", gets
    // no timer even when an interval is requested. Names must be unique, since the hub finds
    // sources by them.
    static const std::vector<SourceRow> rows {
        { "system", 5, 1, makeSystemInfo },
        { "cpu", 1, 0.5, makeCPU },
        { "memory", 2, 1, makeMemory },
        { "disk", 5, 1, makeDisk },
        { "battery", 60, 10, makeBattery },
        { "network", 1, 0.5, makeNetwork },
        { "audio", std::nullopt, 1, makeAudio },
        { "displays", std::nullopt, 1, makeDisplays },
        { "apps", std::nullopt, 1, makeApps },
        { "processes", 3, 1, makeProcesses },
        { "nowPlaying", std::nullopt, 1, makeNowPlaying },
        { "calendar", 300, 60, makeCalendar },
        { "reminders", 300, 60, makeReminders },
        { "photos", 3600, 60, makePhotos },
        { "screenCapture", std::nullopt, 1, makeScreenCapture },
        { "files", std::nullopt, 1, makeFiles },
        { "bluetooth", 60, 15, makeBluetooth },
        { "activity", 2, 1, makeActivity },
        { "textCapture", std::nullopt, 1, makeTextCapture },
    };
    return rows;
}

// Each call makes a new set of sources, owned by the caller.
std::vector<std::unique_ptr<SystemProvider>> defaultProviders(const SourceServices& services)
{
    std::vector<std::unique_ptr<SystemProvider>> providers;
    for (const auto& row : sourceRegistry()) {
        // Calling an empty std::function would throw, so a row without a factory is passed over
        // first.
        if (!row.make)
            continue;
        // Null results are dropped, so the list holds only real sources. Services without a photo
        // library, a screen-capture setup and a text-capture controller give 16 sources from the
        // 19 rows.
        if (auto provider = row.make(services))
            providers.push_back(std::move(provider));
    }
    return providers;
}

} // namespace zembrio
