// Walks a widgets folder with readdir, following links once each, and builds the sorted widget list.
#include "Widgets/WidgetDiscovery.h"

#include "Support/GLibPtr.h"
#include "Support/Text.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unordered_set>

namespace zembrio::WidgetDiscovery {

namespace {

// Folders deeper than this are not listed, so a found file has at most nine path components.
constexpr int maximumDepth = 8;

using Directory = GUniquePtr<DIR>;

std::string_view lastComponent(std::string_view path)
{
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool equalsIgnoringASCIICase(std::string_view text, std::string_view lowerASCII)
{
    return std::equal(text.begin(), text.end(), lowerASCII.begin(), lowerASCII.end(),
        [](char a, char b) { return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b; });
}

// The folder's path with its symbolic links resolved; the path itself when it cannot be resolved.
std::string realPath(const std::string& path)
{
    std::error_code error;
    auto resolved = std::filesystem::canonical(path, error);
    return error ? path : resolved.native();
}

std::string joined(std::string_view folder, std::string_view name)
{
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder);
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    path.append(name);
    return path;
}

// "other" is a named pipe, a socket or a device: never a widget, and reading one could wait for ever.
enum class EntryType { Missing, Other, File, Folder, LinkedFolder };

EntryType entryTypeOfMode(mode_t mode, EntryType folder)
{
    if (S_ISREG(mode))
        return EntryType::File;
    return S_ISDIR(mode) ? folder : EntryType::Other;
}

// What an entry is, following symbolic links, as stat() sees it. The type readdir reports saves a stat()
// for every entry that is not a link.
EntryType entryType(int folderDescriptor, const dirent& entry)
{
    struct stat status;
    switch (entry.d_type) {
    case DT_REG:
        return EntryType::File;
    case DT_DIR:
        return EntryType::Folder;
    case DT_LNK:
        break;
    case DT_UNKNOWN:
        if (fstatat(folderDescriptor, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            return EntryType::Missing;
        if (!S_ISLNK(status.st_mode))
            return entryTypeOfMode(status.st_mode, EntryType::Folder);
        break;
    default:
        return EntryType::Other;
    }
    if (fstatat(folderDescriptor, entry.d_name, &status, 0) != 0)
        return EntryType::Missing;
    return entryTypeOfMode(status.st_mode, EntryType::LinkedFolder);
}

// Walks one folder: hands every file's relative path to found and walks every searchable subfolder.
// realFolder is the folder's real path; the caller knows it without asking the file system unless the folder
// was reached through a link. An unreadable folder is left out silently.
template <typename Found>
void walk(const std::string& folder, const std::string& relative, int depth, std::string realFolder,
    std::unordered_set<std::string>& visited, Found& found)
{
    if (depth > maximumDepth)
        return;
    if (!visited.insert(realFolder).second)
        return;

    Directory directory(opendir(folder.c_str()));
    if (!directory)
        return;
    int descriptor = dirfd(directory.get());
    while (auto* entry = readdir(directory.get())) {
        std::string_view name = entry->d_name;
        if (name.starts_with('.'))
            continue;
        auto entryRelative = relative.empty() ? std::string(name) : joined(relative, name);
        switch (entryType(descriptor, *entry)) {
        case EntryType::Missing:
        case EntryType::Other:
            break;
        case EntryType::File:
            found(entryRelative);
            break;
        case EntryType::Folder:
            if (!ignoredFolders().contains(name))
                walk(
                    joined(folder, name), entryRelative, depth + 1, joined(realFolder, name), visited, found);
            break;
        case EntryType::LinkedFolder:
            if (!ignoredFolders().contains(name)) {
                auto path = joined(folder, name);
                auto real = realPath(path);
                walk(path, entryRelative, depth + 1, std::move(real), visited, found);
            }
            break;
        }
    }
}

} // namespace

const std::set<std::string, std::less<>>& ignoredFolders()
{
    static const std::set<std::string, std::less<>> folders { "node_modules", "lib", "src" };
    return folders;
}

std::vector<Widget> scan(const std::filesystem::path& root, Widget::Source source)
{
    std::vector<Widget> widgets;
    auto found = [&](const std::string& relativePath) {
        if (!isWidgetPath(relativePath))
            return;
        auto fileKind = kind(lastComponent(relativePath));
        if (!fileKind)
            return;
        auto id = widgetID(relativePath);
        if (source == Widget::Source::Community)
            id.insert(0, communityPrefix);
        widgets.push_back(Widget { std::move(id), relativePath, *fileKind, source });
    };

    std::unordered_set<std::string> visited;
    walk(root.native(), std::string(), 0, realPath(root.native()), visited, found);

    std::stable_sort(widgets.begin(), widgets.end(),
        [](const Widget& a, const Widget& b) { return naturalLess(a.relativePath, b.relativePath); });
    return widgets;
}

std::optional<Widget::Kind> kind(std::string_view fileName)
{
    auto name = lastComponent(fileName);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    auto extension = name.substr(dot + 1);
    if (equalsIgnoringASCIICase(extension, "jsx"))
        return Widget::Kind::JSX;
    if (equalsIgnoringASCIICase(extension, "js") || equalsIgnoringASCIICase(extension, "coffee"))
        return Widget::Kind::Legacy;
    return std::nullopt;
}

bool isWidgetPath(std::string_view relativePath)
{
    std::string_view last;
    std::size_t start = 0;
    while (start <= relativePath.size()) {
        auto end = relativePath.find('/', start);
        if (end == std::string_view::npos)
            end = relativePath.size();
        auto component = relativePath.substr(start, end - start);
        start = end + 1;
        if (component.empty())
            continue;
        if (!last.empty() && ignoredFolders().contains(last))
            return false;
        if (component.starts_with('.'))
            return false;
        last = component;
    }
    return !last.empty() && kind(last).has_value();
}

std::string widgetID(std::string_view relativePath)
{
    std::string id;
    id.reserve(relativePath.size());
    const char* bytes = relativePath.data();
    auto length = static_cast<int32_t>(relativePath.size());
    int32_t offset = 0;
    bool componentOpen = false;
    while (offset < length) {
        auto start = offset;
        UChar32 character;
        U8_NEXT(bytes, offset, length, character);
        if (character == '/') {
            componentOpen = false;
            continue;
        }
        if (!componentOpen && !id.empty())
            id.push_back('-');
        componentOpen = true;
        if (character == '.' || character == '~')
            id.push_back('-');
        else if (character >= 0 && u_isUWhiteSpace(character))
            id.push_back('_');
        else
            id.append(bytes + start, static_cast<std::size_t>(offset - start));
    }
    // Linux file names are bytes. An id keys the copy's saved state and is sent to pages as text, so it must
    // be UTF-8; escaping rather than replacing keeps two names that differ only in such bytes apart.
    return validUTF8(id, InvalidUTF8::Escape);
}

} // namespace zembrio::WidgetDiscovery
