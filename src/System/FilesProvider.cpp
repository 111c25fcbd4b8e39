// The "files" actions over the folder listing and the workspace.
#include "System/FilesProvider.h"

#include "Support/FileDescriptor.h"
#include "Support/GLibPtr.h"
#include "Support/Text.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zembrio {

namespace {

// The extensions of files that start a program when opened: launchers, self-running images and scripts that
// file managers may run rather than show.
constexpr std::array programExtensions { "desktop", "appimage", "sh", "bash", "zsh", "ksh", "csh", "fish",
    "py", "pl", "rb", "run", "bin", "command", "jar", "exe", "msi", "bat", "cmd", "flatpakref" };

// Checks a page's request at once, does the file system work on the work queue, and posts the
// outcome to the main queue, where the callback runs. A listing carries its own failure inside the
// result, while open and reveal first settle on a refusal text or none and reach the workspace
// only in the posted step. The resolved path that was checked is the one handed on, and refusals
// quote the path as the page wrote it.
std::string programText(const std::string& written)
{
    return written + " is a program. Only widgets that may run commands can open programs.";
}

std::string missingText(const std::string& written)
{
    return written + " doesn't exist";
}

// The resolved path as the page sees it: no trailing "/", except for the root itself.
std::string shownPath(const fs::path& path)
{
    std::string text = path.string();
    // "/home/a//" becomes "/home/a"; the size test leaves "/" whole instead of emptying it.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

FilesProvider::FilesProvider(Services services)
    : m_services(std::move(services))
{
}

FilesProvider::~FilesProvider()
{
    // Work may still be queued with a handle to this object; once revoked, the handle gives null
    // and the posted step answers with a failure.
    m_weakFactory.revokeAll();
}

void FilesProvider::sample(SampleCallback done)
{
    done(Json::object());
}

FolderListing::Options FilesProvider::listOptions(const Json& arguments)
{
    FolderListing::Options options;
    options.limit = defaultLimit;
    // std::clamp lets NaN through, so the finite test has to come before it. 1e300 becomes 2000
    // and -5 becomes 0.
    if (auto limit = arguments.find("limit"); limit != arguments.end()) {
        // Clamped as a double first, so a huge or negative number never reaches the conversion.
        if (std::optional<double> number = numberValue(*limit); number && std::isfinite(*number))
            options.limit = *integerValue<std::int64_t>(std::clamp(*number, 0.0, double(maximumLimit)));
    }
    // Numbers count as flags: 0 is false, 1 or 0.5 is true.
    if (auto hidden = arguments.find("hidden"); hidden != arguments.end()) {
        if (hidden->is_boolean())
            options.showHidden = hidden->get<bool>();
        else if (std::optional<double> number = numberValue(*hidden); number && std::isfinite(*number))
            options.showHidden = *number != 0;
    }
    options.sort = "modified";
    if (auto sort = arguments.find("sort"); sort != arguments.end() && sort->is_string())
        options.sort = sort->get<std::string>();
    return options;
}

// Goes from cheap to costly: the mode bits, then the names, and the content only when neither has
// decided.
bool FilesProvider::isProgram(const fs::path& path)
{
    struct stat status;
    // stat follows links, so a link is judged by its target. Folders, pipes and devices leave
    // here, before anything is opened.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    // One execute bit is enough, whoever it is for: mode 0654 counts through its group bit.
    if (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))
        return true;
    // The name the page gave and, for a link, the name of the file it leads to.
    std::error_code error;
    fs::path target = fs::canonical(path, error);
    // When the path cannot be resolved, its own name is simply checked twice.
    for (const fs::path& name : { path, error ? path : target }) {
        // "Setup.EXE" gives ".exe" and then "exe", as the table holds lower-case extensions
        // without the dot. A name without an extension gives an empty text, which matches no
        // entry.
        std::string extension = asciiLower(name.extension().string());
        if (!extension.empty())
            extension.erase(0, 1);
        if (std::find(programExtensions.begin(), programExtensions.end(), std::string_view(extension))
            != programExtensions.end())
            return true;
    }
    // A file swapped for a pipe since the look is not waited on.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file)
        return false;
    constexpr std::string_view launcher = "[Desktop Entry]";
    std::array<char, launcher.size()> start {};
    ssize_t count = ::read(file.get(), start.data(), start.size());
    // A failed read returns -1, which must not become a huge length; it gives an empty head that
    // matches nothing. A file shorter than 15 bytes can still match "#!" or the ELF mark, but not
    // the launcher line.
    std::string_view head(start.data(), count > 0 ? static_cast<std::size_t>(count) : 0);
    return head.starts_with("#!") || head.starts_with("\177ELF") || head == launcher;
}

// The path is checked before the action's name, so an unknown action without a path is told about
// the path. Each way through calls done once, either right here or from the main queue.
void FilesProvider::perform(
    const std::string& action, const Json& arguments, const ActionCaller& caller, ActionCallback done)
{
    const Json* path = arguments.is_object() && arguments.contains("path") ? &arguments["path"] : nullptr;
    if (!path || !path->is_string() || path->get_ref<const std::string&>().empty())
        return done(failure(SystemError::invalidArgument(pathRequiredText)));
    // Copied because the work runs after this call, when the caller's arguments may be gone.
    std::string written = path->get<std::string>();

    if (action == "list") {
        FolderListing::Options options = listOptions(arguments);
        // Captures the queue and not this object, so a listing still gets its answer after the
        // source is destroyed. The queue itself has to outlive the work.
        m_services.work->async(
            [&queue = m_services.queue, written, options, done = std::move(done)]() mutable {
                auto listing = FolderListing::list(written, options);
                // Set before the outcome is known, so a failed listing names its folder too.
                Json result { { "path", shownPath(FolderListing::resolve(written)) } };
                if (listing) {
                    result["entries"] = std::move(listing.value().entries);
                    result["total"] = listing.value().total;
                } else {
                    result["entries"] = Json::array();
                    result["total"] = 0;
                    result["error"] = listing.error().description();
                }
                queue.post([result = std::move(result), done = std::move(done)]() mutable {
                    done(std::move(result));
                });
            });
        return;
    }
    if (action != "open" && action != "reveal")
        return done(failure(SystemError::unknownAction(name(), action)));

    bool opens = action == "open";
    // Read now, so that the work holds a plain bool and no reference to the caller.
    bool mayRunCommands = caller.mayRunCommands == MayRunCommands::Yes;
    m_services.work->async([&queue = m_services.queue, self = m_weakFactory.handle(), written, opens,
                               mayRunCommands, done = std::move(done)]() mutable {
        fs::path resolved = FolderListing::resolve(written);
        std::error_code error;
        std::optional<std::string> refused;
        // An error while looking, such as a parent folder that may not be searched, also reads as
        // missing. The program test runs only for "open" from a page without the right to run
        // commands; revealing a program is allowed.
        if (!fs::exists(resolved, error))
            refused = missingText(written);
        else if (opens && !mayRunCommands && isProgram(resolved))
            refused = programText(written);
        queue.post([self, resolved, opens, refused, done = std::move(done)] {
            // The handle is looked up here and not in the work: the source lives on the main
            // thread, so it cannot vanish between this test and its use below.
            auto* provider = self.get();
            if (!provider)
                return done(failure(SystemError::failed("The files source has stopped.")));
            if (refused)
                return done(failure(SystemError::failed(*refused)));
            if (opens) {
                GUniquePtr<char> uri(g_filename_to_uri(resolved.c_str(), nullptr, nullptr));
                if (!uri)
                    return done(failure(SystemError::failed(missingText(resolved.string()))));
                provider->m_services.workspace.open(uri.get());
            } else
                provider->m_services.workspace.reveal(resolved);
            done(Json(true));
        });
    });
}

} // namespace zembrio
