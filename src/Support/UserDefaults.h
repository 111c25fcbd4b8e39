// The app's user defaults: one JSON object document, shared with the app's other process (the MCP server),
// with defaults registered in memory that apply while no value is stored.
#pragma once

#include "Support/Json.h"
#include "Support/Result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zembrio {

// A main-thread object. The document is read at construction and by reload(); every write first re-reads it,
// so that values stored meanwhile by the other process survive, then saves it at once.
class UserDefaults {
public:
    // The app passes AppPaths::defaultsFile(). A missing or unreadable document counts as empty.
    explicit UserDefaults(std::filesystem::path file);

    const std::filesystem::path& file() const { return m_file; }

    // Re-reads the document (another process may have changed it).
    void reload();

    // Adds the object's members to the registered defaults (replacing those of the same key). They are kept
    // in memory only. A value that is not an object is ignored.
    void registerDefaults(const Json& defaults);

    // Whether a value is stored under the key; registered defaults do not count.
    bool has(const std::string& key) const;
    // The stored value, else the registered default, else nothing.
    std::optional<Json> object(const std::string& key) const;

    // The value read as a Bool (see boolFromJson); false when there is none.
    bool boolValue(const std::string& key) const;
    // The value when it is a text, else nothing.
    std::optional<std::string> stringValue(const std::string& key) const;
    // The value when it is a number (Bools are not numbers here), else nothing.
    std::optional<double> doubleValue(const std::string& key) const;
    // The value when it is a number that fits, cut towards zero, else nothing.
    std::optional<std::int64_t> integerValue(const std::string& key) const;

    // Store or remove a value and save the document. On a failed save the change still holds in memory and
    // the whole-sentence error is returned.
    Status set(const std::string& key, Json value);
    Status remove(const std::string& key);

    // A stored Bool is itself. Any other value is true when it is a number other than 0, or a text whose
    // first non-blank character is Y, y, T, t or a digit 1-9; false otherwise.
    static bool boolFromJson(const Json&);

private:
    Status save();

    std::filesystem::path m_file;
    Json m_stored = Json::object();
    Json m_registered = Json::object();
    // The document exists but is not an object that can be read; it is set aside before the next save.
    bool m_unreadable { false };
};

} // namespace zembrio
