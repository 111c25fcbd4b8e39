// Finding the app's resources.
#include "App/AppResources.h"

#include <cstdlib>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace zembrio::AppResources {

namespace {

// The folder named by the variable, else the one of that name beside the running executable.
fs::path besideExecutable(const char* variable, const char* name)
{
    if (const char* overridden = std::getenv(variable); overridden && *overridden)
        return overridden;
    auto running = executable();
    if (!running)
        return name;
    return running->parent_path() / name;
}

} // namespace

std::optional<fs::path> executable()
{
    std::error_code error;
    auto path = fs::read_symlink("/proc/self/exe", error);
    if (error || !path.is_absolute())
        return std::nullopt;
    return path;
}

fs::path folder()
{
    return besideExecutable(folderVariable, "resources");
}

fs::path runtimeFolder()
{
    return besideExecutable(runtimeVariable, "runtime");
}

fs::path welcomeWidget()
{
    return folder() / "Welcome.jsx";
}

fs::path pickerScript()
{
    return folder() / "picker.js";
}

std::optional<fs::path> communityArchive()
{
    // Among the resources, or beside the executable, where the build packs it.
    std::vector<fs::path> places { folder() / "ZembrioWidgets.zip" };
    if (auto running = executable())
        places.push_back(running->parent_path() / "ZembrioWidgets.zip");
    for (const auto& archive : places) {
        std::error_code error;
        if (fs::is_regular_file(archive, error))
            return archive;
    }
    return std::nullopt;
}

} // namespace zembrio::AppResources
