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
std::string missingCollaborators(const AppCollaborators& collaborators)
{
    const std::pair<const char*, bool> members[] {
        { "makeDesktop", bool(collaborators.makeDesktop) },
        { "makeImporter", bool(collaborators.makeImporter) },
        { "makeMixer", bool(collaborators.makeMixer) },
        { "perAppAudioSupported", bool(collaborators.perAppAudioSupported) },
        { "community", bool(collaborators.community) },
        { "captureLoginEnvironment", bool(collaborators.captureLoginEnvironment) },
        { "updates", bool(collaborators.updates) },
        { "moods", bool(collaborators.moods) },
        { "textCapture", bool(collaborators.textCapture) },
        { "toolHost", bool(collaborators.toolHost) },
        { "desktopIcons", bool(collaborators.desktopIcons) },
        { "activateApp", bool(collaborators.activateApp) },
        { "keepOnPointerScreen", bool(collaborators.keepOnPointerScreen) },
        { "workspace", bool(collaborators.workspace) },
    };
    std::string missing;
    for (const auto& [name, isSet] : members) {
        if (isSet)
            continue;
        if (!missing.empty())
            missing += ", ";
        missing += name;
    }
    return missing;
}

} // namespace

AppModel::AppModel(std::unique_ptr<WidgetStore> store, UserDefaults& defaults, AppCollaborators collaborators)
    : m_store(std::move(store))
    , m_defaults(defaults)
    , m_collaborators(std::move(collaborators))
    , m_self(std::make_shared<AppModel*>(this))
{
    // A collaborator left out is a wiring mistake: said at once, instead of a crash at its first use.
    if (std::string missing = missingCollaborators(m_collaborators); !missing.empty()) {
        logLine("the app model was made without: ", missing);
        std::abort();
    }
    m_desktopIconsHidden = m_collaborators.desktopIcons->areHidden();
}

AppModel::~AppModel()
{
    // The store outlives nothing of the model that its callbacks might reach.
    m_store->onWidgetFileAdded = nullptr;
}

DesktopSurfaces& AppModel::desktop()
{
    if (!m_desktop) {
        DesktopHooks hooks {
            [weak = Handle(m_self)](bool canUndo) {
                if (auto self = weak.lock())
                    (*self)->setCanUndoArrange(canUndo);
            },
            [weak = Handle(m_self)] {
                if (auto self = weak.lock())
                    (*self)->showSettings(SettingsTab::widgets);
            },
        };
        m_desktop = m_collaborators.makeDesktop(*m_store, std::move(hooks));
    }
    return *m_desktop;
}

ImportRouter& AppModel::importer()
{
    if (!m_importer)
        m_importer = m_collaborators.makeImporter(*m_store);
    return *m_importer;
}

void AppModel::setSettingsTab(SettingsTab tab)
{
    if (tab == m_settingsTab)
        return;
    m_settingsTab = tab;
    changed(Property::settingsTab);
}

void AppModel::setCanUndoArrange(bool canUndo)
{
    if (canUndo == m_canUndoArrange)
        return;
    m_canUndoArrange = canUndo;
    changed(Property::canUndoArrange);
}

void AppModel::setDesktopIconsHiddenFlag(bool hidden)
{
    if (hidden == m_desktopIconsHidden)
        return;
    m_desktopIconsHidden = hidden;
    changed(Property::desktopIconsHidden);
}

void AppModel::setCommunityCatalog(std::vector<CommunityEntry> catalog)
{
    if (catalog == m_communityCatalog)
        return;
    m_communityCatalog = std::move(catalog);
    changed(Property::communityCatalog);
}

Connection AppModel::observe(std::function<void(Property)> observer)
{
    return m_changed.connect(std::move(observer));
}

void AppModel::start()
{
    // Nothing on Linux throttles an app in the background, so the activity is kept as a value only.
    m_liveActivity = ProcessActivity { liveActivityOptions, liveActivityReason };

    m_collaborators.captureLoginEnvironment();

    auto& community = *m_collaborators.community;
    if (auto synced = community.sync(m_collaborators.communityArchive, m_store->communityFolder()); !synced)
        logLine("community widgets: ", synced.error());
    setCommunityCatalog(community.catalog(m_store->communityFolder()));
    auto& names = m_store->communityNames();
    names.clear();
    for (const auto& entry : m_communityCatalog)
        names.emplace(entry.folder, entry.name);

    m_store->onWidgetFileAdded = [weak = Handle(m_self)](const std::filesystem::path& file) {
        if (auto self = weak.lock())
            (*self)->importer().importFile(file, ImportRouter::RemoveAfterInstall::yes);
    };

    m_store->start();
    desktop().start();
    m_collaborators.updates->start();
    m_collaborators.moods->start();
    m_collaborators.textCapture->start();
    m_collaborators.toolHost->start();

    m_mixer = m_collaborators.makeMixer();
    if (m_collaborators.perAppAudioSupported() && m_mixer->hasSavedSettings()) {
        m_mixer->listen();
        m_mixer->reconcile();
    }
}

void AppModel::showSettings(SettingsTab tab)
{
    setSettingsTab(tab);
    m_collaborators.activateApp();
    if (openSettingsAction)
        openSettingsAction();
    m_collaborators.keepOnPointerScreen();
}

int AppModel::copiesOnDesktop(const CommunityEntry& entry) const
{
    auto widget = m_store->communityWidget(entry.folder);
    if (!widget)
        return 0;
    int count = 0;
    for (const auto& copy : m_store->copies(*widget)) {
        if (m_store->prefs(copy.id).enabled)
            ++count;
    }
    return count;
}

void AppModel::setOnDesktop(const CommunityEntry& entry, bool onDesktop)
{
    auto widget = m_store->communityWidget(entry.folder);
    if (!widget)
        return;
    if (onDesktop) {
        m_store->updatePrefs(widget->id, [](WidgetPrefs& prefs) { prefs.enabled = true; });
        return;
    }
    m_store->batchUpdate([&] {
        auto copies = m_store->copies(*widget);
        for (auto copy = copies.rbegin(); copy != copies.rend(); ++copy)
            m_store->removeFromDesktop(copy->id);
        m_store->updatePrefs(widget->id, [](WidgetPrefs& prefs) { prefs.keptInList.reset(); });
    });
}

void AppModel::addAnotherCopy(const CommunityEntry& entry)
{
    auto widget = m_store->communityWidget(entry.folder);
    if (!widget)
        return;
    if (!m_store->prefs(widget->id).enabled) {
        setOnDesktop(entry, true);
        return;
    }
    // The callback runs only while the store, which the model owns, is there.
    m_store->duplicate(widget->id, {}, [store = m_store.get()](Result<std::optional<std::string>> made) {
        if (made.ok() && made.value())
            store->resetSettings(*made.value());
    });
}

void AppModel::setDesktopIconsHidden(bool hidden)
{
    setDesktopIconsHiddenFlag(hidden);
    m_collaborators.desktopIcons->setHidden(hidden, [weak = Handle(m_self)](Status done) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!done)
            logLine("couldn't change desktop icons: ", done.error());
        auto& model = **self;
        model.setDesktopIconsHiddenFlag(model.m_collaborators.desktopIcons->areHidden());
    });
}

void AppModel::openWidgetsFolder()
{
    GUniquePtr<char> uri(g_filename_to_uri(m_store->folder().c_str(), nullptr, nullptr));
    if (uri)
        m_collaborators.workspace->open(uri.get());
}

} // namespace zembrio
