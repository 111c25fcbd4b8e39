// User defaults kept in one JSON document, saved atomically on every change.
#include "Support/UserDefaults.h"

#include "Support/DocumentFile.h"
#include "Support/Text.h"

namespace zembrio {

// Keeps the stored values as one JSON object in memory and on disk, with the registered defaults
// as a second layer beneath them. The typed readers fetch through object(), so their conversions
// treat stored and registered values alike. set() and remove() re-read the document, change one
// key and write the whole object back through save().
UserDefaults::UserDefaults(std::filesystem::path file)
    : m_file(std::move(file))
{
    removeStaleTemporaries(m_file);
    reload();
}

void UserDefaults::reload()
{
    DocumentRead read = readDocument(m_file);
    // A document that parses but holds, say, an array is marked too, so save() moves it aside
    // instead of overwriting it.
    m_unreadable = read.state == DocumentState::Unreadable || (read.loaded() && !read.value.is_object());
    // The result is an object in every case, which the lookups and operator[] rely on. A change
    // whose save failed lasts only until this replaces it.
    m_stored = read.loaded() && read.value.is_object() ? std::move(read.value) : Json::object();
}

void UserDefaults::registerDefaults(const Json& defaults)
{
    if (!defaults.is_object())
        return;
    for (const auto& [key, value] : defaults.items())
        m_registered[key] = value;
}

bool UserDefaults::has(const std::string& key) const
{
    return m_stored.contains(key);
}

std::optional<Json> UserDefaults::object(const std::string& key) const
{
    // Only the key's presence counts: a stored null still hides the registered default.
    if (auto stored = m_stored.find(key); stored != m_stored.end())
        return *stored;
    if (auto registered = m_registered.find(key); registered != m_registered.end())
        return *registered;
    return std::nullopt;
}

bool UserDefaults::boolValue(const std::string& key) const
{
    auto value = object(key);
    return value && boolFromJson(*value);
}

std::optional<std::string> UserDefaults::stringValue(const std::string& key) const
{
    auto value = object(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<double> UserDefaults::doubleValue(const std::string& key) const
{
    auto value = object(key);
    return value ? numberValue(*value) : std::nullopt;
}

std::optional<std::int64_t> UserDefaults::integerValue(const std::string& key) const
{
    auto value = object(key);
    // The qualified name is needed because the member of the same name hides the free function
    // template here.
    return value ? zembrio::integerValue<std::int64_t>(*value) : std::nullopt;
}

Status UserDefaults::set(const std::string& key, Json value)
{
    reload();
    m_stored[key] = std::move(value);
    return save();
}

Status UserDefaults::remove(const std::string& key)
{
    reload();
    m_stored.erase(key);
    return save();
}

Status UserDefaults::save()
{
    if (m_unreadable) {
        // If the move fails, nothing is written and the flag stays set.
        auto aside = setAsideUnreadable(m_file);
        if (!aside)
            return failure(aside.error());
        m_unreadable = false;
    }
    return writeDocument(m_file, m_stored);
}

bool UserDefaults::boolFromJson(const Json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number_integer())
        return value.is_number_unsigned() ? value.get<std::uint64_t>() != 0 : value.get<std::int64_t>() != 0;
    if (value.is_number())
        return value.get<double>() != 0;
    if (!value.is_string())
        return false;
    std::string_view text = trimWhitespace(value.get_ref<const std::string&>());
    // " yes" and "1" are true; "0", "-1", "01" and blank text are false.
    return !text.empty() && std::string_view("YyTt123456789").find(text.front()) != std::string_view::npos;
}

} // namespace zembrio
