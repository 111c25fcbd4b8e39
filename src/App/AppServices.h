// The subsystems the app model starts and calls at launch, each as the small interface the model needs, so
// that the start-up order is tested with recording fakes. Subsystems not built yet have NotBuiltYet… forms
// that do nothing (NotBuiltYetServices.h).
#pragma once

#include "Platform/DesktopIconsSwitch.h"
#include "Platform/ScreenGeometry.h"
#include "Platform/Workspace.h"
#include "Support/Result.h"
#include "Support/Signal.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

class WidgetStore;
// Declared with the desktop windows (Desktop/DesktopWindowController.h, Platform/DesktopWindow.h).
enum class Staged;
enum class Animated;

// The import coordinator: install links and widget package files.
class ImportRouter {
public:
    enum class RemoveAfterInstall { No, Yes };

    virtual ~ImportRouter() = default;
    // An install link ("zembrio://install?url=…").
    virtual void importLink(const std::string& url) = 0;
    // Records the path among the offered ones; with removal after install, a path offered before begins
    // nothing.
    virtual void importFile(const std::filesystem::path&, RemoveAfterInstall) = 0;
};

// One row of the community catalogue; the app uses the folder (the entry's id) and the name.
struct CommunityEntry {
    std::string folder;
    std::string name;
    bool operator==(const CommunityEntry&) const = default;
};

// The community widgets shipped with the app: refilling their folder and reading their catalogue.
class CommunityLibrary {
public:
    virtual ~CommunityLibrary() = default;
    // Brings the folder up to date with the archive; does nothing without one.
    virtual Status sync(
        const std::optional<std::filesystem::path>& archive, const std::filesystem::path& folder)
        = 0;
    // The folder's "catalog.json" entries in file order; empty when it cannot be read.
    virtual std::vector<CommunityEntry> catalog(const std::filesystem::path& folder) = 0;
};

// A subsystem that the app model starts once and that runs by itself from then on: software updates,
// moods, text capture, the agent tool host.
class AppService {
public:
    virtual ~AppService() = default;
    virtual void start() = 0;
};

// A subsystem that its owner keeps and others use as well, handed to the app model only to be started.
class BorrowedAppService final : public AppService {
public:
    explicit BorrowedAppService(AppService& service)
        : m_service(service)
    {
    }
    void start() override { m_service.start(); }

private:
    AppService& m_service;
};

// The per-app volume mixer, made at launch; it reads its saved per-app settings when made.
class VolumeMixer {
public:
    virtual ~VolumeMixer() = default;
    virtual bool hasSavedSettings() const = 0;
    virtual void listen() = 0;
    virtual void reconcile() = 0;
};

// The desktop layer as the app model starts it: desktop windows on every screen, and the other surfaces.
class DesktopSurfaces {
public:
    virtual ~DesktopSurfaces() = default;
    virtual void start() = 0;

    // Reloads every widget on every screen.
    virtual void refreshAll() = 0;
    // The arrangement of the desktop widgets by the pages ("bento" with "left", "center" or "right", or
    // "tidy" with "left"), keeping the rectangles free on the main screen; and the layouts put back.
    virtual void arrange(
        const std::string& mode, const std::string& anchor, const std::vector<ScreenRect>& avoid)
        = 0;
    virtual void undoArrange() = 0;
    virtual void resetToSavedPositions() = 0;
    // Hides the desktop widgets for a mood's backdrop, and shows them again.
    virtual void setStaged(Staged, Animated) = 0;
    // The number of widgets the pages have laid out, over all screens.
    virtual std::size_t loadedWidgetCount() const = 0;

    // Whether an arrangement can be undone, at start and after arrangements.
    Signal<bool> canUndoArrangeChanged;
    // The settings window should open on its widgets tab.
    Signal<> widgetsSettingsRequested;
};

// Everything the app model is made with besides its store. Every member must be set; the model owns them.
struct AppServices {
    // Made on first use, for the model's store.
    std::function<std::unique_ptr<DesktopSurfaces>(WidgetStore&)> makeDesktop;
    std::function<std::unique_ptr<ImportRouter>(WidgetStore&)> makeImporter;
    // Made at launch.
    std::function<std::unique_ptr<VolumeMixer>()> makeMixer;
    // Whether this system can set the volume of single apps.
    std::function<bool()> perAppAudioSupported;

    std::unique_ptr<CommunityLibrary> community;
    // The community-widget archive among the app's resources; none when it is not there.
    std::optional<std::filesystem::path> communityArchive;
    // Captures the login shell's environment once, off the main thread, and returns at once.
    std::function<void()> captureLoginEnvironment;

    std::unique_ptr<AppService> updates;
    std::unique_ptr<AppService> moods;
    std::unique_ptr<AppService> textCapture;
    std::unique_ptr<AppService> toolHost;
    std::unique_ptr<DesktopIconsSwitch> desktopIcons;

    // Brings the app to the front.
    std::function<void()> activateApp;
    // Shortly after, moves the key window to the screen under the pointer.
    std::function<void()> keepOnPointerScreen;
    std::unique_ptr<Workspace> workspace;
};

} // namespace zembrio
