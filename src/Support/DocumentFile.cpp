// Atomic writes (temporary file, fsync, rename) and tolerant reads of JSON documents, over POSIX calls so
// that every failure has its errno.
#include "Support/DocumentFile.h"

#include "Support/AppPaths.h"
#include "Support/FileDescriptor.h"
#include "Support/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zembrio {

namespace {

// Saves and loads JSON documents so that an interrupted save leaves the old file in place.
// writeDocument turns a value into text for writeFileAtomically, which fills a temporary file
// beside the target and renames it over the target. readDocument tells a missing document from an
// unreadable one, and setAsideUnreadable renames a file to a free name so that a later save cannot
// overwrite it. The writer and removeStaleTemporaries share temporaryPattern, so the cleanup
// recognises the names the writer makes. No state is kept between calls.
std::string reasonText(int error)
{
    std::string reason = std::error_code(error, std::generic_category()).message();
    if (!reason.empty() && reason.back() != '.')
        reason.push_back('.');
    return reason;
}

Failure<std::string> namingFailure(const std::filesystem::path& path, const std::string& reason)
{
    return failure("Couldn't save “" + path.filename().string() + "”: " + reason);
}

// write may take fewer bytes than offered, so the rest is offered again: after 4 of 10 bytes, 6
// remain. A call interrupted by a signal is repeated. On false, errno still holds the failed
// write's error for the caller.
bool writeAll(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// lstat does not follow links, so a dangling link also counts as a name in use.
bool pathExists(const std::filesystem::path& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

// The name writeFileAtomically gives the temporary file of a document, before mkostemp fills in the X's.
std::string temporaryPattern(const std::filesystem::path& path)
{
    // mkostemp needs the six X's at the very end.
    return "." + path.filename().string() + ".tmp-XXXXXX";
}

// Whether a name is one that mkostemp made of the pattern: its X's replaced with letters or digits.
bool matchesTemporaryPattern(std::string_view name, std::string_view pattern)
{
    // Must equal the number of X's in temporaryPattern.
    constexpr std::size_t filled = 6;
    // Equal lengths also ensure that the last six characters exist for the check below. For
    // "a.json", ".a.json.tmp-x1Y2z3" matches and ".a.json.tmp-old" does not.
    if (name.size() != pattern.size() || !name.starts_with(pattern.substr(0, pattern.size() - filled)))
        return false;
    return std::all_of(name.end() - filled, name.end(),
        [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

} // namespace

Status writeFileAtomically(const std::filesystem::path& path, std::string_view contents, WriteFailure words)
{
    auto saveFailure = [&](const std::filesystem::path& file, std::string reason) {
        return words == WriteFailure::ReasonOnly ? failure(std::move(reason)) : namingFailure(file, reason);
    };
    // A bare file name has an empty parent, which could not be opened as a folder later on.
    std::filesystem::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    // This failure is passed on in its own words, even with ReasonOnly.
    if (auto made = AppPaths::ensureDirectory(folder, 0700); !made)
        return made;

    // Being in the target's folder keeps the rename within one file system, which rename requires.
    // The string is changed in place, and the later unlink and rename use the filled-in name.
    std::string temporaryName = (folder / temporaryPattern(path)).native();
    // mkostemp fills in the X's and creates the file with mode 0600.
    FileDescriptor file(::mkostemp(temporaryName.data(), O_CLOEXEC));
    if (file.get() < 0)
        return saveFailure(path, reasonText(errno));

    // The error arrives as an argument, read before unlink can change errno.
    auto abandon = [&](int error) {
        ::unlink(temporaryName.c_str());
        return saveFailure(path, reasonText(error));
    };
    // The contents and mode must reach the disk before the rename; otherwise a crash could leave
    // the document's name on incomplete data. The chain stops at the first failure, so errno
    // belongs to that step.
    if (!writeAll(file.get(), contents) || ::fchmod(file.get(), 0600) != 0 || ::fsync(file.get()) != 0)
        return abandon(errno);
    // Closed by hand because close can still report a write error; release keeps the holder from
    // closing the descriptor a second time.
    if (::close(file.release()) != 0)
        return abandon(errno);
    // Readers find either the old file or the new one. If the path is a symbolic link, the link
    // itself is replaced.
    if (::rename(temporaryName.c_str(), path.c_str()) != 0)
        return abandon(errno);

    // Makes the rename itself durable; a folder that cannot be synced still holds the new file.
    FileDescriptor folderDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderDescriptor.get() >= 0)
        ::fsync(folderDescriptor.get());
    return {};
}

Status writeDocument(const std::filesystem::path& path, const Json& value, DocumentWriteOptions options)
{
    return writeFileAtomically(
        path, options.style == DocumentStyle::Pretty ? prettyJson(value) : compactJson(value));
}

DocumentRead readDocument(const std::filesystem::path& path)
{
    // Opening a named pipe waits for a writer unless told not to; for a regular file the flag changes
    // nothing.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        // ENOTDIR means that a parent in the path is not a folder, so no document can be there.
        // Other errors, such as a refused permission, do not prove it absent.
        if (errno == ENOENT || errno == ENOTDIR)
            return { DocumentState::Missing };
        return { DocumentState::Unreadable };
    }
    struct stat status;
    // Checks the opened file rather than the path, so the file examined is the one read. A folder
    // can be opened for reading too and is turned away here.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return { DocumentState::Unreadable };
    std::string text;
    std::vector<char> buffer(65536);
    while (true) {
        ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return { DocumentState::Unreadable };
        }
        if (count == 0)
            break;
        text.append(buffer.data(), static_cast<std::size_t>(count));
    }
    auto value = parseJson(text);
    if (!value)
        return { DocumentState::Unreadable };
    return { DocumentState::Loaded, std::move(*value) };
}

void removeStaleTemporaries(const std::filesystem::path& path)
{
    std::filesystem::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    std::string pattern = temporaryPattern(path);
    std::error_code error;
    // With the error code passed, a folder that cannot be opened gives an empty range, and nothing
    // is removed.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code ignored;
        // is_regular_file follows links, so the separate link test is what spares a link to a
        // regular file.
        if (matchesTemporaryPattern(entry.path().filename().native(), pattern)
            && entry.is_regular_file(ignored) && !entry.is_symlink(ignored))
            std::filesystem::remove(entry.path(), ignored);
    }
}

std::filesystem::path unreadableAsidePath(
    const std::filesystem::path& path, std::chrono::system_clock::time_point time)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc {};
    ::gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    std::filesystem::path aside = path;
    // Appends to the file name itself, where the slash operator would start a new component.
    aside += ".unreadable-";
    aside += stamp;
    return aside;
}

Result<std::filesystem::path> setAsideUnreadable(const std::filesystem::path& path)
{
    std::filesystem::path base = unreadableAsidePath(path, std::chrono::system_clock::now());
    std::filesystem::path aside = base;
    // Rename would replace an existing file, so a free name is sought first. Each try starts from
    // the base again, giving "-2" and then "-3" rather than "-2-3".
    for (int number = 2; pathExists(aside); ++number) {
        aside = base;
        aside += "-" + std::to_string(number);
    }
    if (::rename(path.c_str(), aside.c_str()) != 0)
        return failure("Couldn't move the unreadable file “" + path.filename().string()
            + "” aside: " + reasonText(errno));
    logLine("Moved an unreadable file aside: ", path.native() + " is now " + aside.filename().native());
    return aside;
}

} // namespace zembrio
