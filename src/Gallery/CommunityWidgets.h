// The community widgets shipped with the app: where they live and how they are named, keeping their folder
// up to date with the archive among the app's resources, and reading their catalogue "catalog.json".
#pragma once

#include "Support/Json.h"
#include "Support/Result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio::CommunityWidgets {

// The name of the community folder inside the app's support folder.
inline constexpr std::string_view folderName = "Community Widgets";
// The archive among the app's resources, and the folder at its root that becomes the community folder.
inline constexpr std::string_view archiveName = "ZembrioWidgets.zip";
inline constexpr std::string_view collectionFolder = "Zembrio Widgets";
// The marker in the community folder holding the fingerprint of the archive it was unpacked from.
inline constexpr std::string_view versionFile = ".version";
inline constexpr std::string_view catalogFile = "catalog.json";
inline constexpr const char* unpackFailedText = "Couldn't unpack the community widgets.";

// The id of a community widget: "community-" and the id a user widget at that relative path would have.
std::string widgetID(std::string_view relativePath);

// One widget of the catalogue, identified by its folder.
struct Entry {
    std::string folder; // the widget's top-level item in the community folder
    std::string name;
    std::string description;
    std::string category;
    std::string size;
    std::optional<std::string> added; // year-month-day
    std::optional<std::int64_t> installs;

    // `added` as midnight UTC of that day, when it is a full ISO 8601 date ("2025-03-07").
    std::optional<std::chrono::sys_seconds> addedDate() const;
    // The entry as the catalogue writes it, absent fields left out.
    Json json() const;
    // The entry of a catalogue object; none when a required key is missing or a value has the wrong type.
    static std::optional<Entry> fromJson(const Json&);

    bool operator==(const Entry&) const = default;
};

// "<size>-<modification time in seconds, shortest form, always with a fraction>", as in "2048-1766826000.5".
Result<std::string> fingerprint(const std::filesystem::path& archive);

// Brings the folder up to date with the archive: nothing without an archive or when the folder's marker
// holds the archive's fingerprint; otherwise unpacks the archive's collection in a working folder
// "zembrio-community-<UUID>" and replaces the folder whole with it. A bad archive leaves the folder as it
// was, and the working folder never survives. Blocks the caller while it unpacks.
Status sync(const std::optional<std::filesystem::path>& archive, const std::filesystem::path& destination);

// The entries of the folder's "catalog.json" in file order, all or nothing: a missing or unreadable file,
// a top level that is not an array, or one bad entry gives none.
std::vector<Entry> catalog(const std::filesystem::path& folder);

} // namespace zembrio::CommunityWidgets
