// Saving a new widget into the "AI Widgets" folder.
#include "MCP/AIWidgetsFolder.h"

#include "Gallery/WidgetImport.h"
#include "Gallery/WidgetInstaller.h"
#include "Widgets/WidgetDiscovery.h"
#include "Widgets/WidgetStore.h"

#include <system_error>

namespace zembrio {

Result<std::optional<Widget>> AIWidgetsFolder::add(WidgetStore& store, const std::string& widgetName,
    const std::string& entryName, const std::function<Status(const std::filesystem::path& folder)>& fill)
{
    auto parent = store.folder() / name;
    std::error_code ignored;
    std::filesystem::create_directories(parent, ignored);
    auto destination = WidgetInstaller::uniqueDestination(WidgetImport::slug(widgetName) + ".widget", parent);
    auto id = WidgetDiscovery::widgetID(
        std::string(name) + "/" + destination.filename().string() + "/" + entryName);
    // Off before the files exist, so the folder watcher never shows it on the desktop.
    store.updatePrefs(id, [](WidgetPrefs& prefs) { prefs.enabled = false; });
    if (auto filled = fill(destination); !filled)
        return failure(filled.error());
    store.rescan();
    return store.widget(id);
}

} // namespace zembrio
