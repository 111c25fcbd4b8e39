// Reading the kernel's /proc and /sys files (and the few system files beside them) under a root folder, so
// that tests run the same readers over fixture trees. Every failure gives nothing; callers write null or a
// documented fallback.
#pragma once

#include <charconv>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zembrio {

class Sysctl {
public:
    // The folder that stands for "/": "/" itself on a live system, a fixture folder in tests.
    explicit Sysctl(std::filesystem::path root = "/");

    const std::filesystem::path& root() const { return m_root; }

    // An absolute system path ("/proc/stat") under the root.
    std::filesystem::path path(std::string_view systemPath) const;

    // The file's bytes as they are, or nothing when it cannot be read.
    std::optional<std::string> bytes(std::string_view systemPath) const;

    // The file's text up to the first NUL byte, with invalid UTF-8 replaced by U+FFFD and trailing white
    // space (the newline) removed; nothing when it cannot be read or nothing is left.
    std::optional<std::string> string(std::string_view systemPath) const;

    // The file's text as one decimal integer of type Int (white space around it allowed); nothing when the
    // file cannot be read, holds anything else, or the number does not fit Int.
    template <typename Int> std::optional<Int> value(std::string_view systemPath) const
    {
        static_assert(std::is_integral_v<Int>);
        auto text = string(systemPath);
        if (!text)
            return std::nullopt;
        std::string_view digits = trimmedStart(*text);
        Int result {};
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), result);
        if (error != std::errc() || end != digits.data() + digits.size())
            return std::nullopt;
        return result;
    }

    // The names in a folder (not "." and ".."), sorted; empty when it cannot be listed.
    std::vector<std::string> entries(std::string_view systemFolder) const;

private:
    static std::string_view trimmedStart(std::string_view);

    std::filesystem::path m_root;
};

} // namespace zembrio
