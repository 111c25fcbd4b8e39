// The JSON value that carries setting values and every other piece of JSON handed between pages, tools and
// previews: a plain, hashable value that converts to and from nlohmann JSON.
#pragma once

#include "Support/Json.h"
#include "Support/Result.h"

#include <concepts>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zembrio {

class JSONValue {
public:
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue>;

    // The cases, in order: bool, number, string, array, object, null.
    JSONValue() = default; // null
    JSONValue(std::nullptr_t) { }
    JSONValue(std::same_as<bool> auto value)
        : m_value(value)
    {
    }
    template <typename Number>
    requires(std::is_arithmetic_v<Number> && !std::is_same_v<Number, bool>) JSONValue(Number number)
        : m_value(static_cast<double>(number))
    {
    }
    JSONValue(std::string text)
        : m_value(std::move(text))
    {
    }
    JSONValue(const char* text)
        : m_value(std::string(text))
    {
    }
    JSONValue(Array array)
        : m_value(std::move(array))
    {
    }
    JSONValue(Object object)
        : m_value(std::move(object))
    {
    }

    // Converts any JSON value and never fails: a Boolean gives bool, every number (integer or floating point)
    // a number, and so on. Values with no case here (binary, discarded) and non-finite numbers give null, and
    // so do arrays and objects nested deeper than maximumJsonDepth (which no parsed text holds).
    explicit JSONValue(const Json&);

    // Decodes JSON text, or a JSON value, as one value. Fails when the text is not JSON, when the value holds
    // something that JSON text cannot (a non-finite number, binary data), or nests deeper than
    // maximumJsonDepth.
    static Result<JSONValue> decode(std::string_view text);
    static Result<JSONValue> decodeJson(const Json&);

    // The value as JSON, for handing settings to pages and tools: numbers are floating point, null is null.
    Json any() const;
    // The value as compact JSON text.
    std::string encoded() const;

    // The payload when the value is of that case, nothing otherwise; no conversion between cases.
    std::optional<bool> boolValue() const;
    std::optional<double> doubleValue() const;
    const std::string* string() const { return std::get_if<std::string>(&m_value); }
    const Array* array() const { return std::get_if<Array>(&m_value); }
    const Object* object() const { return std::get_if<Object>(&m_value); }
    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }

    // Numbers compare as doubles, so 0 and -0 are equal (and hash alike).
    bool operator==(const JSONValue&) const = default;
    std::size_t hash() const;

private:
    // The conversion of a value found at that level; the outermost value is at level 1.
    JSONValue(const Json&, int level);

    std::variant<bool, double, std::string, Array, Object, std::monostate> m_value { std::monostate() };
};

void to_json(Json&, const JSONValue&);

} // namespace zembrio

template <> struct std::hash<zembrio::JSONValue> {
    std::size_t operator()(const zembrio::JSONValue& value) const { return value.hash(); }
};
