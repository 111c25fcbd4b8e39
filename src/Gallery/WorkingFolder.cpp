// Working folders in the temporary folder, and moves out of them.
#include "Gallery/WorkingFolder.h"

#include "Support/GLibPtr.h"
#include "Support/Text.h"

#include <cctype>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;

namespace zembrio {

Result<WorkingFolder> WorkingFolder::make(std::string_view prefix)
{
    // The UUID makes a clash unlikely, and mkdir below settles it: unlike create_directories, it
    // fails when the name already exists, so a folder that was there before is never adopted, and
    // the mode is set in the same step.
    std::string name = std::string(prefix) + randomUUID();
    // Read afresh each time, unlike GLib's, which keeps the first value it read.
    std::error_code error;
    fs::path temporary = fs::temp_directory_path(error);
    if (error)
        temporary = "/tmp";
    fs::path folder = temporary / name;
    fs::create_directories(temporary, error);
    if (::mkdir(folder.c_str(), 0700) != 0)
        return failure(fileError("make", folder, std::error_code(errno, std::generic_category())));
    return WorkingFolder(std::move(folder));
}

WorkingFolder::WorkingFolder(fs::path path)
    : m_path(std::move(path))
{
}

// The source must end up empty, because an empty path is how the destructor knows it owns nothing;
// otherwise both holders would remove the same folder.
WorkingFolder::WorkingFolder(WorkingFolder&& other) noexcept
    : m_path(std::exchange(other.m_path, {}))
{
}

WorkingFolder& WorkingFolder::operator=(WorkingFolder&& other) noexcept
{
    if (this != &other) {
        // The folder held so far passes to a local holder, which removes it when this block ends.
        WorkingFolder old(std::move(*this));
        m_path = std::exchange(other.m_path, {});
    }
    return *this;
}

WorkingFolder::~WorkingFolder()
{
    if (m_path.empty())
        return;
    std::error_code error;
    fs::remove_all(m_path, error);
}

fs::path WorkingFolder::keep()
{
    return std::exchange(m_path, {});
}

Status moveItem(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    // symlink_status does not follow links, so even a dangling link counts as something at the
    // destination. The check comes first because rename would replace an existing file.
    if (fs::exists(fs::symlink_status(to, error)))
        return failure(fileError("move an item to", to, std::make_error_code(std::errc::file_exists)));
    fs::rename(from, to, error);
    if (!error)
        return {};
    if (error != std::errc::cross_device_link)
        return failure(fileError("move", from, error));
    fs::copy(from, to, fs::copy_options::recursive, error);
    if (error) {
        std::error_code ignored;
        fs::remove_all(to, ignored);
        return failure(fileError("copy", from, error));
    }
    // The copy is complete by now, so a source that can't be removed does not fail the move.
    fs::remove_all(from, error);
    return {};
}

std::string fileError(std::string_view verb, const fs::path& path, const std::error_code& error)
{
    return "Couldn't " + std::string(verb) + " “" + path.filename().string() + "”: " + error.message() + ".";
}

} // namespace zembrio
