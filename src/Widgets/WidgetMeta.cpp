// Tolerant reading of widget metadata and of offscreen preview reports.
#include "Widgets/WidgetMeta.h"

#include "Bridge/NetworkAccess.h"
#include "Support/Text.h"

#include <cmath>

namespace zembrio {

namespace {

// The result refers either into object, and so lives only as long as object does, or to one shared
// null. Callers can therefore chain a lookup with a type test and need no separate branch for an
// absent key.
const Json& memberOrNull(const Json& object, const char* key)
{
    // Static, because a reference to a local null would dangle once the function returns.
    static const Json null;
    auto found = object.find(key);
    return found == object.end() ? null : *found;
}

// A text trimmed at both ends; empty text, and any other type, count as absent.
std::optional<std::string> trimmedText(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    return nilIfEmpty(trimWhitespace(value.get_ref<const std::string&>()));
}

// A version given as a number: its text form ("2", "1.5").
std::optional<std::string> numberText(const Json& value)
{
    // Whole numbers are dumped as they are and skip the detour through double, which would round
    // very large ones. 2 gives "2", while 1.5 goes on to shortestDecimal.
    if (value.is_number_integer())
        return value.dump();
    auto number = numberValue(value);
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    return shortestDecimal(*number);
}

// "320×180" from the integer parts of a width and a height.
std::optional<std::string> sizeText(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    // Both sides must be usable: a width of 320 without a height gives no size at all, not half of
    // one.
    auto width = integerValue<long long>(memberOrNull(value, "width"));
    auto height = integerValue<long long>(memberOrNull(value, "height"));
    if (!width || !height)
        return std::nullopt;
    return std::to_string(*width) + "\u00D7" + std::to_string(*height);
}

std::vector<std::string> stringList(const Json& value)
{
    std::vector<std::string> texts;
    if (!value.is_array())
        return texts;
    for (const auto& element : value) {
        // One element that is not text discards the whole list, with the texts already gathered:
        // ["a", 1] gives an empty list, not "a".
        if (!element.is_string())
            return {};
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

std::optional<PreviewReport::Bounds> readBounds(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    auto x = numberValue(memberOrNull(value, "x"));
    auto y = numberValue(memberOrNull(value, "y"));
    auto width = numberValue(memberOrNull(value, "width"));
    auto height = numberValue(memberOrNull(value, "height"));
    // A single missing number drops the rectangle, so a zero in Bounds was really reported and
    // never stands for an absent key.
    if (!x || !y || !width || !height)
        return std::nullopt;
    return PreviewReport::Bounds { *x, *y, *width, *height };
}

} // namespace

std::optional<WidgetMeta> WidgetMeta::read(const Json& meta)
{
    if (!meta.is_object())
        return std::nullopt;
    WidgetMeta read;
    read.name = trimmedText(memberOrNull(meta, "name"));
    read.description = trimmedText(memberOrNull(meta, "description"));
    read.author = trimmedText(memberOrNull(meta, "author"));
    read.icon = trimmedText(memberOrNull(meta, "icon"));
    const Json& version = memberOrNull(meta, "version");
    read.version = trimmedText(version);
    // Text wins. Only when the version is not usable text is the same value tried as a number, so
    // both "1.5" and 1.5 end up as the text 1.5.
    if (!read.version)
        read.version = numberText(version);
    const Json& size = memberOrNull(meta, "size");
    read.size = trimmedText(size);
    // The same two steps as for the version: "large" is kept as written, and an object with width
    // 320 and height 180 becomes 320×180.
    if (!read.size)
        read.size = sizeText(size);
    read.sdk = integerValue<int>(memberOrNull(meta, "sdk"));
    read.network = NetworkAccess::hosts(memberOrNull(meta, "network"));
    return read;
}

PreviewReport PreviewReport::read(const Json& message)
{
    // Members of anything but an object read as null.
    const Json& body = message;
    // Each member is read on its own, so an unusable one costs only itself: a message without
    // "meta" still delivers its errors and bounds.
    PreviewReport report;
    report.meta = WidgetMeta::read(memberOrNull(body, "meta"));
    report.settings = SettingField::schema(memberOrNull(body, "settings"));
    report.errors = stringList(memberOrNull(body, "errors"));
    report.bounds = readBounds(memberOrNull(body, "bounds"));
    return report;
}

} // namespace zembrio
