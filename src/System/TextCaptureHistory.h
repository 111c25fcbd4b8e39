// The texts captured from the screen, newest first, with pins against expiry: the list operations with their
// limits, and the compact JSON document "TextCapture/history.json" the controller keeps them in.
#pragma once

#include "Support/Json.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio {

struct TextCaptureEntry {
    // A random UUID in upper-case 8-4-4-4-12 form.
    std::string id;
    // Trimmed of white space at both ends, never empty.
    std::string text;
    // Seconds since 1970.
    double date { 0 };
    // The app that was frontmost when the capture began.
    std::optional<std::string> app;
    bool pinned { false };

    // The number of pieces of the text between runs of white space.
    std::size_t words() const;

    bool operator==(const TextCaptureEntry&) const = default;
};

struct TextCaptureHistory {
    // An unpinned entry lives at most this long, in seconds (30 days).
    static constexpr double maximumAge = 2'592'000;
    // Pruning keeps at most this many entries while unpinned ones are left to drop.
    static constexpr std::size_t maximumCount = 300;
    // A larger document is not read: 300 entries of a screen's text stay well below it.
    static constexpr std::uintmax_t maximumDocumentSize = 8 * 1024 * 1024;
    // Under the support folder.
    static constexpr const char* documentName = "TextCapture/history.json";

    std::vector<TextCaptureEntry> entries;

    void add(TextCaptureEntry entry) { entries.insert(entries.begin(), std::move(entry)); }
    // Drops unpinned entries older than maximumAge, then the oldest unpinned ones beyond maximumCount.
    void prune(double now);
    void remove(std::string_view id);
    void togglePin(std::string_view id);
    void clearUnpinned();

    // {"entries": [{"id", "text", "date", "app" (absent when none), "pinned"}, ...]}.
    Json toJson() const;
    // Strictly: every key but "app" must be there with its type, or nothing is read.
    static std::optional<TextCaptureHistory> fromJson(const Json&);

    // The document's history, empty when it is missing, too large or not one the reader accepts.
    static TextCaptureHistory load(const std::filesystem::path&);
    // Writes the document atomically in compact form, with mode 0600; a failure is ignored.
    void save(const std::filesystem::path&) const;

    bool operator==(const TextCaptureHistory&) const = default;
};

} // namespace zembrio
