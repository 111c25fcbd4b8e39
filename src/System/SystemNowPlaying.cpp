// Reading the helper's update lines, with the tolerance of the line protocol: a key of the wrong type, or an
// empty text, counts as missing.
#include "System/SystemNowPlaying.h"

#include "Support/GLibPtr.h"
#include "Support/Json.h"

#include <cmath>

namespace zembrio {

namespace {

// Turns one helper line into an update by drawing its fields through text() and number(), which
// give nothing for a value they cannot use, so one bad field does not spoil the others. A line is
// refused as a whole only when it is not a JSON object or has an "error" key. Cover images pass
// through strictBase64Decode(), which checks the text first because GLib's decoder skips foreign
// characters instead of failing.
std::optional<std::string> text(const Json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    std::string value = found->get<std::string>();
    if (value.empty())
        return std::nullopt;
    return value;
}

// A number or a Boolean as a double; a non-finite one counts as missing.
std::optional<double> number(const Json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    double value = 0;
    if (found->is_boolean())
        value = found->get<bool>() ? 1 : 0;
    else if (found->is_number())
        value = found->get<double>();
    else
        return std::nullopt;
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

bool isBase64Letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

std::optional<std::string> strictBase64Decode(std::string_view encoded)
{
    // Any text that passes has at least four characters, so taking off the padding below cannot
    // underflow.
    if (encoded.empty() || encoded.size() % 4)
        return std::nullopt;
    std::size_t padding = 0;
    if (encoded.ends_with("=="))
        padding = 2;
    else if (encoded.ends_with("="))
        padding = 1;
    // Only the trailing padding is exempt from the check: "QUI=" passes and decodes to two bytes,
    // while "AB=C" fails at index 2.
    for (std::size_t i = 0; i < encoded.size() - padding; ++i) {
        if (!isBase64Letter(encoded[i]))
            return std::nullopt;
    }
    // GLib reads up to a NUL byte, which a string_view does not promise.
    std::string zeroTerminated(encoded);
    gsize length = 0;
    GUniquePtr<char> bytes(reinterpret_cast<char*>(g_base64_decode(zeroTerminated.c_str(), &length)));
    if (!bytes)
        return std::nullopt;
    // The explicit length keeps zero bytes inside the image.
    return std::string(bytes.get(), length);
}

std::optional<SystemNowPlaying::Parsed> SystemNowPlaying::parse(std::string_view line, Time now)
{
    std::optional<Json> value = parseJson(line);
    if (!value || !value->is_object() || value->contains("error"))
        return std::nullopt;
    const Json& object = *value;

    Parsed parsed;
    SystemNowPlaying& update = parsed.update;
    update.playing = number(object, "playing").value_or(0) != 0;
    update.bundleId = text(object, "bundleId");
    update.appName = text(object, "appName");
    update.title = text(object, "title");
    update.artist = text(object, "artist");
    update.album = text(object, "album");
    if (auto duration = number(object, "duration"); duration && *duration > 0)
        update.duration = duration;
    update.elapsed = number(object, "elapsed");
    // The time of reading stands unless a usable timestamp replaces it below.
    update.positionUpdatedAt = now;
    // Milliseconds within a few hundred thousand years of 1970; anything further is not a moment.
    if (auto timestamp = number(object, "timestamp"); timestamp && std::abs(*timestamp) < 1e16)
        update.positionUpdatedAt = Time(std::chrono::duration_cast<Time::duration>(
            std::chrono::duration<double, std::milli>(*timestamp)));
    update.artworkId = text(object, "artworkId");
    // An image that does not decode is left out, while the update and its artworkId stay.
    if (auto artwork = text(object, "artwork"))
        parsed.artwork = strictBase64Decode(*artwork);
    return parsed;
}

} // namespace zembrio
