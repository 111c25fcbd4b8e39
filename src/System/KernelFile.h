// Small helpers for the text files of /proc and /sys beside Sysctl: reads of resolved paths and of files in
// an open folder, and the few ways those files write their numbers and names. Internal to the system folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio::kernelFile {

// The file's contents, or nothing when it cannot be opened or read. Reads at most `limit` bytes: files of
// /proc and /sys report no size, so they are read until their end.
std::optional<std::string> read(const std::filesystem::path&, std::size_t limit = 1 << 20);

// The same for a file relative to an open folder (openat), which saves resolving the folder again for every
// file of it.
std::optional<std::string> readAt(int folder, const char* name, std::size_t limit = 1 << 20);

// A decimal number, optionally signed, with surrounding blanks allowed; nothing for anything else or for a
// number outside the type's range.
std::optional<std::int64_t> parseInteger(std::string_view);
std::optional<std::uint64_t> parseUnsigned(std::string_view);

// The text split at runs of blanks and tabs, without empty fields.
std::vector<std::string_view> fields(std::string_view line);

// The lines of a text, without their line feeds; a last line without one counts too.
std::vector<std::string_view> lines(std::string_view text);

// Undoes the octal escapes of /proc/self/mountinfo ("\040" for a space).
std::string unescapeOctal(std::string_view);

// Undoes the "\xNN" escapes udev writes into the link names of /dev/disk/by-label.
std::string unescapeHex(std::string_view);

// Whether the path names anything (a file, a folder or a link, even a dangling one).
bool exists(const std::filesystem::path&);

} // namespace zembrio::kernelFile
