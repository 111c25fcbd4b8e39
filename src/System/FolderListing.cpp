// Resolving widget paths (with the XDG user folders read from user-dirs.dirs on every call, since GLib fixes
// its copy at first use) and listing folders with stat, statx and the shared MIME database.
#include "System/FolderListing.h"

#include "Support/AppPaths.h"
#include "Support/GLibPtr.h"
#include "Support/PlatformTexts.h"
#include "Support/Text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <gio/gio.h>
#include <memory>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zembrio::FolderListing {

namespace {

namespace fs = std::filesystem;

// January 1 of year 1, in milliseconds since 1970: the date of an entry the system gives none for.
constexpr double distantPast = -62135769600000.0;

// The folder names a widget writes, as the Mac has them, and the user-dirs.dirs key of the same folder.
struct WellKnownFolder {
    std::string_view name;
    std::string_view key;
};
constexpr std::array<WellKnownFolder, 9> wellKnownFolders { {
    { "Desktop", "XDG_DESKTOP_DIR" },
    { "Documents", "XDG_DOCUMENTS_DIR" },
    { "Downloads", "XDG_DOWNLOAD_DIR" },
    { "Music", "XDG_MUSIC_DIR" },
    { "Pictures", "XDG_PICTURES_DIR" },
    { "Movies", "XDG_VIDEOS_DIR" },
    { "Videos", "XDG_VIDEOS_DIR" },
    { "Public", "XDG_PUBLICSHARE_DIR" },
    { "Templates", "XDG_TEMPLATES_DIR" },
} };

// The home folder as text without a trailing "/" (the root stays "/").
std::string homeText()
{
    std::string home = AppPaths::homeDirectory().native();
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home;
}

// One value of user-dirs.dirs: a double-quoted text that starts with "$HOME" or "/", backslash escapes
// taken literally. Nothing for any other form.
std::optional<std::string> userDirValue(std::string_view quoted, const std::string& home)
{
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
        return std::nullopt;
    std::string value;
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted[i] == '\\' && i + 2 < quoted.size())
            ++i;
        value.push_back(quoted[i]);
    }
    if (value == "$HOME" || value.starts_with("$HOME/"))
        value = home + value.substr(5);
    if (!value.starts_with('/'))
        return std::nullopt;
    while (value.size() > 1 && value.back() == '/')
        value.pop_back();
    return value;
}

// Every XDG user folder that user-dirs.dirs sets, by key. A folder set to the home folder itself is turned
// off by that setting and left out.
std::vector<std::pair<std::string, std::string>> userDirectories()
{
    std::vector<std::pair<std::string, std::string>> folders;
    std::ifstream file(AppPaths::configHome() / "user-dirs.dirs");
    std::string home = homeText();
    std::string line;
    while (std::getline(file, line)) {
        std::string_view text = trimWhitespace(line);
        if (text.empty() || text.front() == '#')
            continue;
        std::size_t equals = text.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::optional<std::string> value = userDirValue(trimWhitespace(text.substr(equals + 1)), home);
        if (value && *value != home)
            folders.emplace_back(std::string(trimWhitespace(text.substr(0, equals))), std::move(*value));
    }
    return folders;
}

std::optional<std::string> userDirectory(std::string_view key)
{
    for (auto& [name, folder] : userDirectories()) {
        if (name == key)
            return folder;
    }
    return std::nullopt;
}

// A path inside the home folder, written from there: the well-known folder at its start becomes the XDG
// folder of that kind, when one is set.
std::string homeRelative(std::string_view rest, const std::string& home)
{
    std::string_view first = rest.substr(0, rest.find('/'));
    for (const WellKnownFolder& folder : wellKnownFolders) {
        if (folder.name != first)
            continue;
        if (std::optional<std::string> target = userDirectory(folder.key))
            return *target + std::string(rest.substr(first.size()));
        break;
    }
    return (home == "/" ? "" : home) + "/" + std::string(rest);
}

// The home folder of the named user, from the account database.
std::optional<std::string> homeOfUser(const std::string& user)
{
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found
        || !found->pw_dir)
        return std::nullopt;
    return std::string(found->pw_dir);
}

// One folder entry while a listing is built.
struct Item {
    fs::path path;
    std::string name;
    bool isDir { false };
    std::int64_t size { 0 };
    double modified { distantPast };
    double added { distantPast };
    std::string kind;
};

double milliseconds(std::int64_t seconds, std::int64_t nanoseconds)
{
    return std::round(static_cast<double>(seconds) * 1000.0 + static_cast<double>(nanoseconds) / 1e6);
}

// The type description the desktop shows for the entry ("Folder", "PDF document"), found by name alone so
// that no file is opened; empty when there is none.
std::string kindOf(const std::string& name, bool isDir)
{
    GUniquePtr<char> type;
    if (isDir) {
        type.reset(g_strdup("inode/directory"));
    } else {
        gboolean uncertain = FALSE;
        type.reset(g_content_type_guess(name.c_str(), nullptr, 0, &uncertain));
    }
    if (!type)
        return {};
    GUniquePtr<char> description(g_content_type_get_description(type.get()));
    return description ? std::string(description.get()) : std::string();
}

// The entry's details, links followed; an entry whose details cannot be read keeps the fallbacks.
Item itemFor(const fs::path& path)
{
    Item item;
    item.path = path;
    item.name = path.filename().native();
    struct statx status { };
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &status) != 0)
        return item;
    item.isDir = S_ISDIR(status.stx_mode);
    if (S_ISREG(status.stx_mode))
        item.size = static_cast<std::int64_t>(status.stx_size);
    if (status.stx_mask & STATX_MTIME)
        item.modified = milliseconds(status.stx_mtime.tv_sec, status.stx_mtime.tv_nsec);
    // Linux keeps no date of arrival in a folder; the birth time is the nearest, for a file that was
    // downloaded or saved there.
    item.added = (status.stx_mask & STATX_BTIME)
        ? milliseconds(status.stx_btime.tv_sec, status.stx_btime.tv_nsec)
        : item.modified;
    item.kind = kindOf(item.name, item.isDir);
    return item;
}

Json entryFor(const Item& item)
{
    std::string extension = item.path.extension().native();
    if (!extension.empty())
        extension.erase(0, 1);
    return Json {
        { "name", item.name },
        { "path", item.path.native() },
        { "isFolder", item.isDir },
        { "size", item.size },
        { "modified", item.modified },
        { "kind", item.kind },
        { "ext", lowercased(extension) },
    };
}

void sortItems(std::vector<Item>& items, const std::string& key)
{
    if (key == "name") {
        std::stable_sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return naturalLess(a.name, b.name); });
    } else if (key == "size") {
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            return a.size != b.size ? a.size > b.size : a.name < b.name;
        });
    } else if (key == "added") {
        std::stable_sort(
            items.begin(), items.end(), [](const Item& a, const Item& b) { return a.added > b.added; });
    } else {
        std::stable_sort(
            items.begin(), items.end(), [](const Item& a, const Item& b) { return a.modified > b.modified; });
    }
}

} // namespace

std::string Failure::description() const
{
    switch (kind) {
    case Case::NotAFolder:
        return detail + " isn't a folder.";
    case Case::NotAllowed:
        return std::string(platformText("macOS didn't let Zembrio read")) + " " + detail + ". "
            + std::string(
                platformText("Allow it in System Settings › Privacy & Security › Files and Folders."));
    case Case::Other:
        return detail;
    }
    return detail;
}

fs::path resolve(std::string_view path)
{
    std::string home = homeText();
    if (path == "~")
        return home;
    if (path.starts_with("~/"))
        return homeRelative(path.substr(2), home);
    std::string expanded(path);
    if (path.starts_with('~')) {
        std::size_t slash = path.find('/');
        std::string user(
            path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1));
        if (std::optional<std::string> userHome = homeOfUser(user))
            expanded = *userHome + (slash == std::string_view::npos ? "" : std::string(path.substr(slash)));
    }
    if (expanded.starts_with('/'))
        return expanded;
    return homeRelative(expanded, home);
}

Result<Listing, Failure> list(std::string_view path, const Options& options)
{
    std::string written(path);
    fs::path folder = resolve(path);
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return failure(Failure { Failure::Case::NotAFolder, written });

    std::vector<Item> items;
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::path& entry = entries->path();
        if (!options.showHidden && entry.filename().native().starts_with('.'))
            continue;
        items.push_back(itemFor(entry));
    }
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        return failure(Failure { Failure::Case::NotAllowed, written });
    if (error)
        return failure(Failure { Failure::Case::Other, error.message() });

    sortItems(items, options.sort);
    Listing listing;
    listing.total = static_cast<std::int64_t>(items.size());
    std::size_t kept = static_cast<std::size_t>(std::clamp<std::int64_t>(options.limit, 0, listing.total));
    for (std::size_t i = 0; i < kept; ++i)
        listing.entries.push_back(entryFor(items[i]));
    return listing;
}

} // namespace zembrio::FolderListing
