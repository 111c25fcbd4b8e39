// The do-nothing forms of subsystems still to come.
#include "App/NotBuiltYetServices.h"

#include "App/ShippedCommunityLibrary.h"
#include "Support/Log.h"

namespace zembrio {

// Fills an AppServices with forms that do nothing or only log, so that a launch has an object or
// callable for each service set here. Import requests end in the log and change nothing.
void NotBuiltYetImportRouter::importLink(const std::string& url)
{
    logLine("installing from links is not available yet: ", url);
}

void NotBuiltYetImportRouter::importFile(const std::filesystem::path& file, RemoveAfterInstall)
{
    logLine("importing widget files is not available yet: ", file.string());
}

AppServices notBuiltYetServices()
{
    AppServices services;
    // The factories ignore the store they are given and make a new object on each call.
    services.makeDesktop = [](WidgetStore&) { return std::make_unique<NotBuiltYetDesktopSurfaces>(); };
    services.makeImporter = [](WidgetStore&) { return std::make_unique<NotBuiltYetImportRouter>(); };
    services.community = std::make_unique<ShippedCommunityLibrary>();
    // An empty lambda, not an unset member, so that the launch can call it without a check.
    services.captureLoginEnvironment = [] {};
    services.updates = std::make_unique<NotBuiltYetAppService>();
    services.moods = std::make_unique<NotBuiltYetAppService>();
    services.textCapture = std::make_unique<NotBuiltYetAppService>();
    services.toolHost = std::make_unique<NotBuiltYetAppService>();
    services.activateApp = [] {};
    services.keepOnPointerScreen = [] {};
    return services;
}

} // namespace zembrio
