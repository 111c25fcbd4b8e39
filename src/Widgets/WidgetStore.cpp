// The widget store's state, start-up, rescanning, page reports and desktop-wide choices.
#include "Widgets/WidgetStore.h"

#include "Platform/SerialWorkQueue.h"
#include "Platform/Trash.h"
#include "Support/AppPaths.h"
#include "Support/DocumentFile.h"
#include "Support/Log.h"
#include "Widgets/FolderWatcher.h"
#include "Widgets/WidgetCopies.h"
#include "Widgets/WidgetDiscovery.h"

#include <algorithm>

namespace zembrio {

namespace fs = std::filesystem;

namespace {

// Names under which the desktop-wide choices are stored in the user defaults. The constructor
// reads them and the setters write them, so changing a text here forgets what the user had chosen.
constexpr const char* widgetsFolderKey = "widgetsFolder";
constexpr const char* interactionEnabledKey = "interactionEnabled";
constexpr const char* positionsLockedKey = "positionsLocked";
constexpr const char* notchEnabledKey = "notchEnabled";
constexpr const char* notchMusicKey = "notchMusic";
constexpr const char* notchSizeKey = "notchSize";
constexpr const char* themeKey = "theme";

// The non-empty components of a relative path.
std::vector<std::string_view> components(std::string_view path)
{
    // The views point into the given path, so its text must outlive the result. Repeated and
    // trailing slashes leave no empty entries: "a//b/" gives "a" and "b".
    std::vector<std::string_view> result;
    while (!path.empty()) {
        auto slash = path.find('/');
        auto part = path.substr(0, slash);
        if (!part.empty())
            result.push_back(part);
        // The last component has no slash after it. Stopping here is needed, since npos + 1 wraps
        // to 0 and the loop would never shorten the path.
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return result;
}

// A folder path compared the way the user means it: "." and ".." resolved, no trailing "/".
fs::path standardized(const fs::path& path)
{
    auto normal = path.lexically_normal();
    // A normalised "/a/b/" still ends in an empty file name, and taking its parent gives "/a/b".
    // The root "/" has no relative part and is left alone. The work is on text only, so links are
    // not resolved.
    if (normal.has_relative_path() && normal.filename().empty())
        normal = normal.parent_path();
    return normal;
}

// A registered default counts as a value, as it does for every other key read here.
bool readFlag(const UserDefaults& defaults, const char* key, bool fallback)
{
    // Asking for the object first tells a stored false from no value at all; only the latter takes
    // the fallback.
    return defaults.object(key) ? defaults.boolValue(key) : fallback;
}

} // namespace

std::string SettingsUpdateError::description() const
{
    // One line per problem, with breaks only between them: two lines give a single break, and no
    // lines give empty text.
    std::string text;
    for (const auto& line : lines) {
        if (!text.empty())
            text.push_back('\n');
        text.append(line);
    }
    return text;
}

// Sets up state only: folders are neither scanned nor watched until start() is called. Members are
// initialised in the order of their declaration, and m_secrets reads services before m_services
// moves from it, so m_secrets has to be declared first.
WidgetStore::WidgetStore(std::optional<fs::path> folder, fs::path communityFolder, fs::path prefsURL,
    AIKeyStore secrets, WidgetStoreServices services)
    : m_communityFolder(std::move(communityFolder))
    , m_prefsURL(std::move(prefsURL))
    , m_secrets(std::move(secrets), services.queue,
          services.keyringWork ? services.keyringWork
                               // Quitting must not wait for a keyring that does not answer.
                               : std::make_shared<SerialWorkQueue>(
                                   "zembrio-keyring", SerialWorkQueue::Ending::LeaveRunningJob))
    , m_services(std::move(services))
{
    m_secretArrivals = m_secrets.valueArrived.connect([this] {
        // Joins a burst of arriving secrets into one layout pass. The first schedules the signal
        // and the others return while it is pending, so five arrivals in a row emit layoutChanged
        // once.
        if (m_secretsArrived.pending())
            return;
        m_secretsArrived = m_services.queue.schedule(0, [this] { layoutChanged.emit(); });
    });
    // A replaceable callable, with the real trash as its default.
    trashItem = [](const fs::path& item) { return moveToTrash(item); };
    auto& defaults = m_services.defaults;
    // The folder given by the caller wins, then the remembered one, then the default. A folder
    // passed in is not written to the defaults here.
    if (folder)
        m_folder = *folder;
    else if (auto stored = defaults.stringValue(widgetsFolderKey))
        m_folder = *stored;
    else
        m_folder = AppPaths::defaultWidgetsFolder();

    m_interactionEnabled = readFlag(defaults, interactionEnabledKey, true);
    m_positionsLocked = defaults.boolValue(positionsLockedKey);
    m_notchMusic = readFlag(defaults, notchMusicKey, true);
    m_notchEnabled = readFlag(defaults, notchEnabledKey, true);
    // A stored text that is no known size gives Medium. With nothing stored, the member keeps its
    // initial value.
    if (auto stored = defaults.stringValue(notchSizeKey))
        m_notchSize = NotchSize::fromRaw(*stored).value_or(NotchSize::Medium);
    if (auto stored = defaults.stringValue(themeKey))
        m_theme = WidgetTheme::fromRaw(*stored).value_or(WidgetTheme::systemDefault());

    removeStaleTemporaries(m_prefsURL);
    auto loaded = PrefsFile::read(m_prefsURL);
    // The file is taken over whatever the state; the flag separately remembers that the document
    // on disk could not be read.
    m_prefsFile = std::move(loaded.file);
    m_prefsUnreadable = loaded.state == DocumentState::Unreadable;
}

WidgetStore::~WidgetStore() = default;

// Observers are told which property changed, not its value, and read the new value from the store.
// The methods below therefore update their member before they call changed().
Connection WidgetStore::observe(std::function<void(Property)> observer)
{
    return m_changed.connect(std::move(observer));
}

void WidgetStore::start()
{
    // A folder that cannot be made simply scans as empty.
    std::error_code ignored;
    // Made before the scan and the watcher, both of which work on this folder.
    fs::create_directories(m_folder, ignored);
    rescan();
    watch();
}

// Also called when the folder changes: assigning the new watcher destroys the one for the old
// folder.
void WidgetStore::watch()
{
    // The watcher dies with the store and reports nothing after that, so it may call back into it directly.
    m_watcher = std::make_unique<FolderWatcher>(
        m_folder, rescanDelay, [this](const std::set<std::string>& changed) { filesChanged(changed); },
        m_services.queue);
    m_watcher->start();
}

void WidgetStore::rescan()
{
    auto found = WidgetDiscovery::scan(m_folder, Widget::Source::User);
    auto community = WidgetDiscovery::scan(m_communityFolder, Widget::Source::Community);
    // User widgets stay in front of community ones. Lookups take the first match, so on equal ids
    // the user's widget is the one found.
    found.insert(
        found.end(), std::make_move_iterator(community.begin()), std::make_move_iterator(community.end()));
    // No window lists these yet, so the log is where the user learns why such a widget never shows.
    for (const auto& widget : found) {
        // insert() reports true only for an id not seen before, so each unsupported widget is
        // logged once during the store's life, however often the folder is scanned.
        if (widget.kind == Widget::Kind::Legacy && m_loggedLegacy.insert(widget.id).second)
            logLine("widget not supported: ",
                widget.relativePath
                    + " (CoffeeScript and classic .js widgets use an older format; Zembrio runs .jsx "
                      "widgets)");
    }
    // An identical list ends here without any signal. Edits inside a widget's files are handled by
    // filesChanged, which asks for reloads itself.
    if (found == m_widgets)
        return;

    m_widgets = std::move(found);
    changed(Property::Widgets);

    std::set<std::string> ids;
    for (const auto& widget : m_widgets)
        ids.insert(widget.id);
    // Statuses of widgets that are gone are dropped, so a file that comes back under the same id
    // does not inherit an old verdict. Metas and schemas are not pruned here.
    auto pruned = std::erase_if(m_statuses, [&](const auto& entry) { return !ids.contains(entry.first); });
    if (pruned)
        changed(Property::Statuses);

    // Sent last, so that listeners laying out the desktop see both the new list and the pruned
    // statuses.
    layoutChanged.emit();
}

// The steps depend on their order: the old user widgets are noted, rescan() replaces the list, and
// only the comparison of the two tells which pages need a reload.
void WidgetStore::filesChanged(const std::set<std::string>& changedPaths)
{
    for (const auto& path : changedPaths) {
        if (!path.ends_with(".zbwidget"))
            continue;
        auto parts = components(path);
        if (std::any_of(
                parts.begin(), parts.end(), [](std::string_view part) { return part.starts_with('.'); }))
            continue;
        auto file = m_folder / path;
        std::error_code error;
        // A changed path may equally be a deletion, so the file is announced only if it is there
        // now.
        if (fs::exists(file, error))
            widgetFileAdded.emit(file);
    }

    // Copied before rescan(), which overwrites m_widgets. Community widgets are left out because
    // the watcher covers only m_folder.
    std::map<std::string, Widget> previous;
    for (const auto& widget : m_widgets) {
        if (widget.source == Widget::Source::User)
            previous.try_emplace(widget.id, widget);
    }

    rescan();

    std::vector<Widget> userWidgets;
    std::copy_if(m_widgets.begin(), m_widgets.end(), std::back_inserter(userWidgets),
        [](const Widget& widget) { return widget.source == Widget::Source::User; });

    // Without a value this means every widget. A "main.css" directly in the widgets folder has
    // that effect; one in a subfolder, such as "clock/main.css", does not match and is treated
    // like any other file.
    std::optional<WidgetIDs> affected;
    if (!changedPaths.contains("main.css"))
        affected = affectedWidgets(changedPaths, userWidgets, previous);

    // A verdict of "not a widget" was about the files as they were, so it is withdrawn for
    // affected widgets and their pages can judge again. Other statuses stay until the page reports
    // anew.
    auto stale = std::erase_if(m_statuses, [&](const auto& entry) {
        return entry.second.kind == WidgetStatus::Kind::NotWidget
            && (!affected || affected->contains(entry.first));
    });
    if (stale) {
        changed(Property::Statuses);
        // Needed even if rescan() found the same list: a widget that had been ruled out may now
        // count again.
        layoutChanged.emit();
    }

    if (!affected) {
        reloadRequested.emit(std::nullopt);
        return;
    }
    // Only widgets known before are reloaded. New ones were already announced by the layoutChanged
    // of rescan(). The set can be empty, and the signal is sent all the same.
    WidgetIDs existing;
    for (const auto& id : *affected) {
        if (previous.contains(id))
            existing.insert(id);
    }
    reloadRequested.emit(existing);
}

// Maps changed paths to widget ids by their top-level item. If "clock" holds a widget,
// "clock/data/a.json" affects the widgets in "clock". If "shared" holds none, "shared/util.js" may
// be used by anyone and gives no value, meaning all. A loose "notes.txt" affects nothing.
std::optional<WidgetStore::WidgetIDs> WidgetStore::affectedWidgets(const std::set<std::string>& changedPaths,
    const std::vector<Widget>& widgets, const std::map<std::string, Widget>& previous)
{
    std::map<std::string, std::vector<std::string>> byTopLevel;
    for (const auto& widget : widgets)
        byTopLevel[widget.topLevelItem()].push_back(widget.id);
    // Holds the top-level items of all previous widgets. Those that still have widgets are matched
    // first in the loop, so a match in this set means that the item has lost its widgets.
    std::set<std::string> goneTopLevels;
    for (const auto& [id, widget] : previous)
        goneTopLevels.insert(widget.topLevelItem());

    WidgetIDs result;
    for (const auto& path : changedPaths) {
        auto parts = components(path);
        if (parts.empty())
            continue;
        // Anything hidden at any depth is ignored, so activity in a folder like ".git" causes no
        // reloads.
        if (std::any_of(
                parts.begin(), parts.end(), [](std::string_view part) { return part.starts_with('.'); }))
            continue;
        std::string first(parts.front());
        if (auto found = byTopLevel.find(first); found != byTopLevel.end()) {
            result.insert(found->second.begin(), found->second.end());
            continue;
        }
        // Without this check, deleting a widget's folder would look like a change to shared files
        // and reload everything.
        if (goneTopLevels.contains(first))
            continue;
        // One such path settles the answer, so the ids gathered so far are dropped.
        if (parts.size() >= 2)
            return std::nullopt;
    }
    return result;
}

void WidgetStore::setFolder(const fs::path& newFolder)
{
    // Stored even when the folder is the one in use, which makes a default folder count as chosen.
    // If saving fails, the new folder still applies for this run.
    if (auto stored = m_services.defaults.set(widgetsFolderKey, newFolder.string()); !stored)
        logLine("couldn't remember the widgets folder: ", stored.error());
    // "/w" and "/w/" count as the same folder, so statuses and pages are kept.
    if (standardized(newFolder) == standardized(m_folder))
        return;

    m_folder = newFolder;
    changed(Property::Folder);
    if (!m_statuses.empty()) {
        // Ids come from relative paths, so a widget in the new folder can have the id of one in
        // the old. Its status must not carry over.
        m_statuses.clear();
        changed(Property::Statuses);
    }
    start();
    // For the same reason every page is reloaded, after start() has filled the list from the new
    // folder.
    reloadRequested.emit(std::nullopt);
}

std::optional<Widget> WidgetStore::widget(std::string_view id) const
{
    // The id of a copy is first turned into that of its widget, since m_widgets lists widgets and
    // not their copies. The result is a copy of the entry, so a later rescan cannot invalidate it.
    auto widgetID = WidgetCopies::widgetID(id);
    auto found = std::find_if(
        m_widgets.begin(), m_widgets.end(), [&](const Widget& widget) { return widget.id == widgetID; });
    if (found == m_widgets.end())
        return std::nullopt;
    return *found;
}

// Matches on the folder and not on the id. If a folder holds several widgets, the first in list
// order is returned.
std::optional<Widget> WidgetStore::communityWidget(std::string_view folderName) const
{
    auto found = std::find_if(m_widgets.begin(), m_widgets.end(), [&](const Widget& widget) {
        return widget.source == Widget::Source::Community && widget.topLevelItem() == folderName;
    });
    if (found == m_widgets.end())
        return std::nullopt;
    return *found;
}

// Looks only at the stored key, so a folder handed to the constructor does not count as chosen.
bool WidgetStore::hasChosenFolder(const UserDefaults& defaults)
{
    return defaults.stringValue(widgetsFolderKey).has_value();
}

fs::path WidgetStore::root(const Widget& widget) const
{
    return widget.source == Widget::Source::Community ? m_communityFolder : m_folder;
}

fs::path WidgetStore::fileURL(const Widget& widget) const
{
    // The relative path alone is ambiguous, as both roots can hold "clock/index.jsx"; the source
    // decides which one is meant.
    return root(widget) / widget.relativePath;
}

void WidgetStore::setMeta(const WidgetMeta& meta, const std::string& widgetID)
{
    auto found = m_metas.find(widgetID);
    // Pages may report the same meta again and again; an equal one ends here, so observers hear
    // only of real changes.
    if (found != m_metas.end() && found->second == meta)
        return;
    m_metas[widgetID] = meta;
    changed(Property::Metas);
}

void WidgetStore::setSchema(const std::vector<SettingField>& schema, const std::string& widgetID)
{
    auto found = m_schemas.find(widgetID);
    if (found != m_schemas.end() && found->second == schema)
        return;
    m_schemas[widgetID] = schema;
    changed(Property::Schemas);
    // Runs only for a new or changed schema, and after it has been stored.
    moveClearSecretsToKeyring(widgetID);
}

void WidgetStore::setResizable(bool resizable, const std::string& widgetID)
{
    // Membership in the set is the flag, so a match between the two means that there is nothing to
    // change.
    if (resizable == m_resizable.contains(widgetID))
        return;
    if (resizable)
        m_resizable.insert(widgetID);
    else
        m_resizable.erase(widgetID);
    changed(Property::Resizable);
}

void WidgetStore::setThemed(bool themed, const std::string& widgetID)
{
    // This set holds the exceptions, so a widget that never reported counts as themed. With themed
    // true and the id absent, both sides are false and nothing happens.
    if (!themed == m_unthemed.contains(widgetID))
        return;
    if (themed)
        m_unthemed.erase(widgetID);
    else
        m_unthemed.insert(widgetID);
    changed(Property::Unthemed);
}

void WidgetStore::setStatus(const WidgetStatus& status, const std::string& widgetID)
{
    auto found = m_statuses.find(widgetID);
    // Has to be worked out before the assignment below: found points at the very entry that is
    // overwritten, and would afterwards show the new status.
    bool wasNotWidget = found != m_statuses.end() && found->second.kind == WidgetStatus::Kind::NotWidget;
    bool differs = found == m_statuses.end() || found->second != status;
    m_statuses[widgetID] = status;
    if (differs)
        changed(Property::Statuses);
    // Only the step into "not a widget" changes the layout. Going from loading to ok notifies the
    // status observers alone, and a repeated verdict does not emit it again.
    if (status.kind == WidgetStatus::Kind::NotWidget && !wasNotWidget)
        layoutChanged.emit();
}

// The value takes effect in memory first, so a failed save is logged but the choice holds for this
// run. An unchanged value sends no property change, yet it is still saved and layoutChanged is
// still emitted.
void WidgetStore::writeDesktopFlag(const char* key, bool value, bool& member, Property property)
{
    if (member != value) {
        member = value;
        changed(property);
    }
    if (auto stored = m_services.defaults.set(key, value); !stored)
        logLine("couldn't save a desktop setting: ", stored.error());
    layoutChanged.emit();
}

void WidgetStore::setInteractionEnabled(bool value)
{
    writeDesktopFlag(interactionEnabledKey, value, m_interactionEnabled, Property::InteractionEnabled);
}

void WidgetStore::setPositionsLocked(bool value)
{
    writeDesktopFlag(positionsLockedKey, value, m_positionsLocked, Property::PositionsLocked);
}

void WidgetStore::setNotchEnabled(bool value)
{
    writeDesktopFlag(notchEnabledKey, value, m_notchEnabled, Property::NotchEnabled);
}

void WidgetStore::setNotchMusic(bool value)
{
    writeDesktopFlag(notchMusicKey, value, m_notchMusic, Property::NotchMusic);
}

void WidgetStore::setNotchSize(NotchSize size)
{
    if (m_notchSize != size) {
        m_notchSize = size;
        changed(Property::NotchSize);
    }
    // Saved as its raw text, which the constructor turns back into a size with fromRaw.
    if (auto stored = m_services.defaults.set(notchSizeKey, std::string(size.rawValue())); !stored)
        logLine("couldn't save a desktop setting: ", stored.error());
    layoutChanged.emit();
}

// Follows the same steps as writeDesktopFlag, which takes only bool values: update and notify on a
// difference, then save, then emit layoutChanged in any case.
void WidgetStore::setTheme(WidgetTheme theme)
{
    if (m_theme != theme) {
        m_theme = theme;
        changed(Property::Theme);
    }
    if (auto stored = m_services.defaults.set(themeKey, std::string(theme.rawValue())); !stored)
        logLine("couldn't save a desktop setting: ", stored.error());
    layoutChanged.emit();
}

} // namespace zembrio
