// The one model of the app: it owns the widget store, makes the desktop layer and the import coordinator on
// first use, keeps the little app-wide interface state, and brings every subsystem up in a fixed order at
// launch. Main thread only.
#pragma once

#include "App/AppServices.h"
#include "Support/Signal.h"
#include "Support/WeakHandle.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

class UserDefaults;
class WidgetStore;

// The tabs of the settings window, in the window's order.
enum class SettingsTab { General, Widgets, Appearance, Moods, Notch, AI, MCP };

class AppModel {
public:
    // The observed properties; observers hear of a change only when the new value differs from the old.
    enum class Property { SettingsTab, CanUndoArrange, DesktopIconsHidden, CommunityCatalog };

    // What the app holds for as long as it runs so that the desktop widgets stay live: user-initiated work
    // that still allows idle system sleep.
    struct ProcessActivity {
        std::uint64_t options;
        std::string reason;
        bool operator==(const ProcessActivity&) const = default;
    };
    static constexpr std::uint64_t liveActivityOptions = 0xEFFFFF;
    static constexpr const char* liveActivityReason = "Desktop widgets stay live";

    // The store is made by the caller (with no folder, the community folder, the preferences document and the
    // widget secrets) over the given user defaults, which outlive the model. Reads whether the desktop icons
    // are hidden, and follows the desktop's reports of it; starts nothing. Ends the process, naming them,
    // when services are missing.
    AppModel(std::unique_ptr<WidgetStore>, UserDefaults&, AppServices);
    ~AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    WidgetStore& store() { return *m_store; }
    UserDefaults& defaults() { return m_defaults; }
    // Made on first use, then kept.
    DesktopSurfaces& desktop();
    ImportRouter& importer();

    const std::optional<ProcessActivity>& liveActivity() const { return m_liveActivity; }
    SettingsTab settingsTab() const { return m_settingsTab; }
    void setSettingsTab(SettingsTab);
    bool canUndoArrange() const { return m_canUndoArrange; }
    void setCanUndoArrange(bool);
    bool desktopIconsHidden() const { return m_desktopIconsHidden; }
    // Whether the desktop has icons to hide: screens leave the switch out when it has none.
    bool canHideDesktopIcons() const { return m_services.desktopIcons->canHide(); }
    const std::vector<CommunityEntry>& communityCatalog() const { return m_communityCatalog; }
    // Opens the settings window on its current tab; set by whoever shows the settings window.
    std::function<void()> openSettingsAction;
    // Opens a new AI builder window in create mode, sending it the prompt when there is one; set by whoever
    // shows the builder's windows.
    std::function<void(const std::optional<std::string>& prompt)> createWithAIAction;

    [[nodiscard]] Connection observe(std::function<void(Property)>);

    // Called once at launch: keeps the activity, captures the login environment off the main thread,
    // refills the community folder and reads its catalogue, routes new package files to the importer, then
    // starts the store, the desktop layer, updates, moods, text capture, the tool host and the mixer.
    void start();

    // Selects the tab, brings the app to the front and opens the settings window when it can.
    void showSettings(SettingsTab);
    // The number of the community widget's copies on the desktop; 0 when the entry has no widget.
    int copiesOnDesktop(const CommunityEntry&) const;
    enum class OnDesktop { No, Yes };
    // Puts the community widget's first copy on the desktop, or takes every copy off; nothing when the entry
    // has no widget.
    void setOnDesktop(const CommunityEntry&, OnDesktop);
    // One more copy of the community widget, with empty settings; shows the first copy instead while it is
    // off the desktop.
    void addAnotherCopy(const CommunityEntry&);
    // Sets the flag at once, then to what the desktop reports once it has taken (or refused) the change.
    void setDesktopIconsHidden(bool);
    void openWidgetsFolder();
    // The gallery's "Create with AI": a builder window in create mode, through createWithAIAction.
    void createWidgetWithAI(const std::optional<std::string>& prompt = std::nullopt);

private:
    void changed(Property property) { m_changed.emit(property); }
    void setDesktopIconsHiddenFlag(bool);
    void setCommunityCatalog(std::vector<CommunityEntry>);

    std::unique_ptr<WidgetStore> m_store;
    UserDefaults& m_defaults;
    AppServices m_services;
    std::unique_ptr<DesktopSurfaces> m_desktop;
    std::unique_ptr<ImportRouter> m_importer;
    std::unique_ptr<VolumeMixer> m_mixer;
    std::optional<ProcessActivity> m_liveActivity;
    SettingsTab m_settingsTab { SettingsTab::General };
    bool m_canUndoArrange { false };
    bool m_desktopIconsHidden { false };
    std::vector<CommunityEntry> m_communityCatalog;
    Signal<Property> m_changed;
    // Into the store, the desktop and the icon switch, which the model owns; first to go.
    std::vector<Connection> m_connections;
    // Callbacks hold a handle, so that none reaches a destroyed model.
    WeakHandleFactory<AppModel> m_weakFactory { *this };
};

} // namespace zembrio
