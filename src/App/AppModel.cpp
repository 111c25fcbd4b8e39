// The app model: its start-up order and the small services views use.
#include "App/AppModel.h"

#include "Platform/Workspace.h"
#include "Support/GLibPtr.h"
#include "Support/Log.h"
#include "Widgets/WidgetStore.h"

#include <cstdlib>
#include <glib.h>

namespace zembrio {

namespace {

// The members that are not set, by name, comma-separated; empty when every one is.
std::string missingServices(const AppServices& services)
{
    // The members are of different types, so each is reduced to whether it is set. A member added
    // to AppServices must be added here by hand to be checked. communityArchive is left out
    // because having none is a valid state.
    const std::pair<const char*, bool> members[] {
        { "makeDesktop", bool(services.makeDesktop) },
        { "makeImporter", bool(services.makeImporter) },
        { "makeMixer", bool(services.makeMixer) },
        { "perAppAudioSupported", bool(services.perAppAudioSupported) },
        { "community", bool(services.community) },
        { "captureLoginEnvironment", bool(services.captureLoginEnvironment) },
        { "updates", bool(services.updates) },
        { "moods", bool(services.moods) },
        { "textCapture", bool(services.textCapture) },
        { "toolHost", bool(services.toolHost) },
        { "desktopIcons", bool(services.desktopIcons) },
        { "activateApp", bool(services.activateApp) },
        { "keepOnPointerScreen", bool(services.keepOnPointerScreen) },
        { "workspace", bool(services.workspace) },
    };
    std::string missing;
    for (const auto& [name, isSet] : members) {
        if (isSet)
            continue;
        // The separator goes in front of every name but the first: without updates and moods the
        // text is "updates, moods".
        if (!missing.empty())
            missing += ", ";
        missing += name;
    }
    return missing;
}

} // namespace

AppModel::AppModel(std::unique_ptr<WidgetStore> store, UserDefaults& defaults, AppServices services)
    : m_store(std::move(store))
    , m_defaults(defaults)
    , m_services(std::move(services))
{
    // A service left out is a wiring mistake: said at once, instead of a crash at its first use.
    if (std::string missing = missingServices(m_services); !missing.empty()) {
        logLine("the app model was made without: ", missing);
        std::abort();
    }
    // Must follow the check above, since it dereferences desktopIcons. The flag is set directly
    // because nobody can be observing yet.
    m_desktopIconsHidden = m_services.desktopIcons->areHidden();
    m_connections.push_back(m_services.desktopIcons->hiddenChanged.connect(
        [this] { setDesktopIconsHiddenFlag(m_services.desktopIcons->areHidden()); }));
}

// Defined here, where WidgetStore is a complete type; the header only declares it, and the owning
// pointer could not delete it there.
AppModel::~AppModel() = default;

DesktopSurfaces& AppModel::desktop()
{
    // Connected as soon as the layer is made and before start() starts it, so the undo state it
    // reports at its start is heard.
    if (!m_desktop) {
        m_desktop = m_services.makeDesktop(*m_store);
        m_connections.push_back(
            m_desktop->canUndoArrangeChanged.connect([this](bool canUndo) { setCanUndoArrange(canUndo); }));
        m_connections.push_back(
            m_desktop->widgetsSettingsRequested.connect([this] { showSettings(SettingsTab::Widgets); }));
    }
    return *m_desktop;
}

ImportRouter& AppModel::importer()
{
    if (!m_importer)
        m_importer = m_services.makeImporter(*m_store);
    return *m_importer;
}

void AppModel::setSettingsTab(SettingsTab tab)
{
    // Setting the same tab again notifies nobody. The setters below follow the same pattern:
    // compare, store, then notify, so an observer that reads the property back gets the new value.
    if (tab == m_settingsTab)
        return;
    m_settingsTab = tab;
    changed(Property::SettingsTab);
}

void AppModel::setCanUndoArrange(bool canUndo)
{
    if (canUndo == m_canUndoArrange)
        return;
    m_canUndoArrange = canUndo;
    changed(Property::CanUndoArrange);
}

void AppModel::setDesktopIconsHiddenFlag(bool hidden)
{
    if (hidden == m_desktopIconsHidden)
        return;
    m_desktopIconsHidden = hidden;
    changed(Property::DesktopIconsHidden);
}

void AppModel::setCommunityCatalog(std::vector<CommunityEntry> catalog)
{
    // The comparison covers order as well as content, so the same entries in another order count
    // as a change.
    if (catalog == m_communityCatalog)
        return;
    m_communityCatalog = std::move(catalog);
    changed(Property::CommunityCatalog);
}

Connection AppModel::observe(std::function<void(Property)> observer)
{
    // Observers are told which property changed, not its value; they read that through the
    // getters.
    return m_changed.connect(std::move(observer));
}

void AppModel::start()
{
    // Nothing on Linux throttles an app in the background, so the activity is kept as a value only.
    m_liveActivity = ProcessActivity { liveActivityOptions, liveActivityReason };

    m_services.captureLoginEnvironment();

    auto& community = *m_services.community;
    // A failed refill is only logged. The catalogue is still read from whatever the folder holds,
    // and the launch goes on.
    if (auto synced = community.sync(m_services.communityArchive, m_store->communityFolder()); !synced)
        logLine("community widgets: ", synced.error());
    setCommunityCatalog(community.catalog(m_store->communityFolder()));
    // Filled before the store starts, so the store has the display names, keyed by folder, from
    // its first work on.
    auto& names = m_store->communityNames();
    names.clear();
    for (const auto& entry : m_communityCatalog)
        names.emplace(entry.folder, entry.name);

    // Connected before the store starts, so that no file it reports while starting is missed. A
    // second call of start() would connect again and import each new file twice.
    m_connections.push_back(m_store->widgetFileAdded.connect([this](const std::filesystem::path& file) {
        importer().importFile(file, ImportRouter::RemoveAfterInstall::Yes);
    }));

    m_store->start();
    desktop().start();
    m_services.updates->start();
    m_services.moods->start();
    m_services.textCapture->start();
    m_services.toolHost->start();

    m_mixer = m_services.makeMixer();
    // The mixer is made in any case, but is set to work only where per-app volume is supported and
    // something was saved. Without support the saved settings are not even asked for.
    if (m_services.perAppAudioSupported() && m_mixer->hasSavedSettings()) {
        m_mixer->listen();
        m_mixer->reconcile();
    }
}

void AppModel::showSettings(SettingsTab tab)
{
    // The tab is chosen first, so that the window opens on it. Without an open action the choice
    // is still kept for the next time. The move to the pointer's screen comes last because it acts
    // on the key window.
    setSettingsTab(tab);
    m_services.activateApp();
    if (openSettingsAction)
        openSettingsAction();
    m_services.keepOnPointerScreen();
}

int AppModel::copiesOnDesktop(const CommunityEntry& entry) const
{
    auto widget = m_store->communityWidget(entry.folder);
    if (!widget)
        return 0;
    int count = 0;
    for (const auto& copy : m_store->copies(*widget)) {
        // Copies that exist but are switched off are not counted: three copies with one disabled
        // give 2.
        if (m_store->prefs(copy.id).enabled)
            ++count;
    }
    return count;
}

void AppModel::setOnDesktop(const CommunityEntry& entry, OnDesktop onDesktop)
{
    auto widget = m_store->communityWidget(entry.folder);
    if (!widget)
        return;
    if (onDesktop == OnDesktop::Yes) {
        // Only the widget's own id is enabled; its further copies keep their state.
        m_store->updatePrefs(widget->id, [](WidgetPrefs& prefs) { prefs.enabled = true; });
        return;
    }
    // One batch for all the removals. The lambda uses this method's locals by reference, so it
    // relies on being run before batchUpdate returns.
    m_store->batchUpdate([&] {
        auto copies = m_store->copies(*widget);
        for (auto copy = copies.rbegin(); copy != copies.rend(); ++copy)
            m_store->removeFromDesktop(copy->id);
        // Comes after the removals, so that keptInList ends up unset on the widget whatever they
        // did to it.
        m_store->updatePrefs(widget->id, [](WidgetPrefs& prefs) { prefs.keptInList.reset(); });
    });
}

void AppModel::addAnotherCopy(const CommunityEntry& entry)
{
    auto widget = m_store->communityWidget(entry.folder);
    if (!widget)
        return;
    if (!m_store->prefs(widget->id).enabled) {
        setOnDesktop(entry, OnDesktop::Yes);
        return;
    }
    // The callback runs only while the store, which the model owns, is there.
    m_store->duplicate(widget->id, {}, [store = m_store.get()](Result<std::optional<std::string>> made) {
        // A duplicate can succeed without giving an id; then there is nothing to reset.
        if (made.ok() && made.value())
            store->resetSettings(*made.value());
    });
}

void AppModel::setDesktopIconsHidden(bool hidden)
{
    // The switch in the interface moves without waiting. If the desktop refuses, the callback
    // reads the real state and sets the flag back, so observers hear twice; if it agrees, the
    // second set changes nothing and they hear once.
    setDesktopIconsHiddenFlag(hidden);
    m_services.desktopIcons->setHidden(hidden, [self = m_weakFactory.handle()](Status done) {
        auto* model = self.get();
        if (!model)
            return;
        if (!done)
            logLine("couldn't change desktop icons: ", done.error());
        model->setDesktopIconsHiddenFlag(model->m_services.desktopIcons->areHidden());
    });
}

void AppModel::openWidgetsFolder()
{
    GUniquePtr<char> uri(g_filename_to_uri(m_store->folder().c_str(), nullptr, nullptr));
    if (uri)
        m_services.workspace->open(uri.get());
}

void AppModel::createWidgetWithAI(const std::optional<std::string>& prompt)
{
    // Does nothing until an action has been set.
    if (createWithAIAction)
        createWithAIAction(prompt);
}

} // namespace zembrio
