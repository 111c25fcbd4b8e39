// XDG places of the app's files, read from the environment on each call (never from GLib's cached copies,
// which are fixed at their first use), and the display form of paths.
#include "Support/AppPaths.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unistd.h>
#include <vector>

namespace zembrio::AppPaths {

namespace {

// Works out the app's folders and files from the environment, turns paths into text for the user,
// and creates folders. The data and config places start at xdgFolder, which falls back on
// homeDirectory, and the more specific places append fixed names to them. These lookups return
// paths without creating what they name; ensureDirectory makes folders, and ensureSupportDirectory
// adds the permission check for the support folder. No result is kept between calls, so a changed
// variable moves the places from the next call on.
constexpr const char* appFolderName = "Zembrio";
// Goes into the text of displayPath alone; classicWidgetsFolder uses the real folder name.
constexpr const char* classicWidgetsName = "Classic Widgets";

// An XDG base folder: the variable when it holds an absolute path, else the fallback under the home folder.
std::filesystem::path xdgFolder(const char* variable, const char* fallbackUnderHome)
{
    const char* value = std::getenv(variable);
    if (value && *value) {
        std::filesystem::path folder(value);
        if (folder.is_absolute())
            return folder;
    }
    return homeDirectory() / fallbackUnderHome;
}

// Whether a path component is "ubersicht" when case and diacritics are ignored: case-folded, decomposed, with
// the non-spacing marks (accents, umlauts) removed.
bool isUbersicht(std::string_view component)
{
    // Nine letters take at least nine bytes in UTF-8, so shorter components are ruled out before
    // any ICU work.
    if (component.size() < 9)
        return false;
    auto text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(component.data(), static_cast<int32_t>(component.size())));
    // "Ü" folds to "ü", which decomposes to "u" and a combining diaeresis; the loop below drops
    // that mark, leaving "u".
    text.foldCase();
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance, so it must not be deleted. If ICU fails, the component counts
    // as no match and is shown unchanged.
    const icu::Normalizer2* decomposition = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status))
        return false;
    icu::UnicodeString decomposed = decomposition->normalize(text, status);
    if (U_FAILURE(status))
        return false;
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        // Reads a whole code point, and the step below is one or two UTF-16 units to match, so a
        // surrogate pair is never split.
        UChar32 character = decomposed.char32At(i);
        if (u_charType(character) != U_NON_SPACING_MARK)
            bare.append(character);
        i += U16_LENGTH(character);
    }
    return bare == icu::UnicodeString(u"ubersicht");
}

// Stops at one character, so "/" stays the root: "/a//" becomes "/a", and "//" becomes "/".
void dropTrailingSlashes(std::string& path)
{
    while (path.size() >= 2 && path.back() == '/')
        path.pop_back();
}

std::string reasonText(int error)
{
    std::string reason = std::error_code(error, std::generic_category()).message();
    if (!reason.empty() && reason.back() != '.')
        reason.push_back('.');
    return reason;
}

// stat follows symbolic links, so a link to a folder counts as a folder. A path that cannot be
// examined counts as none.
bool isDirectory(const std::filesystem::path& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

std::filesystem::path homeDirectory()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    // getpwuid_r stores the entry's strings in this buffer, so pw_dir is valid only while it
    // lives; the returned path copies it.
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    // A user without an entry gives result 0 with a null pointer, hence both checks.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

std::filesystem::path picturesDirectory()
{
    const std::filesystem::path home = homeDirectory();
    const std::filesystem::path fallback = home / "Pictures";
    std::ifstream file(configHome() / "user-dirs.dirs");
    std::string line;
    std::optional<std::string> value;
    // The file is small; a longer one is not a file xdg-user-dirs wrote.
    for (int count = 0; count < 1000 && std::getline(file, line); ++count) {
        constexpr std::string_view key = "XDG_PICTURES_DIR=\"";
        // The length check keeps the key's own opening quote from passing as the closing one,
        // which would make the length below wrap around. A later matching line replaces an earlier
        // one.
        if (line.starts_with(key) && line.size() > key.size() && line.back() == '"')
            value = line.substr(key.size(), line.size() - key.size() - 1);
    }
    if (!value)
        return fallback;
    std::filesystem::path folder;
    // The six characters of "$HOME/" go, slash included, because joining an absolute right-hand
    // side would discard the home folder.
    if (value->starts_with("$HOME/"))
        folder = home / value->substr(6);
    else if (value->starts_with("/"))
        folder = *value;
    else
        return fallback;
    // Works on the text alone, without resolving links. With the slash trimming below, "$HOME/"
    // and "$HOME/." both come out equal to the home folder and so give the fallback.
    folder = folder.lexically_normal();
    std::string text = folder.native();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    std::string homeText = home.lexically_normal().native();
    while (homeText.size() > 1 && homeText.back() == '/')
        homeText.pop_back();
    if (text == homeText || text == "/")
        return fallback;
    return text;
}

std::filesystem::path dataHome()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path configHome()
{
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path supportDirectory()
{
    return dataHome() / appFolderName;
}

std::filesystem::path defaultWidgetsFolder()
{
    return supportDirectory() / "widgets";
}

std::filesystem::path prefsFile()
{
    return supportDirectory() / "widget-settings.json";
}

std::filesystem::path classicWidgetsFolder()
{
    return dataHome() / "Übersicht" / "widgets";
}

std::filesystem::path configDirectory()
{
    return configHome() / appFolderName;
}

std::filesystem::path defaultsFile()
{
    return configDirectory() / "defaults.json";
}

// For reading only, since the result cannot be turned back into a path. With the home "/home/al",
// "/home/al/.local/share/Übersicht/widgets/" becomes "~/.local/share/Classic Widgets/widgets".
std::string displayPath(const std::filesystem::path& path)
{
    std::string text = path.native();
    dropTrailingSlashes(text);

    // The home folder is replaced only as whole components: "/home/al" shortens "/home/al/x" but not
    // "/home/alice". A home of "/" would shorten every path, so it is left alone.
    std::string home = homeDirectory().native();
    // With HOME set to "/home/al/", the character after the prefix in "/home/al/x" would be "x"
    // rather than a slash, and the path would not be shortened.
    dropTrailingSlashes(home);
    if (home.size() > 1 && text.starts_with(home) && (text.size() == home.size() || text[home.size()] == '/'))
        text.replace(0, home.size(), "~");

    std::string shown;
    shown.reserve(text.size());
    std::size_t start = 0;
    // Copies the text component by component. Empty components are kept, so a leading slash
    // survives.
    while (true) {
        std::size_t end = text.find('/', start);
        std::string_view component
            = std::string_view(text).substr(start, end == std::string::npos ? end : end - start);
        if (isUbersicht(component))
            shown.append(classicWidgetsName);
        else
            shown.append(component);
        if (end == std::string::npos)
            break;
        shown.push_back('/');
        start = end + 1;
    }
    return shown;
}

Status ensureDirectory(const std::filesystem::path& folder, mode_t mode)
{
    if (isDirectory(folder))
        return {};
    std::filesystem::path current;
    // The first part of an absolute path is "/", where mkdir fails but the folder check lets the
    // loop go on. A trailing slash yields an empty last part, which is skipped. Folders made
    // before a failure stay.
    for (const auto& part : folder) {
        if (part.empty())
            continue;
        current /= part;
        if (::mkdir(current.c_str(), mode) == 0)
            continue;
        // Saved at once, because the stat inside isDirectory can overwrite errno.
        int error = errno;
        // An existing folder is fine, whatever mkdir said (a parent we may not write to answers EACCES).
        if (isDirectory(current))
            continue;
        std::string name = current.filename().string();
        if (error == EEXIST)
            return failure(
                "Couldn't create the folder “" + name + "”: a file with that name is in its place.");
        return failure("Couldn't create the folder “" + name + "”: " + reasonText(error));
    }
    return {};
}

Status ensureSupportDirectory()
{
    auto folder = supportDirectory();
    if (auto made = ensureDirectory(folder, 0700); !made)
        return made;
    struct stat status;
    // ensureDirectory leaves an existing folder's mode alone, so one found with 0755 is tightened
    // here. The mask 07777 strips the file type from st_mode before the comparison.
    if (::stat(folder.c_str(), &status) == 0 && (status.st_mode & 07777) != 0700
        && ::chmod(folder.c_str(), 0700) != 0)
        return failure(
            "Couldn't protect the folder “" + folder.filename().string() + "”: " + reasonText(errno));
    return {};
}

} // namespace zembrio::AppPaths
