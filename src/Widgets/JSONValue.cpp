// Conversions of JSONValue to and from nlohmann JSON, and its hash.
#include "Widgets/JSONValue.h"

#include <cmath>
#include <functional>

namespace zembrio {

namespace {

// Mixes one more hash into the seed. The shifted seed makes the result depend on order, so [1, 2]
// and [2, 1] normally hash apart; unsigned overflow simply wraps.
std::size_t combine(std::size_t seed, std::size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// The value of a JSON number as a finite double, or nothing (not a number, or not finite).
std::optional<double> finiteNumber(const Json& json)
{
    auto number = numberValue(json);
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    return number;
}

// Whether JSON text can hold the value: no non-finite numbers, no binary or discarded values anywhere in it.
bool hasTextForm(const Json& json)
{
    switch (json.type()) {
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return finiteNumber(json).has_value();
    case Json::value_t::array:
    case Json::value_t::object:
        // Iterating an object yields its values, so one unfit value at any depth rejects the whole
        // document, while an empty container passes.
        for (const auto& element : json) {
            if (!hasTextForm(element))
                return false;
        }
        return true;
    case Json::value_t::binary:
    case Json::value_t::discarded:
        return false;
    case Json::value_t::null:
    case Json::value_t::boolean:
    case Json::value_t::string:
        return true;
    }
    return false;
}

} // namespace

// The outermost value counts as level 1, and each array or object adds one for its elements.
JSONValue::JSONValue(const Json& json)
    : JSONValue(json, 1)
{
}

JSONValue::JSONValue(const Json& json, int level)
{
    // A container below the limit is cut off here and m_value stays as initialized, which also
    // bounds the recursion. With a limit of 2, the innermost array of [[[]]] would be at level 3
    // and dropped; scalars are kept at that level.
    if (json.is_structured() && level > maximumJsonDepth)
        return;
    switch (json.type()) {
    case Json::value_t::boolean:
        m_value = json.get<bool>();
        break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        // Integers are stored as double too, so beyond 2^53 neighbours can merge: 9007199254740993
        // cannot be held exactly. A number that is not finite leaves m_value untouched.
        if (auto number = finiteNumber(json))
            m_value = *number;
        break;
    case Json::value_t::string:
        m_value = json.get_ref<const std::string&>();
        break;
    case Json::value_t::array: {
        Array array;
        array.reserve(json.size());
        for (const auto& element : json)
            array.push_back(JSONValue(element, level + 1));
        m_value = std::move(array);
        break;
    }
    case Json::value_t::object: {
        Object object;
        for (const auto& [key, element] : json.items())
            object.emplace(key, JSONValue(element, level + 1));
        m_value = std::move(object);
        break;
    }
    case Json::value_t::null:
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
}

Result<JSONValue> JSONValue::decode(std::string_view text)
{
    auto json = parseJson(text);
    if (!json)
        return failure("The data is not valid JSON.");
    return decodeJson(*json);
}

Result<JSONValue> JSONValue::decodeJson(const Json& json)
{
    // First, so that the walk below never recurses deeper than the limit.
    if (nestsTooDeep(json))
        return failure("The data is nested deeper than " + std::to_string(maximumJsonDepth) + " levels.");
    // The constructor reports no error for such values, so they have to be refused before it runs
    // or they would be lost silently.
    if (!hasTextForm(json))
        return failure(
            "The data holds a value that JSON text cannot: a number that is not finite, or binary data.");
    return JSONValue(json);
}

// Rebuilds the tree recursively as the constructor's counterpart, except that a number read as an
// integer comes back as floating point.
Json JSONValue::any() const
{
    return std::visit(
        [](const auto& payload) -> Json {
            using Payload = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Payload, std::monostate>) {
                return nullptr;
            } else if constexpr (std::is_same_v<Payload, Array>) {
                // Starting from an explicit array matters when there are no elements: a default
                // Json is null, so [] would turn into null. The object branch does the same for
                // {}.
                Json array = Json::array();
                for (const auto& element : payload)
                    array.push_back(element.any());
                return array;
            } else if constexpr (std::is_same_v<Payload, Object>) {
                Json object = Json::object();
                for (const auto& [key, element] : payload)
                    object[key] = element.any();
                return object;
            } else {
                return payload;
            }
        },
        m_value);
}

std::string JSONValue::encoded() const
{
    return compactJson(any());
}

// Looks only at the stored alternative and converts nothing: the number 1 is not true here, nor is
// true the number 1 in doubleValue().
std::optional<bool> JSONValue::boolValue() const
{
    if (auto* value = std::get_if<bool>(&m_value))
        return *value;
    return std::nullopt;
}

std::optional<double> JSONValue::doubleValue() const
{
    if (auto* value = std::get_if<double>(&m_value))
        return *value;
    return std::nullopt;
}

std::size_t JSONValue::hash() const
{
    // Seeding with the alternative's index separates values whose contents add nothing, such as an
    // empty array and an empty object.
    std::size_t seed = m_value.index();
    std::visit(
        [&seed](const auto& payload) {
            using Payload = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Payload, std::monostate>) {
                return;
            } else if constexpr (std::is_same_v<Payload, double>) {
                // -0 == 0, so both must hash alike.
                seed = combine(seed, std::hash<double>()(payload == 0 ? 0.0 : payload));
            } else if constexpr (std::is_same_v<Payload, Array>) {
                for (const auto& element : payload)
                    seed = combine(seed, element.hash());
            } else if constexpr (std::is_same_v<Payload, Object>) {
                // Keys and values are mixed in iteration order, so equal objects hash alike only
                // as long as they iterate in the same order.
                for (const auto& [key, element] : payload)
                    seed = combine(combine(seed, std::hash<std::string>()(key)), element.hash());
            } else {
                seed = combine(seed, std::hash<Payload>()(payload));
            }
        },
        m_value);
    return seed;
}

// nlohmann JSON finds this by argument-dependent lookup, which lets a JSONValue be assigned
// directly to a Json.
void to_json(Json& json, const JSONValue& value)
{
    json = value.any();
}

} // namespace zembrio
