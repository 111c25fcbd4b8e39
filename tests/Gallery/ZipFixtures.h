// Zips written at test time with libarchive, including the entries no packer of ours would write: paths that
// climb out, absolute paths and links.
#pragma once

#include "Support/GLibPtr.h"
#include "TestSupport.h"

#include <archive.h>
#include <archive_entry.h>
#include <filesystem>
#include <string>
#include <vector>

namespace zembrio::testing {

struct ZipItem {
    enum class Type { File, Folder, Symlink };
    std::string path;
    std::string contents; // a file's bytes, or a link's target
    Type type { Type::File };
};

inline ZipItem file(std::string path, std::string contents = "x")
{
    return { std::move(path), std::move(contents), ZipItem::Type::File };
}
inline ZipItem folder(std::string path)
{
    return { std::move(path), {}, ZipItem::Type::Folder };
}

inline void writeZip(const std::filesystem::path& zip, const std::vector<ZipItem>& items)
{
    GUniquePtr<archive> writer(archive_write_new());
    archive_write_set_format_zip(writer.get());
    archive_write_open_filename(writer.get(), zip.c_str());
    for (const auto& item : items) {
        GUniquePtr<archive_entry> entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), item.path.c_str());
        archive_entry_set_perm(entry.get(), 0644);
        switch (item.type) {
        case ZipItem::Type::File:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.contents.size()));
            break;
        case ZipItem::Type::Folder:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            break;
        case ZipItem::Type::Symlink:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink(entry.get(), item.contents.c_str());
            break;
        }
        archive_write_header(writer.get(), entry.get());
        if (item.type == ZipItem::Type::File && !item.contents.empty())
            archive_write_data(writer.get(), item.contents.data(), item.contents.size());
    }
    archive_write_close(writer.get());
}

// Every file and folder under the folder, as paths relative to it, links included as links.
inline std::set<std::string> treeOf(const std::filesystem::path& folder)
{
    std::set<std::string> paths;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        paths.insert(std::filesystem::relative(it->path(), folder).string());
    return paths;
}

} // namespace zembrio::testing
