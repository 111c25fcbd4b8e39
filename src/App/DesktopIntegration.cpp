// Installing and removing the desktop's files for Zembrio.
#include "App/DesktopIntegration.h"

#include "Support/DocumentFile.h"
#include "Support/GLibPtr.h"

#include <cstdint>
#include <fstream>
#include <glib.h>
#include <system_error>

namespace fs = std::filesystem;

namespace zembrio::DesktopIntegration {

namespace {

// This id names the menu entry and the icon, both in the resources and in the data home. After a
// change, uninstall would no longer find files installed under the former name.
constexpr const char* applicationID = "com.zembrio.Zembrio";
// Far more than any of the three shipped files.
constexpr std::uintmax_t maximumResourceSize = 256 * 1024;

std::optional<std::string> readResource(const fs::path& path, std::string& failure)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        failure = "Couldn't find “" + path.string() + "” among the app's resources.";
        return std::nullopt;
    }
    if (fs::file_size(path, error) > maximumResourceSize || error) {
        failure = "The app's resource “" + path.string() + "” is too large to install.";
        return std::nullopt;
    }
    std::ifstream stream(path, std::ios::binary);
    // One byte more than allowed shows a file that grew since its size was read.
    std::string text(maximumResourceSize + 1, '\0');
    stream.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Reaching the end is the expected result, because one byte more than the limit is asked for.
    // A file of 262144 bytes hits the end and passes; one of 262145 fills the buffer without
    // reaching it and is refused. An empty file is refused too.
    if (stream.bad() || !stream.eof() || !stream.gcount()) {
        failure = "Couldn't read “" + path.string() + "” among the app's resources.";
        return std::nullopt;
    }
    text.resize(static_cast<size_t>(stream.gcount()));
    return text;
}

bool isPresent(const fs::path& path)
{
    // Anything there, even what cannot be looked at, is left alone.
    std::error_code error;
    // The link itself is looked at, not its target, so a dangling link counts as present. A failed
    // look gives a type other than not_found, which counts as present as well.
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// Whether the menu entry starts a program by a full path that is not there any more: an entry installed from
// a build or an install that has moved or gone, which would open nothing.
bool startsAMissingProgram(const fs::path& entry)
{
    GUniquePtr<GKeyFile> file(g_key_file_new());
    // Each entry that can't be parsed, has no Exec or has an empty program yields false, so
    // installMissing leaves it as it is.
    if (!g_key_file_load_from_file(file.get(), entry.c_str(), G_KEY_FILE_NONE, nullptr))
        return false;
    GUniquePtr<char> exec(g_key_file_get_string(file.get(), G_KEY_FILE_DESKTOP_GROUP, "Exec", nullptr));
    GUniqueOutPtr<char*> argv;
    if (!exec || !g_shell_parse_argv(exec.get(), nullptr, argv.out(), nullptr) || !argv.get()[0])
        return false;
    fs::path program = argv.get()[0];
    std::error_code error;
    // A bare name such as "zembrio" is looked up on the PATH, so it is never judged missing here.
    // A plain "not there" leaves `error` clear; a check that fails, for example for lack of
    // permission, sets it and the entry is kept.
    return program.is_absolute() && !fs::exists(program, error) && !error;
}

} // namespace

std::vector<InstalledFile> installedFiles(const fs::path& resources, const fs::path& dataHome)
{
    const std::string id = applicationID;
    return {
        { resources / (id + ".desktop"), dataHome / "applications" / (id + ".desktop") },
        { resources / (id + ".svg"), dataHome / "icons/hicolor/scalable/apps" / (id + ".svg") },
        { resources / "zembrio-mime.xml", dataHome / "mime/packages/zembrio-mime.xml" },
    };
}

std::optional<std::string> execValue(const fs::path& executable)
{
    const std::string path = executable.string();
    if (path.empty())
        return std::nullopt;
    bool needsQuotes = false;
    // Read as unsigned, so the bytes of non-ASCII letters, 0x80 and up, aren't negative and taken
    // for control characters.
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7f)
            return std::nullopt;
        // "%" is not in this set: it needs no quotes and is doubled in the second pass.
        if (std::string_view(" \t\"'\\><~|&;$*?#()`=").find(static_cast<char>(c)) != std::string_view::npos)
            needsQuotes = true;
    }
    // First the argument as the Exec key quotes it, then that as a desktop entry string escapes it.
    std::string argument;
    if (needsQuotes) {
        argument = "\"";
        for (char c : path) {
            // Inside double quotes just these four characters need a backslash; the others in the
            // set above are covered by the quotes.
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                argument += '\\';
            argument += c;
        }
        argument += '"';
    } else
        argument = path;
    // The second pass works on the quoted result, so its backslashes are doubled again: /opt/a$b
    // becomes "/opt/a\$b" and then "/opt/a\\$b". A path /opt/50%/z needs no quotes and becomes
    // /opt/50%%/z.
    std::string value;
    for (char c : argument) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    // The field code is added after the escaping and outside the quotes; otherwise its "%" would
    // be doubled and it would reach the program as plain text.
    return value + " %U";
}

std::string withExec(std::string_view entry, std::string_view exec)
{
    std::string result;
    bool inMainGroup = false;
    bool replaced = false;
    size_t start = 0;
    while (start < entry.size()) {
        size_t end = entry.find('\n', start);
        // A last line without a line break is taken up to the end of the text. The result ends
        // each line with a break, so such an entry gains one.
        std::string_view line = entry.substr(start, end == std::string_view::npos ? end : end - start);
        start = end == std::string_view::npos ? entry.size() : end + 1;
        // Every group header sets the flag anew, so an Exec line in another group, such as a
        // desktop action's, stays as shipped.
        if (!line.empty() && line.front() == '[')
            inMainGroup = line == "[Desktop Entry]";
        // Only a line starting with exactly "Exec=" matches, so TryExec is left alone. When the
        // main group has no such line, none is added.
        if (inMainGroup && !replaced && line.substr(0, 5) == "Exec=") {
            result.append("Exec=").append(exec).append("\n");
            replaced = true;
            continue;
        }
        result.append(line).append("\n");
    }
    return result;
}

Outcome installMissing(const fs::path& resources, const fs::path& dataHome, const fs::path& executable)
{
    Outcome outcome;
    auto exec = execValue(executable);
    for (const auto& file : installedFiles(resources, dataHome)) {
        bool isEntry = file.destination.extension() == ".desktop";
        // Only the menu entry can be replaced once present; an icon or type file already there is
        // skipped whatever it contains.
        if (isPresent(file.destination) && !(isEntry && startsAMissingProgram(file.destination)))
            continue;
        std::string failure;
        auto contents = readResource(file.resource, failure);
        if (!contents) {
            outcome.failures.push_back(failure);
            continue;
        }
        // Where the running executable cannot be named in the entry, it keeps the shipped "zembrio %U".
        if (exec && isEntry)
            contents = withExec(*contents, *exec);
        if (auto status = writeFileAtomically(file.destination, *contents); !status)
            outcome.failures.push_back(status.error());
        else
            outcome.done.push_back(file.destination);
    }
    return outcome;
}

Outcome uninstall(const fs::path& resources, const fs::path& dataHome)
{
    Outcome outcome;
    for (const auto& file : installedFiles(resources, dataHome)) {
        std::error_code error;
        // A file that isn't there makes remove return false without an error, so it appears in
        // neither list. The resources serve only to build the pairs and needn't exist.
        if (fs::remove(file.destination, error))
            outcome.done.push_back(file.destination);
        else if (error)
            outcome.failures.push_back(
                "Couldn't remove “" + file.destination.string() + "”: " + error.message() + ".");
    }
    return outcome;
}

std::vector<std::string> refreshDatabases(const fs::path& dataHome, Wait wait)
{
    struct Tool {
        const char* name;
        fs::path folder;
    };
    // The type file is installed in mime/packages, but its tool takes the mime folder above it.
    const Tool tools[] = {
        { "update-desktop-database", dataHome / "applications" },
        { "update-mime-database", dataHome / "mime" },
    };
    std::vector<std::string> ran;
    for (const auto& tool : tools) {
        GUniquePtr<char> program(g_find_program_in_path(tool.name));
        std::error_code error;
        if (!program || !fs::is_directory(tool.folder, error))
            continue;
        // argv needs writable characters, so the path is held in a local string that lives until
        // the spawn call returns.
        std::string folder = tool.folder.string();
        char* argv[] = { program.get(), folder.data(), nullptr };
        GUniqueOutPtr<GError> spawnError;
        // Without G_SPAWN_DO_NOT_REAP_CHILD, GLib reaps the child itself; nothing here waits for it.
        auto flags = static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
        // True means the tool could be started, or with Wait::Yes that it was also waited for. Its
        // exit status is not asked for, so a tool that ran and failed is still listed.
        bool started = wait == Wait::Yes
            ? g_spawn_sync(
                nullptr, argv, nullptr, flags, nullptr, nullptr, nullptr, nullptr, nullptr, spawnError.out())
            : g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, nullptr, spawnError.out());
        if (started)
            ran.emplace_back(tool.name);
    }
    return ran;
}

} // namespace zembrio::DesktopIntegration
