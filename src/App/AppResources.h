// The files shipped with the app: a "resources" folder beside the executable, or the folder named by
// ZEMBRIO_RESOURCES (tests), and the runtime page's folder found the same way.
#pragma once

#include <filesystem>
#include <optional>

namespace zembrio::AppResources {

inline constexpr const char* folderVariable = "ZEMBRIO_RESOURCES";
inline constexpr const char* runtimeVariable = "ZEMBRIO_RUNTIME_DIR";

// The running executable's absolute path, or none when the system does not say.
std::optional<std::filesystem::path> executable();
// $ZEMBRIO_RESOURCES when set and not empty, else "resources" beside the running executable.
std::filesystem::path folder();
// The welcome widget written into a new default widgets folder.
std::filesystem::path welcomeWidget();
// The bundled widget runtime page: $ZEMBRIO_RUNTIME_DIR when set and not empty, else "runtime" beside the
// running executable.
std::filesystem::path runtimeFolder();
// The element picker's script for live web pages.
std::filesystem::path pickerScript();
// The community-widget archive, or none when the app ships without it.
std::optional<std::filesystem::path> communityArchive();

} // namespace zembrio::AppResources
