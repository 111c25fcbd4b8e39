// Strict JSON decoding and encoding of a copy's saved state: a key of the wrong type anywhere fails the whole
// value, so that a damaged document is never half read.
#include "Widgets/WidgetPrefs.h"

#include <cmath>
#include <type_traits>

namespace zembrio {

namespace {

// Where a value sits, for messages: "offsets › 0F3A… › y".
std::string located(std::string_view location, std::string_view key)
{
    // At the root there is no path yet, so the key stands alone without a leading separator.
    if (location.empty())
        return std::string(key);
    return std::string(location) + " › " + std::string(key);
}

// The start of a message about a value: its quoted path, or "The value" for the root, which has no
// key to quote.
std::string subject(std::string_view location)
{
    if (location.empty())
        return "The value";
    return "“" + std::string(location) + "”";
}

// Returns a bare Failure, which converts to whichever Result the calling decoder returns, so one
// helper serves them all.
Failure<std::string> wrongType(std::string_view location, std::string_view expected)
{
    return failure(subject(location) + " is not " + std::string(expected) + ".");
}

// Takes the path of the enclosing object and adds the key itself, unlike wrongType, which expects
// the finished path of the value.
Failure<std::string> missingKey(std::string_view location, std::string_view key)
{
    return failure("“" + located(location, key) + "” is missing.");
}

// An empty type that selects a decodeValue overload. C++ cannot overload on the return type alone,
// so the wanted type travels as an argument, which also lets the map decoder ask for its element
// type.
template <typename T> struct Tag {
};

// Only JSON true and false pass; 0, 1 and "true" are errors.
Result<bool> decodeValue(const Json& value, std::string_view location, Tag<bool>)
{
    if (!value.is_boolean())
        return wrongType(location, "true or false");
    return value.get<bool>();
}

Result<double> decodeValue(const Json& value, std::string_view location, Tag<double>)
{
    auto number = numberValue(value);
    // Infinity and NaN are refused as well, because JSON text has no way to write them back.
    if (!number || !std::isfinite(*number))
        return wrongType(location, "a number");
    return *number;
}

// The text is taken exactly as stored: nothing is trimmed, and empty text is a valid value.
Result<std::string> decodeValue(const Json& value, std::string_view location, Tag<std::string>)
{
    if (!value.is_string())
        return wrongType(location, "text");
    return value.get<std::string>();
}

Result<JSONValue> decodeValue(const Json& value, std::string_view location, Tag<JSONValue>)
{
    auto decoded = JSONValue::decodeJson(value);
    if (!decoded)
        return wrongType(location, "a value that JSON text can hold");
    return decoded;
}

// A number under a key that must be there (null does not count as there).
Result<double> requiredNumber(const Json& object, std::string_view location, const char* key)
{
    // Only an absent key is reported as missing. A key that is present goes to the number decoder,
    // whose message carries the full path, such as "offsets › A › x".
    auto found = object.find(key);
    if (found == object.end())
        return missingKey(location, key);
    return decodeValue(*found, located(location, key), Tag<double> {});
}

Result<ScreenChoice> decodeValue(const Json& value, std::string_view location, Tag<ScreenChoice>)
{
    if (!value.is_object())
        return wrongType(location, "an object");
    const char* const keys[] = { "all", "main", "display" };
    int named = 0;
    for (const char* key : keys)
        named += value.contains(key) ? 1 : 0;
    // The keys are counted before any is read: {} counts 0 and {"all": {}, "main": {}} counts 2,
    // and both fail, so no precedence between the choices is ever needed.
    if (named != 1)
        return failure(subject(location) + " does not name exactly one of “all”, “main” and “display”.");

    if (auto found = value.find("display"); found != value.end()) {
        // The path grows with each level, so a bad key text under "screen" is reported as "screen
        // › display › _0".
        std::string at = located(location, "display");
        if (!found->is_object())
            return wrongType(at, "an object");
        auto key = found->find("_0");
        if (key == found->end())
            return missingKey(at, "_0");
        auto displayKey = decodeValue(*key, located(at, "_0"), Tag<std::string> {});
        // The error is wrapped again because a Result holding text cannot be returned as a Result
        // holding a ScreenChoice.
        if (!displayKey)
            return failure(displayKey.error());
        return ScreenChoice::display(std::move(displayKey).value());
    }
    // Exactly one key was counted and "display" has returned above, so either "all" or "main" is
    // present and at() cannot throw. The object it holds only has to be an object; its contents
    // are ignored.
    bool all = value.contains("all");
    if (!value.at(all ? "all" : "main").is_object())
        return wrongType(located(location, all ? "all" : "main"), "an object");
    return all ? ScreenChoice::all() : ScreenChoice::main();
}

// Values are checked in a fixed order and the first failure is returned, so when both x and y are
// bad only x is named.
Result<WidgetOffset> decodeValue(const Json& value, std::string_view location, Tag<WidgetOffset>)
{
    if (!value.is_object())
        return wrongType(location, "an object");
    auto x = requiredNumber(value, location, "x");
    if (!x)
        return failure(x.error());
    auto y = requiredNumber(value, location, "y");
    if (!y)
        return failure(y.error());
    return WidgetOffset { *x, *y };
}

Result<WidgetSize> decodeValue(const Json& value, std::string_view location, Tag<WidgetSize>)
{
    if (!value.is_object())
        return wrongType(location, "an object");
    auto width = requiredNumber(value, location, "width");
    if (!width)
        return failure(width.error());
    auto height = requiredNumber(value, location, "height");
    if (!height)
        return failure(height.error());
    return WidgetSize { *width, *height };
}

Result<WidgetFrame> decodeValue(const Json& value, std::string_view location, Tag<WidgetFrame>)
{
    if (!value.is_object())
        return wrongType(location, "an object");
    WidgetFrame frame;
    // Each JSON key is paired with a pointer to the member it fills. A failure part-way returns at
    // once, and the partly filled frame is dropped.
    for (auto [key, field] : { std::pair { "x", &frame.x }, std::pair { "y", &frame.y },
             std::pair { "width", &frame.width }, std::pair { "height", &frame.height } }) {
        auto number = requiredNumber(value, location, key);
        if (!number)
            return failure(number.error());
        *field = *number;
    }
    return frame;
}

// Decodes each element with the overload for T and adds its key to the path. One bad element fails
// the whole map. A null element is not skipped as a null top-level key is: {"A": null} among the
// offsets is an error.
template <typename T>
Result<std::map<std::string, T>> decodeValue(
    const Json& value, std::string_view location, Tag<std::map<std::string, T>>)
{
    if (!value.is_object())
        return wrongType(location, "an object");
    std::map<std::string, T> map;
    for (const auto& [key, element] : value.items()) {
        auto decoded = decodeValue(element, located(location, key), Tag<T> {});
        if (!decoded)
            return failure(decoded.error());
        map.emplace(key, std::move(decoded).value());
    }
    return map;
}

// The encodeValue overloads mirror the decodeValue ones, so that what one writes the other
// accepts. They need no Tag, since the argument already has the type.
Json encodeValue(bool value)
{
    return value;
}
Json encodeValue(double value)
{
    return value;
}
Json encodeValue(const std::string& value)
{
    return value;
}
Json encodeValue(const JSONValue& value)
{
    return value.any();
}

// Restricted to types that have an encode() member, which keeps this template from competing for
// numbers, texts and maps.
template <typename T>
requires requires(const T& value)
{
    value.encode();
}
Json encodeValue(const T& value)
{
    return value.encode();
}

// Begins with an explicit object, so an empty map is written as {} and not as null, which is what
// a plain Json would be.
template <typename T> Json encodeValue(const std::map<std::string, T>& map)
{
    Json object = Json::object();
    for (const auto& [key, element] : map)
        object[key] = encodeValue(element);
    return object;
}

// The one list of WidgetPrefs' keys, read by the decoder and the encoder alike.
template <typename Prefs, typename Visit> void visitFields(Prefs& prefs, Visit& visit)
{
    // A field left out of this list is neither saved nor loaded, and nothing reports it. The key
    // texts are the stored format: renaming one makes existing documents fall back to that field's
    // default. The order also decides which of several errors is reported.
    visit("enabled", prefs.enabled);
    visit("screen", prefs.screen);
    visit("offsets", prefs.offsets);
    visit("settings", prefs.settings);
    visit("copyOf", prefs.copyOf);
    visit("theme", prefs.theme);
    visit("colors", prefs.colors);
    visit("scale", prefs.scale);
    visit("scaleY", prefs.scaleY);
    visit("size", prefs.size);
    visit("menuBar", prefs.menuBar);
    visit("lockScreen", prefs.lockScreen);
    visit("lockOffsets", prefs.lockOffsets);
    visit("onTop", prefs.onTop);
    visit("onTopClickThrough", prefs.onTopClickThrough);
    visit("topOffsets", prefs.topOffsets);
    visit("notch", prefs.notch);
    visit("notchFrame", prefs.notchFrame);
    visit("lastUsed", prefs.lastUsed);
    visit("stack", prefs.stack);
    visit("keptInList", prefs.keptInList);
}

// Strips std::optional from a field's type: both double and std::optional<double> give double. No
// decodeValue overload takes an optional, because absence is handled before decoding.
template <typename T> struct Stored {
    using Type = T;
};
template <typename T> struct Stored<std::optional<T>> {
    using Type = T;
};

// Reads each key that is present and not null over the field's default; stops at the first error.
struct FieldDecoder {
    // The object and the location are borrowed, so the decoder must not outlive the call that made
    // it.
    const Json& object;
    std::string_view location;
    std::optional<std::string> error;

    template <typename Field> void operator()(const char* key, Field& field)
    {
        // visitFields has no way to stop early, so after the first error every later visit returns
        // here and that error is kept.
        if (error)
            return;
        auto found = object.find(key);
        if (found == object.end() || found->is_null())
            return;
        auto decoded = decodeValue(*found, located(location, key), Tag<typename Stored<Field>::Type> {});
        if (!decoded) {
            error = decoded.error();
            return;
        }
        // Assigned only after a successful decode; until then the field holds its default. For an
        // optional field the assignment also makes it present.
        field = std::move(decoded).value();
    }
};

// Two overloads, of which the second is the more specialised and so is chosen for optional fields.
// Everything else is written always, even when it equals its default.
struct FieldEncoder {
    Json& object;

    template <typename Field> void operator()(const char* key, const Field& field)
    {
        object[key] = encodeValue(field);
    }
    template <typename Field> void operator()(const char* key, const std::optional<Field>& field)
    {
        // An absent optional writes no key at all, which FieldDecoder reads back as absent.
        if (field)
            object[key] = encodeValue(*field);
    }
};

} // namespace

double referenceDateSeconds(std::chrono::system_clock::time_point time)
{
    // 1 January 2001 00:00:00 UTC on the Unix clock.
    constexpr std::chrono::sys_seconds referenceDate { std::chrono::seconds { 978307200 } };
    // A time before the reference date gives a negative number, and one a second and a half after
    // it gives 1.5.
    return std::chrono::duration<double>(time - referenceDate).count();
}

Result<ScreenChoice> ScreenChoice::decode(const Json& value)
{
    // The empty location makes messages start at this value: "x" is missing, say, without a path
    // in front.
    return decodeValue(value, {}, Tag<ScreenChoice> {});
}

Json ScreenChoice::encode() const
{
    switch (m_kind) {
    case Kind::All:
        // The doubled braces matter: the inner pair is a key with its value, and the outer list of
        // such pairs becomes an object. The result is {"all": {}}.
        return { { "all", Json::object() } };
    case Kind::Main:
        return { { "main", Json::object() } };
    case Kind::Display:
        return { { "display", { { "_0", m_displayKey } } } };
    }
    return nullptr;
}

Result<WidgetOffset> WidgetOffset::decode(const Json& value)
{
    return decodeValue(value, {}, Tag<WidgetOffset> {});
}

Json WidgetOffset::encode() const
{
    return { { "x", x }, { "y", y } };
}

Result<WidgetSize> WidgetSize::decode(const Json& value)
{
    return decodeValue(value, {}, Tag<WidgetSize> {});
}

Json WidgetSize::encode() const
{
    return { { "width", width }, { "height", height } };
}

Result<WidgetFrame> WidgetFrame::decode(const Json& value)
{
    return decodeValue(value, {}, Tag<WidgetFrame> {});
}

Json WidgetFrame::encode() const
{
    return { { "x", x }, { "y", y }, { "width", width }, { "height", height } };
}

Result<WidgetPrefs> WidgetPrefs::decode(const Json& value, std::string_view location)
{
    if (!value.is_object())
        return wrongType(location, "an object");
    WidgetPrefs prefs;
    FieldDecoder decoder { value, location, std::nullopt };
    visitFields(prefs, decoder);
    // On failure the partly filled prefs are thrown away, and the caller gets the error alone.
    if (decoder.error)
        return failure(std::move(*decoder.error));
    return prefs;
}

Json WidgetPrefs::encode() const
{
    Json object = Json::object();
    FieldEncoder encoder { object };
    // On a const object the fields arrive as const, so this pass over the shared list can only
    // read them.
    visitFields(*this, encoder);
    return object;
}

} // namespace zembrio
