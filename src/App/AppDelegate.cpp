// The launch sequence and the routing of opened URLs.
#include "App/AppDelegate.h"

#include "App/AlertPresenter.h"
#include "App/AppModel.h"
#include "App/WelcomeWidget.h"
#include "Support/AppPaths.h"
#include "Support/GLibPtr.h"
#include "Support/Text.h"
#include "Widgets/WidgetStore.h"

#include <glib.h>

#include <filesystem>
#include <string_view>

namespace fs = std::filesystem;

namespace zembrio {

namespace {

// Runs the launch in a fixed order and passes opened URLs on to the importer. The question about
// the widgets folder comes before the model starts, so the store has its folder by then; the offer
// to move the old pack comes after. Both questions put the agreeing button first, so the answer 0
// means yes, and a dialog closed without a choice, which answers 2 here, counts as declining.
// Opened URLs are first split into scheme and host, and those that are neither install links nor
// files are dropped.
const Alert folderChoiceAlert {
    "Use your existing widgets?",
    "Zembrio found a desktop widgets folder from another app. It can run those widgets directly, so you keep "
    "one folder for both apps. You can change this later in Settings.",
    { "Use Existing Folder", "Start Fresh" },
};

const Alert packMigrationAlert {
    "Zembrio Widgets are now built in",
    "They appear in the Gallery as Zembrio Community Widgets, so the copy in your widgets folder isn't "
    "needed. "
    "Move \u201cZembrio Widgets\u201d to the Trash? Widgets you have on the desktop stay where they are.",
    { "Move to Trash", "Keep It" },
};

bool somethingAt(const fs::path& path)
{
    // The link itself is examined, not its target, so a dangling symlink counts as something. A
    // path that cannot be examined for a reason other than being absent, such as a denied
    // permission, counts too.
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// The parts of a URL that routing looks at: its scheme as written, and its host when it has an authority.
struct URLParts {
    std::string_view scheme;
    std::optional<std::string_view> host;
};

std::optional<URLParts> splitURL(std::string_view url)
{
    auto colon = url.find(':');
    if (colon == 0 || colon == std::string_view::npos)
        return std::nullopt;
    auto scheme = url.substr(0, colon);
    if (!g_ascii_isalpha(scheme[0]))
        return std::nullopt;
    for (char c : scheme) {
        if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    }
    URLParts parts { scheme, std::nullopt };
    auto rest = url.substr(colon + 1);
    if (!rest.starts_with("//"))
        return parts;
    auto authority = rest.substr(2);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    // A bracketed host holds colons of its own, so "[::1]:80" is cut after the bracket and not at
    // the first colon. With no closing bracket npos + 1 wraps to 0, which leaves no host.
    if (authority.starts_with('['))
        authority = authority.substr(0, authority.find(']') + 1);
    else
        authority = authority.substr(0, authority.find(':'));
    if (!authority.empty())
        parts.host = authority;
    return parts;
}

// The local path of a "file:" URL, or none.
std::optional<fs::path> filePath(const std::string& url)
{
    GUniquePtr<char> path(g_filename_from_uri(url.c_str(), nullptr, nullptr));
    if (!path)
        return std::nullopt;
    return fs::path(path.get());
}

} // namespace

AppDelegate::AppDelegate(LaunchServices services)
    : m_services(std::move(services))
{
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (m_services.environment(testConfigurationVariable))
        return;
    chooseInitialFolderIfNeeded();
    m_services.startDockPresence();
    m_services.model.start();
    migrateInstalledPackIfNeeded();
}

void AppDelegate::chooseInitialFolderIfNeeded()
{
    auto& model = m_services.model;
    if (WidgetStore::hasChosenFolder(model.defaults()))
        return;
    auto& store = model.store();
    auto classic = AppPaths::classicWidgetsFolder();
    if (somethingAt(classic)) {
        m_services.alerts.activateApp();
        if (m_services.alerts.runModal(folderChoiceAlert) == 0) {
            store.setFolder(classic);
            return;
        }
    }
    // Reached when there was no existing folder or it was not accepted. The welcome widget goes
    // only into this default folder, never into the one shared with another app.
    auto folder = AppPaths::defaultWidgetsFolder();
    store.setFolder(folder);
    WelcomeWidget::install(folder);
}

void AppDelegate::migrateInstalledPackIfNeeded()
{
    auto& store = m_services.model.store();
    auto pack = store.folder() / packFolderName;
    if (!somethingAt(pack / "lib" / "kit.jsx"))
        return;
    m_services.alerts.activateApp();
    if (m_services.alerts.runModal(packMigrationAlert) != 0)
        return;
    // The result may come after this method has returned, so the callback holds the presenter, not
    // the delegate; the presenter must still exist then.
    store.migrateInstalledPack(pack, [&alerts = m_services.alerts](Status migrated) {
        if (!migrated)
            alerts.runModal(Alert { migrated.error(), {}, {} });
    });
}

void AppDelegate::open(const std::vector<std::string>& urls)
{
    for (const auto& url : urls) {
        auto parts = splitURL(url);
        if (!parts)
            continue;
        if (parts->scheme == "zembrio") {
            if (parts->host == "install")
                m_services.model.importer().importLink(url);
            continue;
        }
        if (asciiLower(parts->scheme) != "file")
            continue;
        if (auto path = filePath(url))
            m_services.model.importer().importFile(*path, ImportRouter::RemoveAfterInstall::No);
    }
}

} // namespace zembrio
