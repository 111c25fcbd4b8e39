// Unpacking and packing zips with libarchive. Every name in an archive from outside is hostile: it is checked
// here before libarchive's own secure extraction writes it, and only regular files and folders are written.
#include "Gallery/ZipArchive.h"

#include "Support/GLibPtr.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace zembrio::ZipArchive {

namespace {

// ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS is left out on purpose: unpack hands the writer absolute
// targets below the folder, and that flag would refuse every one of them. Absolute paths in the
// archive are refused by safeComponents instead.
constexpr int secureExtraction
    = ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_NO_OVERWRITE;

// Libarchive's text may be null or empty, and then the fallback is used. A full stop is added only
// when missing, so "Truncated input" becomes "Truncated input." and the fallbacks keep their
// single one.
std::string reason(archive* handle, const char* fallback)
{
    const char* text = archive_error_string(handle);
    std::string sentence = text && *text ? text : fallback;
    if (!sentence.empty() && sentence.back() != '.')
        sentence += '.';
    return sentence;
}

// The entry's path as the archive names it: UTF-8 when the archive says so, else as stored.
std::string entryPath(archive_entry* entry)
{
    if (const char* utf8 = archive_entry_pathname_utf8(entry))
        return utf8;
    if (const char* raw = archive_entry_pathname(entry))
        return raw;
    return {};
}

// The path's components without empty ones and ".", or none when it is absolute or climbs with "..".
std::optional<std::vector<std::string>> safeComponents(std::string_view path)
{
    if (path.starts_with('/') || path.starts_with('\\'))
        return std::nullopt;
    // Both slashes separate, so "a//./b" and "a\b" each give "a" and "b", while "a\..\b" is
    // refused even though ".." would stay inside.
    std::vector<std::string> components;
    std::size_t start = 0;
    // The comparison includes the end so that a path ending in a slash closes cleanly: for "a/"
    // the second round starts at 2, finds an empty component, drops it and moves start to 3, which
    // ends the loop.
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = path.size();
        auto component = path.substr(start, end - start);
        if (component == "..")
            return std::nullopt;
        if (!component.empty() && component != ".")
            components.emplace_back(component);
        start = end + 1;
    }
    // "C:" at the front is an absolute path of another system.
    if (!components.empty() && components.front().size() == 2 && components.front()[1] == ':')
        return std::nullopt;
    return components;
}

std::string inQuotes(std::string_view path)
{
    return "“" + std::string(path) + "”";
}

// Copies the current entry's data block by block. The written count belongs to the caller and runs
// on across entries, so the byte limit covers the whole archive and not one file.
Status copyData(archive* reader, archive* writer, std::uint64_t& written, const Limits& limits)
{
    for (;;) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF)
            return {};
        // Libarchive's codes get lower as they get worse, so this lets a warning pass and stops at
        // a failed or fatal result. The other checks against ARCHIVE_WARN work the same way.
        if (status < ARCHIVE_WARN)
            return failure(reason(reader, "The archive is damaged."));
        // This counts the bytes that really come out, not the size the archive declares, and it
        // does so before the write, so the block that crosses the limit never reaches the disk.
        written += size;
        if (written > limits.maximumBytes)
            return failure(
                "It unpacks to more than " + std::to_string(limits.maximumBytes / (1024 * 1024)) + " MB.");
        if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN)
            return failure(reason(writer, "A file could not be written."));
    }
}

} // namespace

Result<Unpacked> unpack(const fs::path& zip, const fs::path& folder, Limits limits)
{
    std::error_code error;
    // Written below its real path, so that the secure extraction's check for links along the way does not
    // trip over a link in the temporary folder's own path.
    fs::path base = fs::canonical(folder, error);
    if (error)
        return failure("The folder to unpack into is missing.");

    GUniquePtr<archive> reader(archive_read_new());
    GUniquePtr<archive> writer(archive_write_disk_new());
    if (!reader || !writer)
        return failure("There is not enough memory.");
    archive_read_support_format_zip(reader.get());
    archive_write_disk_set_options(writer.get(), secureExtraction);
    if (archive_read_open_filename(reader.get(), zip.c_str(), 64 * 1024) != ARCHIVE_OK)
        return failure(reason(reader.get(), "The archive can't be read."));

    Unpacked unpacked;
    std::uint64_t written = 0;
    // Skipped entries count too, since continue still advances the counter. With a limit of 20000,
    // the entry that finds count at 20000 is the 20001st and fails the unpack.
    for (std::size_t count = 0;; ++count) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            return failure(reason(reader.get(), "The archive is damaged."));
        if (count >= limits.maximumEntries)
            return failure("It holds more than " + std::to_string(limits.maximumEntries) + " items.");

        std::string path = entryPath(entry);
        auto components = safeComponents(path);
        if (!components)
            return failure("It holds " + inQuotes(path) + ", which would land outside the widget's folder.");
        if (components->size() > limits.maximumDepth)
            return failure("It holds " + inQuotes(path) + ", which lies too deep.");
        // A path such as "./" names the folder itself, which exists already. Reading the next
        // header passes over any data of an entry left here.
        if (components->empty())
            continue;
        auto type = archive_entry_filetype(entry);
        // A hard link can carry the type of a regular file, so the type alone would not reveal it;
        // both link fields are asked as well.
        bool isLink = archive_entry_hardlink(entry) || archive_entry_symlink(entry) || type == AE_IFLNK;
        if (isLink || (type != AE_IFREG && type != AE_IFDIR)) {
            unpacked.skipped.push_back(path);
            continue;
        }

        // The target is rebuilt from the checked components rather than from the stored text, so
        // what was checked is exactly what is written.
        fs::path target = base;
        for (const auto& component : *components)
            target /= component;
        archive_entry_set_pathname(entry, target.c_str());
        // The archive's permissions are not taken: files are the user's, readable, never executable or
        // setuid.
        archive_entry_set_perm(entry, type == AE_IFDIR ? 0755 : 0644);
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
            return failure(reason(writer.get(), "An item could not be written."));
        if (type == AE_IFREG) {
            if (auto copied = copyData(reader.get(), writer.get(), written, limits); !copied)
                return failure(copied.error());
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            return failure(reason(writer.get(), "An item could not be written."));
    }
    // Closing carries out work libarchive puts off until all entries are written, such as final
    // folder permissions, so it can still fail and is checked like a write.
    if (archive_write_close(writer.get()) < ARCHIVE_WARN)
        return failure(reason(writer.get(), "An item could not be finished."));
    return unpacked;
}

namespace {

// Writes one item under its name in the archive and then, for a folder, calls itself for the
// children with the name extended: "icons" leads to "icons/a.png". A folder's entry therefore
// precedes its contents.
Status addItem(archive* writer, const fs::path& item, const std::string& name)
{
    std::error_code error;
    // The link itself is looked at, not its target. A link is then neither folder nor regular
    // file, and it is left out with success so that packing goes on.
    auto status = fs::symlink_status(item, error);
    if (error)
        return failure("Couldn't read " + inQuotes(item.string()) + ": " + error.message() + ".");
    bool isFolder = fs::is_directory(status);
    if (!isFolder && !fs::is_regular_file(status))
        return {};

    // The file is read whole because the entry's header, written before the data, states its size.
    // A file that did not open has failed without reaching its end, which the check below reports.
    std::string contents;
    if (!isFolder) {
        std::ifstream file(item, std::ios::binary);
        contents.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (!file.good() && !file.eof())
            return failure("Couldn't read " + inQuotes(item.string()) + ".");
    }
    GUniquePtr<archive_entry> entry(archive_entry_new());
    // The trailing slash is how a zip marks a folder.
    archive_entry_set_pathname_utf8(entry.get(), isFolder ? (name + "/").c_str() : name.c_str());
    archive_entry_set_filetype(entry.get(), isFolder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry.get(), isFolder ? 0755 : 0644);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(contents.size()));
    // A time that can't be read is not worth failing for: the entry just goes without one. File
    // times use their own clock, so they are converted to system time first.
    auto modified = fs::last_write_time(item, error);
    if (!error) {
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::file_clock::to_sys(modified).time_since_epoch());
        archive_entry_set_mtime(entry.get(), seconds.count(), 0);
    }
    if (archive_write_header(writer, entry.get()) < ARCHIVE_WARN)
        return failure(reason(writer, "The archive could not be written."));
    if (!contents.empty()
        && archive_write_data(writer, contents.data(), contents.size())
            != static_cast<la_ssize_t>(contents.size()))
        return failure(reason(writer, "The archive could not be written."));
    if (!isFolder)
        return {};

    // On failure the iterator starts at its end, so the loop does nothing and the error is seen
    // after it. Sorting follows because listing order is unspecified, and the same folder should
    // give the same order of entries.
    std::vector<fs::path> children;
    for (const auto& child : fs::directory_iterator(item, error))
        children.push_back(child.path());
    if (error)
        return failure("Couldn't list " + inQuotes(item.string()) + ": " + error.message() + ".");
    std::sort(children.begin(), children.end());
    for (const auto& child : children) {
        if (auto added = addItem(writer, child, name + "/" + child.filename().string()); !added)
            return added;
    }
    return {};
}

} // namespace

Status pack(const fs::path& folder, const fs::path& zip)
{
    std::error_code error;
    std::vector<fs::path> items;
    for (const auto& child : fs::directory_iterator(folder, error))
        items.push_back(child.path());
    if (error)
        return failure("Couldn't list " + inQuotes(folder.string()) + ": " + error.message() + ".");
    std::sort(items.begin(), items.end());

    // "a.zip" is written as "a.zip.partial" in the same folder, so the final rename stays on one
    // file system and replaces an older zip in one step.
    fs::path temporary = zip;
    temporary += ".partial";
    GUniquePtr<archive> writer(archive_write_new());
    if (!writer)
        return failure("There is not enough memory.");
    archive_write_set_format_zip(writer.get());
    archive_write_zip_set_compression_deflate(writer.get());
    if (archive_write_open_filename(writer.get(), temporary.c_str()) != ARCHIVE_OK)
        return failure(reason(writer.get(), "The archive could not be made."));
    for (const auto& item : items) {
        if (auto added = addItem(writer.get(), item, item.filename().string()); !added) {
            // Freeing the writer closes its file, so nothing more is written to the partial file
            // after it is removed.
            writer.reset();
            fs::remove(temporary, error);
            return added;
        }
    }
    // Closing writes the zip's central directory, without which the file is no usable archive. The
    // reason is copied before the reset, because the text belongs to the handle.
    bool closed = archive_write_close(writer.get()) == ARCHIVE_OK;
    std::string closeReason
        = closed ? std::string() : reason(writer.get(), "The archive could not be finished.");
    writer.reset();
    if (!closed) {
        fs::remove(temporary, error);
        return failure(closeReason);
    }
    fs::rename(temporary, zip, error);
    if (error) {
        fs::remove(temporary, error);
        return failure("Couldn't write " + inQuotes(zip.string()) + ".");
    }
    return {};
}

} // namespace zembrio::ZipArchive
