// Making Zembrio known to the desktop: its menu entry, its icon and the type of widget files, installed into
// the user's data home so that "zembrio:" links and ".zbwidget" files open in it, and taken away again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio::DesktopIntegration {

// One file shipped in the resources folder and the place in the data home it is installed to.
struct InstalledFile {
    std::filesystem::path resource;
    std::filesystem::path destination;
};

// The menu entry, the icon and the widget-file type, in that order.
std::vector<InstalledFile> installedFiles(
    const std::filesystem::path& resources, const std::filesystem::path& dataHome);

// The Exec value that starts the executable with the links and files given ("%U"), quoted as desktop entries
// quote arguments when the path needs it and escaped as their string values are. None for a path no desktop
// entry can hold (a line break or another control character in it).
std::optional<std::string> execValue(const std::filesystem::path& executable);

// The desktop entry's text with its Exec line (of the [Desktop Entry] group) set to the value.
std::string withExec(std::string_view entry, std::string_view exec);

// What an installation or a removal did: the files written or removed, and a whole sentence for each file it
// could not handle.
struct Outcome {
    std::vector<std::filesystem::path> done;
    std::vector<std::string> failures;
};

// Installs each file that is missing from the data home (one the user has is left as it is, unless it is a
// menu entry that starts a program by a full path that is gone: one installed from a build or an install
// since moved or removed), through a temporary file renamed into place; the installed menu entry starts the
// given executable. Failures of one file do not stop the others.
Outcome installMissing(const std::filesystem::path& resources, const std::filesystem::path& dataHome,
    const std::filesystem::path& executable);

// Removes the installed files that are there.
Outcome uninstall(const std::filesystem::path& resources, const std::filesystem::path& dataHome);

// How refreshDatabases runs the desktop's update tools: started and left to themselves (the app, whose main
// loop must never wait), or waited for (the command line, which ends after them).
enum class Wait { No, Yes };

// Runs update-desktop-database and update-mime-database on the data home's folders, each only when it is on
// the PATH. Returns the names of the tools it ran.
std::vector<std::string> refreshDatabases(const std::filesystem::path& dataHome, Wait);

} // namespace zembrio::DesktopIntegration
