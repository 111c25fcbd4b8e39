// The one owner of everything Zembrio shows on the desktop: a desktop window with its widget page on each
// screen, kept in step with the screens, the widget store, the session's sleep and power states and the
// pointer, and the other widget surfaces kept in step with the store. Main thread only.
#pragma once

#include "Bridge/BridgeHandler.h"
#include "Desktop/DesktopSurfaceServices.h"
#include "Desktop/DesktopWindowController.h"
#include "Desktop/MenuTrackingGate.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/MainQueue.h"
#include "Support/NotificationCenter.h"
#include "Support/WeakHandle.h"
#include "Widgets/WallpaperColor.h"
#include "Widgets/WidgetStore.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

// What the layer borrows from the app; everything outlives the layer.
struct DesktopServices {
    MainQueue& queue;
    DesktopPlatform platform;
    // What every page's bridge answers with; the hub is also paused and resumed with the screens.
    BridgeServices bridge;
    // The folder of the built runtime page ("index.html" and its files).
    std::filesystem::path runtimeFolder;
    // What every page's icon, symbol and user-picture addresses are answered with; all of it is required.
    SchemePictures pictures;
    // The wallpaper tint of the "wallpaper" theme; none: no tint is ever sent.
    WallpaperColor* wallpaper = nullptr;
    // Where the app's menus post menuDidBeginTracking and menuDidEndTracking.
    NotificationCenter& notifications;
    // Writes one whole line of a page's log, prefix included; standard error when not set.
    std::function<void(const std::string& line)> writePageLog;
};

class DesktopLayer {
public:
    // Debounce of screen changes, and the forced wallpaper-tint period and its lower limit.
    static constexpr double screenCheckDelay = 0.3;
    static constexpr double wallpaperTimerPeriod = 120;
    static constexpr double wallpaperCheckInterval = 30;

    // Makes the layer for the store, with no window yet; the surfaces it is not given do nothing. Ends
    // the process, saying why, when the services lack the pages' pictures: that is a wiring mistake, and a
    // desktop running without them would only answer every icon with "not found".
    DesktopLayer(WidgetStore&, DesktopServices, DesktopSurfaceServices = {});
    ~DesktopLayer();
    DesktopLayer(const DesktopLayer&) = delete;
    DesktopLayer& operator=(const DesktopLayer&) = delete;

    // Once, at launch: installs the store's callbacks and the observers, starts the tint timer, the pointer
    // watch and the lock-screen surface, builds one desktop window per screen and emits
    // canUndoArrangeChanged.
    void start();

    // Reloads every live web page and refreshes every widget on every screen.
    void refreshAll();
    // The number of widgets the pages have laid out (the rectangles they last reported), over all screens.
    std::size_t loadedWidgetCount() const;
    // Hides every desktop window while staged, for the mood backdrop, and shows them again otherwise.
    void setStaged(Staged, Animated);

    // Seconds after an arrangement at which its result is saved even while a page has not answered yet (one
    // that hung or went away); a page that answers later saves it again.
    static constexpr double arrangeResultDelay = 1;
    // Asks every ready page to lay its widgets out (the mode and anchor go to the pages as they are; only the
    // main screen's page is given the rectangles to keep free), after remembering the preferences before;
    // their result is saved once every page asked has answered, or a second later at the latest. Nothing
    // happens while no desktop shows a widget.
    void arrange(const std::string& mode, const std::string& anchor, const std::vector<ScreenRect>& avoid);
    // Puts back the places from just before the latest arrangement of this run, or else the stored ones from
    // before the arrangements; undo is then no longer offered.
    void undoArrange();
    // Puts back the stored places from before the arrangements, and keeps undo offered.
    void resetToSavedPositions();

    // Whether an arrangement can be undone, emitted at start and after arrangements.
    Signal<bool> canUndoArrangeChanged;
    // The settings window should open on its widgets tab.
    Signal<> widgetsSettingsRequested;

    // For tests and the other surfaces: the controllers by display key, and whether the pages are paused.
    const std::map<std::string, std::shared_ptr<DesktopWindowController>>& controllers() const
    {
        return m_controllers;
    }
    bool paused() const { return m_paused; }

    // The signature of a screen list: per screen its key, frame and widget frame; equal lists, equal texts.
    static std::string signature(const std::vector<DesktopScreen>&);

private:
    void syncScreens();
    void syncWidgets();
    void screensMayHaveChanged();
    void updateWallpaperTints(bool force);
    bool usesWallpaperTint() const;
    std::optional<std::string> wallpaperHex(const std::string& displayKey) const;
    void setPaused(bool);
    void lowPowerChanged();
    void sessionEvent(SessionEvent);
    void installMouseMonitors();
    void removeMouseMonitors();
    void updateMouse();
    void menuDidBeginTracking();
    void menuDidEndTracking();
    void activeWorkspaceChanged();

    std::vector<WidgetPlacement> placements(const DesktopWindowController&) const;
    std::shared_ptr<DesktopWindowController> makeController(const DesktopScreen&);
    // The page messages of one controller, after its own handling.
    void handle(const BridgeMessage&, DesktopWindowController&);
    void status(const BridgeMessage::Status&);
    void resized(const BridgeMessage::Resized&, const DesktopWindowController&);
    void moved(const BridgeMessage::Moved&, const DesktopWindowController&);
    std::shared_ptr<PopupMenu> widgetMenu(const std::string& copyID, DesktopWindowController&);
    // Whether undo stays offered after a snapshot is put back: so after a reset, not after an undo.
    enum class KeepResetAvailable { No, Yes };
    void applyArrangeSnapshot(const WidgetStore::PrefsMap&, KeepResetAvailable);
    // Saves the current preferences of the copies of the latest arrangement as its result.
    void saveArrangeResult();
    void arrangeAnswered(std::uint64_t arrangement);

    WidgetStore& m_store;
    DesktopServices m_services;
    DesktopSurfaceServices m_surfaces;
    MenuTrackingGate m_menuTracking;
    std::map<std::string, std::shared_ptr<DesktopWindowController>> m_controllers;
    std::vector<std::unique_ptr<PointerMonitor::Watch>> m_mouseMonitors;
    std::vector<NotificationCenter::Observation> m_observers;
    std::vector<Connection> m_connections;
    bool m_started { false };
    bool m_paused { false };
    ScheduledCall m_wallpaperTimer;
    std::shared_ptr<std::function<void()>> m_wallpaperTick;
    ScheduledCall m_screenSync;
    std::string m_screenSignature;
    std::optional<double> m_lastTintCheck; // none: never
    // The preferences before the latest arrangement of this run; none after an undo or a reset.
    std::optional<WidgetStore::PrefsMap> m_beforeArrange;
    // The copies of the latest arrangement, the save of their result while it is still to come, and the
    // pages' answers still due. A page posts its "moved" reports before it answers, so once every page asked
    // has answered the result holds every place it chose, however long that took.
    std::vector<std::string> m_arrangedCopies;
    ScheduledCall m_arrangeResultSave;
    std::size_t m_arrangeAnswersDue { 0 };
    // Counts the arrangements, so that a late answer to an earlier one is ignored.
    std::uint64_t m_arrangement { 0 };
    // Every callback the layer installs holds a handle, so that one that outlives the layer does nothing.
    WeakHandleFactory<DesktopLayer> m_weakFactory { *this };
};

} // namespace zembrio
