// The stand-ins of subsystems still to come.
#include "App/NullCollaborators.h"

#include "Support/Log.h"

namespace zembrio {

void NullImportRouter::importLink(const std::string& url)
{
    logLine("installing from links is not available yet: ", url);
}

void NullImportRouter::importFile(const std::filesystem::path& file, RemoveAfterInstall)
{
    logLine("importing widget files is not available yet: ", file.string());
}

AppCollaborators standInCollaborators()
{
    AppCollaborators collaborators;
    // Desktop, importer and mixer are factories that make a new object per call, while the
    // services below are single objects owned by the returned struct.
    collaborators.makeDesktop = [](WidgetStore&) { return std::make_unique<NullDesktopSurfaces>(); };
    collaborators.makeImporter = [](WidgetStore&) { return std::make_unique<NullImportRouter>(); };
    collaborators.makeMixer = [] { return std::make_unique<NullVolumeMixer>(); };
    collaborators.perAppAudioSupported = [] { return true; };
    collaborators.community = std::make_unique<NullCommunityLibrary>();
    collaborators.captureLoginEnvironment = [] {};
    collaborators.updates = std::make_unique<NullAppService>();
    collaborators.moods = std::make_unique<NullAppService>();
    collaborators.textCapture = std::make_unique<NullAppService>();
    collaborators.toolHost = std::make_unique<NullAppService>();
    collaborators.desktopIcons = std::make_unique<NullDesktopIconsSwitch>();
    collaborators.activateApp = [] {};
    collaborators.keepOnPointerScreen = [] {};
    return collaborators;
}

} // namespace zembrio
