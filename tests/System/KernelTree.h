// A fixture /proc and /sys tree in a real temporary folder, for the tests of the readers that take a root.
#pragma once

#include "TestSupport.h"

#include <filesystem>
#include <string>

namespace zembrio::testing {

class KernelTree {
public:
    const std::filesystem::path& root() const { return m_folder.path(); }

    // A file at a path relative to the root, its folders made first.
    void file(const std::string& path, const std::string& contents)
    {
        std::filesystem::create_directories((root() / path).parent_path());
        writeText(root() / path, contents);
    }

    void folder(const std::string& path) { std::filesystem::create_directories(root() / path); }

    // A symbolic link at `path` to `target` (both relative to the root), written as a relative link the
    // way sysfs and udev write theirs, so that it resolves inside the tree.
    void link(const std::string& path, const std::string& target)
    {
        std::filesystem::path at(path);
        std::filesystem::create_directories((root() / at).parent_path());
        std::filesystem::create_symlink(
            std::filesystem::path(target).lexically_relative(at.parent_path()), root() / at);
    }

private:
    TemporaryFolder m_folder;
};

} // namespace zembrio::testing
