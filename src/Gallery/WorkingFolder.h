// The private folders of imports, installs and the community sync in the user's temporary folder, removed
// with their holder whatever way the work ends, and the one move that works across file systems.
#pragma once

#include "Support/Result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace zembrio {

class WorkingFolder {
public:
    // A new folder "<prefix><UUID>" (upper-case, hyphenated) directly in the temporary folder ($TMPDIR, else
    // "/tmp"), mode 0700; fails with a sentence when it cannot be made.
    static Result<WorkingFolder> make(std::string_view prefix);

    WorkingFolder(WorkingFolder&&) noexcept;
    WorkingFolder& operator=(WorkingFolder&&) noexcept;
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    // Removes the folder with everything in it, unless it was kept; errors are ignored.
    ~WorkingFolder();

    const std::filesystem::path& path() const { return m_path; }
    // Leaves the folder in place for a later owner, who removes it.
    std::filesystem::path keep();

private:
    explicit WorkingFolder(std::filesystem::path);
    std::filesystem::path m_path;
};

// Moves a file or folder to a path where nothing is: a rename, or a copy and removal when the two lie on
// different file systems (the temporary folder often does). Fails with a sentence; a failed copy leaves
// nothing at the destination.
Status moveItem(const std::filesystem::path& from, const std::filesystem::path& to);

// "Couldn't <verb> “<path>”: <reason>." for a file-system error.
std::string fileError(std::string_view verb, const std::filesystem::path&, const std::error_code&);

} // namespace zembrio
