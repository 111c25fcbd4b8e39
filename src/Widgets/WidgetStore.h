// The one owner of all widget state: the widgets found in the widgets and community folders, what their pages
// reported, every copy's preferences and secrets, and the desktop-wide choices. Everything else reads widget
// state here and changes it only through these operations. Main thread only.
#pragma once

#include "AI/AIKeyStore.h"
#include "Desktop/NotchSize.h"
#include "Platform/MainQueue.h"
#include "Platform/Screens.h"
#include "Platform/WorkQueue.h"
#include "Support/NotificationCenter.h"
#include "Support/Result.h"
#include "Support/Signal.h"
#include "Support/UserDefaults.h"
#include "Widgets/PrefsFile.h"
#include "Widgets/SecretCache.h"
#include "Widgets/SettingField.h"
#include "Widgets/Widget.h"
#include "Widgets/WidgetCopies.h"
#include "Widgets/WidgetMeta.h"
#include "Widgets/WidgetStatus.h"
#include "Widgets/WidgetTheme.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zembrio {

class FolderWatcher;

// The failure of applySettings: every problem of the request, one line each, in the order found.
struct SettingsUpdateError {
    std::vector<std::string> lines;

    std::string description() const;
    bool operator==(const SettingsUpdateError&) const = default;
};

// What the store needs of the app around it; tests hand in temporary defaults, a virtual clock and their
// own notification centre.
struct WidgetStoreServices {
    UserDefaults& defaults;
    MainQueue& queue;
    NotificationCenter& notifications;
    std::function<std::chrono::system_clock::time_point()> now
        = [] { return std::chrono::system_clock::now(); };
    // The displays connected now; none means no display is known.
    const ScreenProvider* screens = nullptr;
    // The hidden page elements kept per copy: forgotten with a copy, carried over when a copy changes id.
    std::function<void(const std::string& copyID)> forgetHiddenElements;
    std::function<void(const std::string& fromCopyID, const std::string& toCopyID)> moveHiddenElements;
    // Where the keyring is read and written, off the main thread, one call after the other; none gives the
    // store a thread of its own, which quitting does not wait for.
    std::shared_ptr<WorkQueue> keyringWork;
};

// What a page is told about a stacked copy.
struct StackInfo {
    std::string id;
    std::vector<std::string> members; // copy ids, in member order
    std::vector<std::string> names; // one display name per member
    std::string active;
    bool operator==(const StackInfo&) const = default;
};

class WidgetStore {
public:
    // The observed properties; observers are told which one changed, only when its value differs.
    enum class Property {
        Folder,
        Widgets,
        Statuses,
        Metas,
        Schemas,
        Resizable,
        Unthemed,
        PrefsFile,
        InteractionEnabled,
        Theme,
        NotchMusic,
        NotchEnabled,
        NotchSize,
        PositionsLocked,
    };

    using WidgetIDs = std::set<std::string>;
    using Settings = std::map<std::string, JSONValue>;

    static constexpr const char* prefsDidChangeNotification = "widgetPrefsDidChange";
    // Stands in the preferences document for a secret setting whose value is in the keyring.
    static constexpr const char* secretMarker = "@keychain";
    static constexpr double rescanDelay = 0.2;

    // Reads the user defaults and the preferences document; touches the file system no further and does not
    // scan. The folder argument, when given, wins over the stored "widgetsFolder".
    WidgetStore(std::optional<std::filesystem::path> folder, std::filesystem::path communityFolder,
        std::filesystem::path prefsURL, AIKeyStore secrets, WidgetStoreServices);
    ~WidgetStore();
    WidgetStore(const WidgetStore&) = delete;
    WidgetStore& operator=(const WidgetStore&) = delete;

    [[nodiscard]] Connection observe(std::function<void(Property)>);

    // Emitted synchronously: every surface re-reads the store; the pages of the given widgets (all when none)
    // reload; a widget package file appeared in the widgets folder.
    Signal<> layoutChanged;
    Signal<const std::optional<WidgetIDs>&> reloadRequested;
    Signal<const std::filesystem::path&> widgetFileAdded;

    // State, start-up and rescanning.
    const std::filesystem::path& folder() const { return m_folder; }
    const std::filesystem::path& communityFolder() const { return m_communityFolder; }
    const std::filesystem::path& prefsURL() const { return m_prefsURL; }
    const std::vector<Widget>& widgets() const { return m_widgets; }
    const std::map<std::string, WidgetStatus>& statuses() const { return m_statuses; }
    const std::map<std::string, WidgetMeta>& metas() const { return m_metas; }
    const std::map<std::string, std::vector<SettingField>>& schemas() const { return m_schemas; }
    const WidgetIDs& resizable() const { return m_resizable; }
    const WidgetIDs& unthemed() const { return m_unthemed; }
    const PrefsFile& prefsFile() const { return m_prefsFile; }
    std::map<std::string, std::string>& communityNames() { return m_communityNames; }

    // Creates the widgets folder, scans both folders and watches the widgets folder.
    void start();
    // Scans both folders; publishes and calls onLayoutChange only when the list differs.
    void rescan();
    // Makes another folder the widgets folder: stores its path, and when it differs, restarts and reloads.
    void setFolder(const std::filesystem::path&);
    // The widget of a widget id or copy id.
    std::optional<Widget> widget(std::string_view id) const;
    // The community widget whose top-level folder has the name.
    std::optional<Widget> communityWidget(std::string_view folderName) const;
    // Whether the user defaults name a widgets folder.
    static bool hasChosenFolder(const UserDefaults&);
    // The widgets whose pages a change of the given relative paths affects; none means every widget.
    static std::optional<WidgetIDs> affectedWidgets(const std::set<std::string>& changed,
        const std::vector<Widget>& widgets, const std::map<std::string, Widget>& previous);

    // The one change operation: mutates the copy's prefs in place, stamps lastUsed when a placement flag
    // changed, saves, calls onLayoutChange and posts the notification (all three deferred inside a batch).
    void updatePrefs(const std::string& copyID, const std::function<void(WidgetPrefs&)>& mutation);
    // Runs the body as one batch: a batch inside a batch is part of it, and only the outermost end saves,
    // calls back and notifies, once.
    void batchUpdate(const std::function<void()>& body);
    bool batching() const { return m_batchDepth > 0; }

    WidgetPrefs prefs(std::string_view copyID) const;
    Settings settings(std::string_view copyID) const { return prefs(copyID).settings; }
    std::map<std::string, std::string> colors(std::string_view copyID) const { return prefs(copyID).colors; }
    WidgetTheme theme(std::string_view copyID) const;
    JSONValue value(const SettingField&, std::string_view copyID) const;
    enum class IncludeSecrets { No, Yes };
    // The stored settings with every secret marker replaced by the keyring's text (or the empty text; always
    // the empty text without secrets). Never waits on the keyring: a secret not read yet gives the empty text
    // and is read in the background, and onLayoutChange follows once it arrives.
    Settings resolvedSettings(std::string_view copyID, IncludeSecrets) const;

    // Stores (or, with none, removes) one setting, then calls back. A secret is written to the keyring in the
    // background and its marker stored once the keyring took it; the callback follows on the main loop. Fails
    // only for a secret the keyring would not take, with "Couldn't save <key> in the keyring."; nothing
    // changes then. The callbacks of the operations here never run once the store is gone.
    void setSetting(const std::string& key, const std::optional<JSONValue>&, const std::string& copyID,
        std::function<void(Status)> done = {});
    void resetSettings(const std::string& copyID);
    void setColor(const std::string& key, const std::optional<std::string>& hex, const std::string& copyID);
    void setTheme(std::optional<WidgetTheme>, const std::string& copyID);
    void setOffset(std::optional<WidgetOffset>, const std::string& copyID, const std::string& display);
    void resetPosition(const std::string& copyID);
    // Validates every value against the widget's schema, then stores all of them or none, and calls back with
    // the stored settings or what kept them from being stored (at once unless the keyring is written).
    void applySettings(const Settings& values, const std::string& copyID,
        std::function<void(Result<Settings, SettingsUpdateError>)> done);

    // Page reports, keyed by widget id.
    void setMeta(const WidgetMeta&, const std::string& widgetID);
    void setSchema(const std::vector<SettingField>&, const std::string& widgetID);
    void setResizable(bool, const std::string& widgetID);
    void setThemed(bool, const std::string& widgetID);
    void setStatus(const WidgetStatus&, const std::string& widgetID);

    std::filesystem::path root(const Widget&) const;
    std::filesystem::path fileURL(const Widget&) const;

    PrefsFile snapshotPrefs() const { return m_prefsFile; }
    void restorePrefs(PrefsFile);
    bool allHidden() const { return m_prefsFile.allHidden; }
    void setAllHidden(bool);

    // Copies and the lists of copies each surface shows.
    std::vector<WidgetCopy> copies(const Widget&) const;
    std::vector<WidgetCopy> copies(const std::string& displayKey, bool isMain) const;
    std::vector<WidgetCopy> onTopCopies() const;
    std::vector<WidgetCopy> lockScreenCopies() const;
    std::vector<WidgetCopy> menuBarCopies() const;
    std::vector<WidgetCopy> notchCopies() const;
    std::string displayName(const Widget&) const;
    // A short text that tells a copy apart from the other copies of its widget, or none.
    std::optional<std::string> copySummary(const WidgetCopy&) const;

    // Duplicating, removing and deleting. duplicate calls back with the new copy id, once the keyring holds
    // its secrets; none when the copy names no widget or no copy number is left; or the failure when its
    // secrets could not be copied (no copy is made then).
    void duplicate(const std::string& copyID, const Settings& settings,
        std::function<void(Result<std::optional<std::string>>)> done);
    void removeFromDesktop(const std::string& copyID);
    // Moves the widget's item to the Trash and forgets everything about the widgets inside it. Gives the
    // item's place in the Trash when known; a failed move changes nothing and gives its error.
    Result<std::optional<std::filesystem::path>> deleteWidget(const Widget&);
    static std::string deletionItem(std::string_view relativePath);
    std::vector<Widget> widgetsDeleted(const Widget&) const;
    // Carries the state of an old installed pack's widgets over to the community widgets, then moves the
    // pack folder to the Trash, and calls back; nothing changes when the keyring refuses a secret.
    void migrateInstalledPack(const std::filesystem::path& packFolder, std::function<void(Status)> done);
    // Copies the secrets that one copy's settings mark into another copy's keyring accounts, as one keyring
    // write, and calls back: all of them, or none with "Couldn't save <key> in the keyring." and every
    // account as it was. The preferences are the caller's to copy.
    void copySecretSettings(
        const std::string& fromCopyID, const std::string& toCopyID, std::function<void(Status)> done);
    // Moves the item to the Trash; replaceable by tests.
    std::function<Result<std::optional<std::filesystem::path>>(const std::filesystem::path&)> trashItem;

    // Stacks.
    std::vector<WidgetCopy> stackMembers(const std::string& stackID) const;
    std::optional<StackInfo> stackInfo(const std::string& copyID) const;
    std::string stackName(const WidgetCopy&) const;
    std::vector<WidgetCopy> stackCandidates(const WidgetCopy&) const;
    void addToStack(const std::string& copyID, const std::string& targetCopyID);
    void removeFromStack(const std::string& copyID);
    void selectInStack(const std::string& stackID, const std::string& copyID);
    void stepStack(const std::string& stackID, int step);
    void tidyStack(const std::string& stackID);

    // Arrange snapshots: the prefs of arranged copies before and after the last automatic arrangement.
    using PrefsMap = std::map<std::string, WidgetPrefs>;
    void saveArrangeSnapshot(PrefsMap);
    void saveArrangeResult(PrefsMap);
    std::optional<PrefsMap> savedArrangeSnapshot() const { return m_prefsFile.lastArrange; }
    bool hasSavedArrange() const { return m_prefsFile.lastArrange.has_value(); }
    bool layoutUnchangedSinceArrange(const PrefsMap& current) const;

    // Secret settings: a key is secret once the widget's reported schema says so.
    bool isSecret(const std::string& key, const std::string& copyID) const;
    static std::string secretAccount(std::string_view copyID, std::string_view key);

    // Desktop-wide choices, kept in the user defaults; every assignment writes the key and calls
    // onLayoutChange.
    bool interactionEnabled() const { return m_interactionEnabled; }
    void setInteractionEnabled(bool);
    bool positionsLocked() const { return m_positionsLocked; }
    void setPositionsLocked(bool);
    bool notchEnabled() const { return m_notchEnabled; }
    void setNotchEnabled(bool);
    bool notchMusic() const { return m_notchMusic; }
    void setNotchMusic(bool);
    NotchSize notchSize() const { return m_notchSize; }
    void setNotchSize(NotchSize);
    WidgetTheme theme() const { return m_theme; }
    void setTheme(WidgetTheme);

private:
    void watch();
    void filesChanged(const std::set<std::string>& changed);
    void changed(Property property) { m_changed.emit(property); }
    // Saves the document, calls onLayoutChange and posts the change notification.
    void commitChange();
    // Saves the document and calls onLayoutChange, without the change notification.
    void saveAndLayOut();
    void savePrefs();
    void storeSecret(const std::optional<JSONValue>&, const std::string& key, const std::string& copyID,
        std::function<void(Status)> done);
    // Removes the keyring item of the copy's key, or of every key of the copy that holds the marker, in the
    // background; a failure is logged.
    void clearSecret(const std::string& copyID, const std::string& key);
    void clearSecrets(const std::string& copyID);
    void moveClearSecretsToKeyring(const std::string& widgetID);
    // The text a secret setting's value stands for: a text trimmed, anything else empty.
    static std::string secretText(const JSONValue&);
    static std::string keyringFailure(const std::string& key);
    // The copies of the listed widgets (not legacy, not reported as not a widget) that pass the test.
    std::vector<WidgetCopy> listCopies(const std::function<bool(const WidgetPrefs&)>& keep) const;
    // Runs the body with saving, callbacks and notifications held back, for operations that save once
    // themselves.
    void withoutCommits(const std::function<void()>& body);
    // Keyring writes that copy secrets from one copy's accounts to another's, with the key of each.
    struct SecretCopies {
        std::vector<SecretCache::Change> changes;
        std::vector<std::string> keys;
    };
    // Adds the copies of the secrets that the settings mark, from one copy's accounts to another's.
    void copySecrets(
        const std::string& fromCopyID, const std::string& toCopyID, const Settings&, SecretCopies&);
    // Writes the copies as one keyring write: all of them, or none with "Couldn't save <key> in the
    // keyring." and every account as it was.
    void writeSecretCopies(SecretCopies, std::function<void(Status)> done);
    void writeDesktopFlag(const char* key, bool value, bool& member, Property);

    std::filesystem::path m_folder;
    std::filesystem::path m_communityFolder;
    std::filesystem::path m_prefsURL;
    std::vector<Widget> m_widgets;
    std::map<std::string, WidgetStatus> m_statuses;
    std::map<std::string, WidgetMeta> m_metas;
    std::map<std::string, std::vector<SettingField>> m_schemas;
    WidgetIDs m_resizable;
    WidgetIDs m_unthemed;
    PrefsFile m_prefsFile;
    // The document on disk could not be read: it is set aside before the first save replaces it.
    bool m_prefsUnreadable { false };
    bool m_interactionEnabled { true };
    WidgetTheme m_theme { WidgetTheme::systemDefault() };
    bool m_notchMusic { true };
    bool m_notchEnabled { true };
    NotchSize m_notchSize { NotchSize::Medium };
    bool m_positionsLocked { false };
    std::unique_ptr<FolderWatcher> m_watcher;
    SecretCache m_secrets;
    Connection m_secretArrivals;
    // Coalesces the layout changes of secrets that arrive one after another.
    ScheduledCall m_secretsArrived;
    // Ids of copies that wait for the keyring to take their secrets: their numbers are taken.
    std::set<std::string> m_copiesBeingMade;
    int m_batchDepth { 0 };
    std::map<std::string, std::string> m_communityNames;
    // The widgets of the older format already logged as not supported, by id.
    std::set<std::string> m_loggedLegacy;
    WidgetStoreServices m_services;
    Signal<Property> m_changed;
};

} // namespace zembrio
