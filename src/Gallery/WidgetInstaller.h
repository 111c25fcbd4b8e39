// Installing a zip archive of widgets into a folder: unpacking it in process into a working folder, finding
// the folder that is the widget by fixed rules, and moving it to a free name; also the free-name rule every
// widget folder made from outside material follows.
#pragma once

#include "Support/Result.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio {

class Downloader;

struct InstallResult {
    std::filesystem::path folder; // the installed widget folder
    int modernCount { 0 }; // JSX widgets in it
    int legacyCount { 0 }; // older script widgets in it
    // Entries of the archive that were not written: links, devices and pipes.
    std::vector<std::string> skipped;

    bool isLegacyOnly() const { return modernCount == 0 && legacyCount >= 1; }
    bool operator==(const InstallResult&) const = default;
};

// The installer's failure texts; the file system's own failures come as their sentences.
namespace InstallError {
std::string unzipFailed(std::string_view detail);
inline constexpr const char* empty = "The download didn't contain any files.";
} // namespace InstallError

namespace WidgetInstaller {

struct WidgetRoot {
    std::filesystem::path folder;
    std::string name; // always ends in ".widget"
    bool operator==(const WidgetRoot&) const = default;
};

// Unpacks the zip into a working folder "zembrio-install-<UUID>" in the temporary folder, finds its widget
// root, and moves it to a free name in `into` (made when missing). The working folder is gone when this
// returns, and nothing is left in `into` on failure. Blocks the caller while it unpacks.
Result<InstallResult> install(
    const std::filesystem::path& zip, const std::string& name, const std::filesystem::path& into);

// Downloads the archive (up to Downloader::archiveLimit) to a file in the temporary folder and installs it
// as above; an HTTP status outside 200 to 299 fails. The downloaded file is removed in every case. The
// completion runs on the main queue. Main thread.
void install(Downloader&, const std::string& url, const std::string& name, const std::filesystem::path& into,
    std::function<void(Result<InstallResult>)>);

// The widget root among the unpacked content: a single ".widget" folder, reached through at most three
// single folders, or else the folder itself under the fallback name (or the descended folder's own name).
// Fails with InstallError::empty when a folder it lists shows nothing.
Result<WidgetRoot> widgetRoot(const std::filesystem::path& folder, const std::string& fallbackName);

// The folder for a name ending in ".widget" in the parent: the name, else "<base> 2.widget", "<base>
// 3.widget" and so on, the first at which nothing exists. Creates nothing.
std::filesystem::path uniqueDestination(const std::string& folderName, const std::filesystem::path& parent);

// The name as a widget folder's: "/" and ":" as "-", spaces and tabs trimmed, "widget" when empty, and
// ".widget" appended unless it ends so already.
std::string widgetFolderName(std::string_view name);

// The direct children of the folder in listing order, less hidden items and "__MACOSX".
std::vector<std::filesystem::path> visibleItems(const std::filesystem::path& folder);

} // namespace WidgetInstaller

} // namespace zembrio
