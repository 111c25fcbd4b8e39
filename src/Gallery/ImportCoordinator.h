// The one way single widgets from outside enter the widgets folder with the user's consent: install links,
// opened files, package files that appear in the widgets folder and pasted code are staged in a private
// folder, shown in the "Add Widget" sheet with an offscreen render, and installed into "Imported" only when
// the user adds them.
#pragma once

#include "App/AppServices.h"
#include "Bridge/PreviewRenderer.h"
#include "Gallery/WidgetImport.h"
#include "Platform/MainQueue.h"
#include "Platform/WorkQueue.h"
#include "Support/Result.h"
#include "Support/Signal.h"
#include "Support/WeakHandle.h"
#include "Widgets/WidgetTheme.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zembrio {

class Downloader;
class ImportCoordinator;
class WidgetStore;

// One import as the sheet shows it.
struct Pending {
    std::optional<StagedWidget> staged; // none while a link downloads, and when staging or the link failed
    std::optional<WidgetPreview> preview; // none until the render has finished
    std::optional<std::string> failure;
    std::optional<std::filesystem::path> origin; // the file imported; none for links and pasted code
    ImportRouter::RemoveAfterInstall removeOriginAfterInstall { ImportRouter::RemoveAfterInstall::No };

    // The meta's name when the preview has one (an empty one included); "Widget" with nothing staged; else
    // the display name of the staged entry ("clock" for "clock.widget/index.jsx").
    std::string name() const;
};

// Renders a staged widget offscreen for the sheet. Main thread only.
class ImportPreviewer {
public:
    using Completion = std::function<void(WidgetPreview)>;
    virtual ~ImportPreviewer() = default;
    // Renders the entry (relative to the staging folder) with no settings, the theme and the settle time of
    // every import render; calls the completion once, later, on the main queue, even when the import is
    // gone by then.
    virtual void render(const std::filesystem::path& root, const std::string& entry, WidgetTheme, Completion)
        = 0;
};

// The "Add Widget" window, made by the first show; destroying it closes it. Main thread only.
class InstallSheet {
public:
    virtual ~InstallSheet() = default;
    // Brings the app and the window to the front, the window shown again when its own close button hid it.
    virtual void present() = 0;
};

struct ImportServices {
    MainQueue& queue;
    // Staging (reading, unpacking, writing) and installs (moves across file systems) run here.
    WorkQueue& work;
    Downloader& downloader;
    ImportPreviewer& previews;
    std::function<std::unique_ptr<InstallSheet>(ImportCoordinator&)> makeSheet;
    // Moves an item to the Trash.
    std::function<Status(const std::filesystem::path&)> moveToTrash;
};

// Main thread only; every operation returns at once and shows its outcome in the sheet. One import is
// pending at a time: the next replaces it in the same window, and its staging folder is removed.
class ImportCoordinator final : public ImportRouter {
public:
    static constexpr double settle = 1.5;
    static constexpr const char* noAddressText = "This install link doesn't contain a widget address.";
    static constexpr const char* downloadFailedText = "Couldn't download the widget: ";
    // The download's name when the address's last path component is no plain file name.
    static constexpr const char* fallbackFileName = "widget.zbwidget";

    ImportCoordinator(WidgetStore&, ImportServices);
    // Removes the staging folder of what is pending; work still running removes its own when it lands.
    ~ImportCoordinator() override;
    ImportCoordinator(const ImportCoordinator&) = delete;
    ImportCoordinator& operator=(const ImportCoordinator&) = delete;

    // ImportRouter
    void importLink(const std::string& url) override;
    void importFile(const std::filesystem::path&, RemoveAfterInstall) override;
    // Pasted code, staged without a suggested name.
    void importCode(std::string text);
    // The sheet's buttons: add the staged widget, or throw the import away.
    void install();
    void cancel();

    const std::optional<Pending>& pending() const { return m_pending; }
    // Whether the pending import is being installed; the add button waits for it.
    bool installing() const;
    // After every change of pending() or installing().
    Signal<> pendingChanged;

    // The "url" item's http or https address of an install link, or none.
    static std::optional<std::string> linkAddress(std::string_view link);
    // The name the download of an address is saved under: its last path component when that is a plain
    // file name (no "/" or NUL, not "", "." or "..", at most 255 bytes), else the fallback.
    static std::string downloadName(std::string_view address);

private:
    using Stage = std::function<Result<StagedWidget>()>;
    void begin(std::optional<std::filesystem::path> origin, RemoveAfterInstall, Stage,
        std::shared_ptr<void> keepUntilStaged = nullptr);
    void staged(std::uint64_t generation, Pending);
    void show(Pending);
    void startRender(const StagedWidget&);
    void installed(const StagedWidget&, Result<std::filesystem::path>);
    void close();
    void changed() { pendingChanged.emit(); }
    // Removes the staging folder of what is pending, off the main thread.
    void discardPending();

    WidgetStore& m_store;
    ImportServices m_services;
    std::optional<Pending> m_pending;
    std::unique_ptr<InstallSheet> m_sheet;
    // Paths handed to importFile in this run; they stop only repeated package files of the widgets folder.
    std::set<std::string> m_offered;
    // Counts the imports begun; a staging or download that lands after a newer one began is dropped.
    std::uint64_t m_generation { 0 };
    // The staging folder of the install under way, which only that install removes.
    std::optional<std::filesystem::path> m_installingRoot;
    WeakHandleFactory<ImportCoordinator> m_weakFactory { *this };
};

} // namespace zembrio
