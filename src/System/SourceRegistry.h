// The one list of the application's data sources: nineteen names in a fixed order, each with its intervals
// and the factory that makes its source, and the services the factories make them with.
#pragma once

#include "Platform/DesktopSession.h"
#include "Platform/DisplayList.h"
#include "Platform/MainQueue.h"
#include "Platform/PictureCoder.h"
#include "Platform/SourcePlatform.h"
#include "Platform/WindowCapture.h"
#include "Platform/Workspace.h"
#include "System/AppVolumeMixer.h"
#include "System/NowPlayingArtwork.h"
#include "System/PhotoLibrary.h"
#include "System/ScreenCaptureFrames.h"
#include "System/Sysctl.h"
#include "System/SystemProvider.h"
#include "System/TextCaptureController.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

// What sources are built with; everything here outlives the sources. Sources use nothing of the platform
// but what is handed in here, so that the app makes each service once and tests hand in fakes.
// What the screen-capture source streams with, borrowed but for the frame store, which the app shares with
// the pages' URL scheme.
struct ScreenCaptureSetup {
    WindowCapture& capture;
    PictureCoder& coder;
    std::shared_ptr<ScreenCaptureFrameStore> frames;
};

struct SourceServices {
    MainQueue& queue;
    // The system files ("/" on a live system).
    Sysctl system;
    DisplayList& displays;
    DesktopSession& session;
    SourcePlatform platform;
    // Where the now-playing source keeps its cover image; the app shares it with the pages' URL scheme.
    std::shared_ptr<NowPlayingArtwork> artwork { std::make_shared<NowPlayingArtwork>() };
    // The support folder, where "activity-today.json" is kept; empty (as in most tests) keeps no file.
    std::filesystem::path supportDirectory {};
    // The photo library, which the app shares with the pages' URL scheme for the thumbnails; without it
    // the photos source is not made.
    std::shared_ptr<PhotoLibrary> photos {};
    // The per-app volume mixer, which the app shares with the audio source; without one (as in most tests)
    // the audio source makes its own, keeping no file.
    std::shared_ptr<AppVolumeMixer> mixer {};
    // The text-capture controller, which the app starts at launch; without it the text-capture source is
    // not made.
    std::shared_ptr<TextCaptureController> textCapture {};
    // Without it the screen-capture source is not made.
    std::optional<ScreenCaptureSetup> screenCapture {};
};

struct SourceRow {
    using Factory = std::function<std::unique_ptr<SystemProvider>(const SourceServices&)>;

    std::string name;
    // In seconds, as the source reports them (SystemProvider::defaultInterval and minimumInterval); the
    // widget runtime's own table of the sources keeps the same figures.
    std::optional<double> defaultInterval;
    double minimumInterval { 1 };
    // Empty while the source is not built yet: the hub then answers its name as an unknown source. A
    // factory gives nothing when the services lack what its source needs (as tests that build other
    // sources leave out the photo library), with the same outcome.
    Factory make;
};

// The nineteen rows in order: "system", "cpu", "memory", "disk", "battery", "network", "audio", "displays",
// "apps", "processes", "nowPlaying", "calendar", "reminders", "photos", "screenCapture", "files",
// "bluetooth", "activity", "textCapture".
const std::vector<SourceRow>& sourceRegistry();

// One source of every row that has a factory, in the rows' order. Nothing is started.
std::vector<std::unique_ptr<SystemProvider>> defaultProviders(const SourceServices&);

} // namespace zembrio
