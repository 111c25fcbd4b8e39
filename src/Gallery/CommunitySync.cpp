// The community folder's sync with the shipped archive, and its catalogue.
#include "Gallery/CommunityWidgets.h"

#include "Gallery/WidgetInstaller.h"
#include "Gallery/WorkingFolder.h"
#include "Gallery/ZipArchive.h"
#include "Support/DocumentFile.h"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace zembrio::CommunityWidgets {

namespace {

// Replaces the community folder when the archive has changed, and reads the folder's catalogue
// into entries. The sync compares a fingerprint made of the archive's size and modification time
// with the marker kept in the folder, and a match ends the work. Otherwise the archive is unpacked
// into a working folder, the marker is written there, and only then is the old folder removed and
// the new one moved in, so it arrives with its marker inside. The catalogue is read separately,
// through the same size-limited reader as the marker, and each array element must convert to an
// entry.
constexpr std::uintmax_t maximumCatalogSize = 10 * 1024 * 1024;

std::optional<std::string> readSmallFile(const fs::path& file, std::uintmax_t limit)
{
    std::error_code error;
    // The limit is inclusive. On an error file_size returns the largest possible value and sets
    // the code, so a file that can't be measured is refused too.
    if (!fs::is_regular_file(file, error) || fs::file_size(file, error) > limit || error)
        return std::nullopt;
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

} // namespace

std::optional<std::chrono::sys_seconds> Entry::addedDate() const
{
    if (!added || added->size() != 10 || (*added)[4] != '-' || (*added)[7] != '-')
        return std::nullopt;
    // Reads a fixed run of digits and refuses signs, spaces and letters. From "2025-03-07" the
    // three calls give 2025, 3 and 7.
    auto number = [&](std::size_t start, std::size_t length) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = start; i < start + length; ++i) {
            char c = (*added)[i];
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    auto year = number(0, 4);
    auto month = number(5, 2);
    auto day = number(8, 2);
    if (!year || !month || !day)
        return std::nullopt;
    std::chrono::year_month_day date { std::chrono::year(*year),
        std::chrono::month(static_cast<unsigned>(*month)), std::chrono::day(static_cast<unsigned>(*day)) };
    // Digits in the right places can still name no real day: 2025-02-30 is refused here.
    if (!date.ok())
        return std::nullopt;
    return std::chrono::sys_seconds(std::chrono::sys_days(date));
}

Json Entry::json() const
{
    Json object { { "folder", folder }, { "name", name }, { "description", description },
        { "category", category }, { "size", size } };
    if (added)
        object["added"] = *added;
    if (installs)
        object["installs"] = *installs;
    return object;
}

std::optional<Entry> Entry::fromJson(const Json& object)
{
    if (!object.is_object())
        return std::nullopt;
    Entry entry;
    // Pairs each required key with the member it fills, so a new required text field needs a pair
    // here and a matching key in json().
    for (auto [key, field] : { std::pair { "folder", &entry.folder }, std::pair { "name", &entry.name },
             std::pair { "description", &entry.description }, std::pair { "category", &entry.category },
             std::pair { "size", &entry.size } }) {
        auto found = object.find(key);
        if (found == object.end() || !found->is_string())
            return std::nullopt;
        *field = found->get<std::string>();
    }
    // Null counts as absent, but a value of another type fails the whole entry. The text is stored
    // unchecked; its form as a date is tested only in addedDate().
    if (auto found = object.find("added"); found != object.end() && !found->is_null()) {
        if (!found->is_string())
            return std::nullopt;
        entry.added = found->get<std::string>();
    }
    if (auto found = object.find("installs"); found != object.end() && !found->is_null()) {
        if (!found->is_number_integer())
            return std::nullopt;
        entry.installs = found->get<std::int64_t>();
    }
    return entry;
}

Result<std::string> fingerprint(const fs::path& archive)
{
    struct stat status { };
    if (::stat(archive.c_str(), &status) != 0)
        return failure(fileError("read", archive, std::error_code(errno, std::generic_category())));
    double seconds
        = static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
    char buffer[64];
    auto [end, code] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    std::string time(buffer, code == std::errc() ? end : buffer);
    // Without a format, to_chars writes the shortest text that reads back as the same number, so a
    // whole second has no fraction: 1766826000 becomes 1766826000.0 here. Text with a point or an
    // exponent is left alone.
    if (time.find_first_of(".e") == std::string::npos)
        time += ".0";
    return std::to_string(status.st_size) + "-" + time;
}

Status sync(const std::optional<fs::path>& archive, const fs::path& destination)
{
    if (!archive)
        return {};
    auto print = fingerprint(*archive);
    if (!print)
        return failure(print.error());
    // A missing or oversized marker reads as none, which equals no fingerprint, so the sync goes
    // on. The comparison is exact, so changing the fingerprint's format makes existing folders
    // unpack again.
    if (readSmallFile(destination / versionFile, 1024) == *print)
        return {};

    auto working = WorkingFolder::make("zembrio-community-");
    if (!working)
        return failure(working.error());
    auto unpacked = ZipArchive::unpack(*archive, working->path());
    fs::path collection = working->path() / collectionFolder;
    std::error_code error;
    // symlink_status doesn't follow links, so a link in the collection's place counts as a failed
    // unpack. Up to here the destination has not been touched.
    if (!unpacked || !fs::is_directory(fs::symlink_status(collection, error)))
        return failure(InstallError::unzipFailed(unpackFailedText));
    if (auto written = writeFileAtomically(collection / versionFile, *print); !written)
        return failure(written.error());
    fs::create_directories(destination.parent_path(), error);
    if (error)
        return failure(fileError("make the folder", destination.parent_path(), error));
    // Looking at the item itself also finds a link whose target is gone. remove_all then deletes
    // the link, not what it points to.
    if (fs::exists(fs::symlink_status(destination, error))) {
        fs::remove_all(destination, error);
        if (error)
            return failure(fileError("remove", destination, error));
    }
    return moveItem(collection, destination);
}

std::vector<Entry> catalog(const fs::path& folder)
{
    auto bytes = readSmallFile(folder / catalogFile, maximumCatalogSize);
    if (!bytes)
        return {};
    auto document = parseJson(*bytes);
    if (!document || !document->is_array())
        return {};
    std::vector<Entry> entries;
    for (const auto& object : *document) {
        auto entry = Entry::fromJson(object);
        if (!entry)
            return {};
        entries.push_back(std::move(*entry));
    }
    return entries;
}

} // namespace zembrio::CommunityWidgets
