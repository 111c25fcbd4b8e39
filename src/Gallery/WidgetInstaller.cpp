// Zip installs: unpack in process, find the widget root, move it to a free name, count its widgets.
#include "Gallery/WidgetInstaller.h"

#include "Bridge/Downloader.h"
#include "Gallery/WorkingFolder.h"
#include "Gallery/ZipArchive.h"
#include "Widgets/WidgetDiscovery.h"

#include <system_error>

namespace fs = std::filesystem;

namespace zembrio {

std::string InstallError::unzipFailed(std::string_view detail)
{
    return "Couldn't unpack the widget: " + std::string(detail);
}

namespace WidgetInstaller {

namespace {

// Follows links, so a link to a folder counts as one; an item that is missing or cannot be
// examined does not.
bool isDirectory(const fs::path& item)
{
    std::error_code error;
    return fs::is_directory(fs::status(item, error));
}

bool isCode(const fs::path& item)
{
    return WidgetDiscovery::kind(item.filename().string()).has_value();
}

bool endsInWidget(const std::string& name)
{
    return name.ends_with(".widget");
}

} // namespace

// Hidden items and the "__MACOSX" folder that macOS adds to zips are left out, so that they do not
// hide a single wrapping folder from widgetRoot. A folder that cannot be opened gives an empty
// list.
std::vector<fs::path> visibleItems(const fs::path& folder)
{
    std::vector<fs::path> items;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.starts_with('.') || name == "__MACOSX")
            continue;
        items.push_back(it->path());
    }
    return items;
}

// Path separators become dashes so that the result stays one path component: " My/Clock " gives
// "My-Clock.widget". A name already ending in ".widget" does not get a second ending.
std::string widgetFolderName(std::string_view name)
{
    std::string result;
    for (char c : name)
        result += (c == '/' || c == ':') ? '-' : c;
    std::size_t start = result.find_first_not_of(" \t");
    if (start == std::string::npos)
        result.clear();
    else
        result = result.substr(start, result.find_last_not_of(" \t") - start + 1);
    if (result.empty())
        result = "widget";
    if (!endsInWidget(result))
        result += ".widget";
    return result;
}

// Descends through folders that hold a single folder, as many archives wrap their content. For
// "clock-main/Clock.widget" the first round steps into "clock-main" and the second returns
// "Clock.widget" under its own name.
Result<WidgetRoot> widgetRoot(const fs::path& folder, const std::string& fallbackName)
{
    fs::path current = folder;
    // Reads the level reached at the time of the call. The given name serves only for the starting
    // folder, whose own name is a temporary one.
    auto fallBack = [&] {
        std::string name = current == folder ? fallbackName : current.filename().string();
        return WidgetRoot { current, widgetFolderName(name) };
    };
    std::vector<fs::path> items;
    for (int descent = 0;; ++descent) {
        items = visibleItems(current);
        if (items.empty())
            return failure(InstallError::empty);
        if (items.size() != 1 || !isDirectory(items.front()))
            break;
        std::string name = items.front().filename().string();
        if (endsInWidget(name))
            return WidgetRoot { items.front(), name };
        current = items.front();
        // The third wrapping folder is taken as the root without a look inside: "a/b/c" gives "c",
        // named "c.widget".
        if (descent == 2)
            return fallBack();
    }
    // A single ".widget" folder is the root when only loose files that are not code lie beside it.
    // Another folder or a code file may belong to it, so then the whole level is taken, as it is
    // with two ".widget" folders.
    const fs::path* candidate = nullptr;
    int candidates = 0;
    bool othersAreLoose = true;
    for (const auto& item : items) {
        bool directory = isDirectory(item);
        if (directory && endsInWidget(item.filename().string())) {
            ++candidates;
            candidate = &item;
        } else if (directory || isCode(item)) {
            othersAreLoose = false;
        }
    }
    if (candidates == 1 && othersAreLoose)
        return WidgetRoot { *candidate, candidate->filename().string() };
    return fallBack();
}

// Expects a name ending in ".widget", whose seven characters are cut before a number is added:
// with "Clock.widget" taken it tries "Clock 2.widget", then "Clock 3.widget". Links are not
// followed, so even a dangling one counts as taken.
fs::path uniqueDestination(const std::string& folderName, const fs::path& parent)
{
    fs::path candidate = parent / folderName;
    std::string base = folderName.size() >= 7 ? folderName.substr(0, folderName.size() - 7) : folderName;
    for (int n = 2;; ++n) {
        std::error_code error;
        if (!fs::exists(fs::symlink_status(candidate, error)))
            return candidate;
        candidate = parent / (base + " " + std::to_string(n) + ".widget");
    }
}

// The target folder is made only after the archive has been unpacked and its root found, so a bad
// zip leaves nothing there.
Result<InstallResult> install(const fs::path& zip, const std::string& name, const fs::path& into)
{
    auto working = WorkingFolder::make("zembrio-install-");
    if (!working)
        return failure(working.error());
    auto unpacked = ZipArchive::unpack(zip, working->path());
    if (!unpacked)
        return failure(InstallError::unzipFailed(unpacked.error()));
    auto root = widgetRoot(working->path(), name);
    if (!root)
        return failure(root.error());
    std::error_code error;
    fs::create_directories(into, error);
    if (error)
        return failure(fileError("make the folder", into, error));
    fs::path destination = uniqueDestination(root->name, into);
    // When the working folder itself is the widget it is moved whole, and removed here if the move fails.
    bool wholeFolder = root->folder == working->path();
    fs::path source = wholeFolder ? working.value().keep() : root->folder;
    auto moved = moveItem(source, destination);
    // After a successful move nothing is left at the source and this does nothing. The move's own
    // result is checked afterwards, so that a failure is cleaned up too.
    if (wholeFolder)
        fs::remove_all(source, error);
    if (!moved)
        return failure(moved.error());

    InstallResult result { destination, 0, 0, unpacked->skipped };
    // Counted at the destination, after the move, so the numbers describe what was installed.
    for (const auto& widget : WidgetDiscovery::scan(destination, Widget::Source::User)) {
        if (widget.kind == Widget::Kind::JSX)
            ++result.modernCount;
        else
            ++result.legacyCount;
    }
    return result;
}

void install(Downloader& downloader, const std::string& url, const std::string& name, const fs::path& into,
    std::function<void(Result<InstallResult>)> completion)
{
    auto working = WorkingFolder::make("zembrio-download-");
    if (!working) {
        completion(failure(working.error()));
        return;
    }
    fs::path file = working->path() / "archive.zip";
    // The callback shares ownership of the download folder, which keeps it in place until the
    // archive has arrived and been unpacked; it is removed when the last copy of the callback
    // goes.
    auto holder = std::make_shared<WorkingFolder>(std::move(working).value());
    downloader.download({ url, Downloader::archiveLimit, file },
        [holder, file, name, into, completion = std::move(completion)](Result<Downloader::Answer> answer) {
            if (!answer) {
                completion(failure(answer.error()));
                return;
            }
            // A status of 0 passes like 200 to 299; any other, such as 404, ends the install
            // before the file is opened.
            if (answer->status != 0 && (answer->status < 200 || answer->status > 299)) {
                completion(failure(Downloader::badStatusText(answer->status)));
                return;
            }
            completion(install(file, name, into));
        });
}

} // namespace WidgetInstaller

} // namespace zembrio
