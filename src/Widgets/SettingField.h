// One entry of a widget's settings schema: reading it from what the page exports, validating and normalising
// a proposed value against it, and describing its type in one line for language models.
#pragma once

#include "Support/Json.h"
#include "Support/Result.h"
#include "Widgets/JSONValue.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio {

// A value a field rejected: the field's key and a message for people.
struct SettingError {
    std::string key;
    std::string message;

    // The key, ": " and the message.
    std::string description() const { return key + ": " + message; }
    bool operator==(const SettingError&) const = default;
};

struct SettingField {
    enum class Kind {
        Text,
        Number,
        Toggle,
        Choice,
        Color,
        List,
        Date,
        Location,
        Folder,
        File,
        App,
        Timezone,
        Shortcut,
        Secret,
    };
    // Every kind, in the order above.
    static const std::array<Kind, 14> allKinds;
    // "text", "number", …: the kind's name in schemas.
    static std::string_view rawValue(Kind);
    // The kind with exactly that name (case-sensitive, no trimming), or nothing.
    static std::optional<Kind> kindNamed(std::string_view rawValue);

    struct Option {
        JSONValue value;
        std::string label;
        bool operator==(const Option&) const = default;
    };

    std::string key;
    Kind kind { Kind::Text };
    std::string label;
    JSONValue defaultValue;
    std::optional<std::string> help;
    std::optional<std::string> placeholder;
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> step; // shown by the form, never enforced
    std::optional<std::string> unit;
    Kind itemKind { Kind::Text };
    std::vector<Option> options;
    std::optional<int> maxItems;
    bool includesTime { false };
    std::optional<std::string> accepts; // read by the form's file picker ("image")
    bool isOptional { false }; // for colours: null follows the theme

    SettingField(std::string key, Kind kind, std::string label, JSONValue defaultValue);

    const std::string& id() const { return key; }

    // Reads one exported entry (a JSON object). Gives nothing when "key" is not a string or "type" names no
    // kind; every other value of the wrong type counts as absent.
    static std::optional<SettingField> read(const Json& entry);
    // The fields of an exported "settings" value, in order. Anything but an array of objects gives no fields
    // (one element that is not an object empties the whole schema); rejected entries are dropped.
    static std::vector<SettingField> schema(const Json& settings);

    // The value to store for a proposed value (possibly normalised), or the reason it is refused.
    Result<JSONValue, SettingError> validate(const JSONValue&) const;

    // An ISO 8601 date and time with "Z" or a numeric offset (2026-12-31T09:30:00Z, fractional seconds
    // allowed), else a calendar date "yyyy-MM-dd" at midnight in the current time zone; nothing otherwise.
    static std::optional<std::chrono::system_clock::time_point> parseDate(std::string_view text);

    // One line in English on the field's type, numbers in the user's locale.
    std::string typeDescription() const;

    bool operator==(const SettingField&) const = default;
    std::size_t hash() const;
};

} // namespace zembrio

template <> struct std::hash<zembrio::SettingField> {
    std::size_t operator()(const zembrio::SettingField& field) const { return field.hash(); }
};
