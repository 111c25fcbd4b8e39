// Reading live web page items from the entries of a page's "webviews" message.
#include "Bridge/WebViewItem.h"

#include "Support/GLibPtr.h"
#include "Support/Text.h"

#include <algorithm>
#include <glib.h>

namespace zembrio {

namespace {

// Whether the text parses as an absolute URL whose scheme is http or https, in any case.
bool isWebAddress(const std::string& text)
{
    if (!g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr))
        return false;
    // GLib returns a newly allocated string, or null without a scheme. Valid addresses such as
    // "file:" or "data:" ones pass the check above and are turned down by the comparison below.
    GUniquePtr<char> scheme(g_uri_parse_scheme(text.c_str()));
    std::string lowered = scheme ? asciiLower(scheme.get()) : "";
    return lowered == "http" || lowered == "https";
}

} // namespace

// These words are also what read() compares an entry's "idle" with, so changing one changes what
// pages have to write.
std::string_view WebViewItem::rawValue(IdleMode mode)
{
    switch (mode) {
    case IdleMode::Live:
        return "live";
    case IdleMode::Pause:
        return "pause";
    case IdleMode::Blur:
        return "blur";
    case IdleMode::Sleep:
        return "sleep";
    }
    return "pause";
}

std::optional<WebViewItem> WebViewItem::read(const Json& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    // Points into the entry without copying, so the result is good only while the entry lives; the
    // item below takes its own copies.
    auto member = [&](const char* key) -> const Json* {
        auto found = entry.find(key);
        return found == entry.end() ? nullptr : &*found;
    };
    // A value of another type counts as absent: "key": 5 gives null, and the whole entry is then
    // dropped.
    auto text = [&](const char* key) -> const std::string* {
        const Json* value = member(key);
        return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
    };
    auto number = [&](const char* key) -> std::optional<double> {
        const Json* value = member(key);
        return value ? numberValue(*value) : std::nullopt;
    };
    // Only a JSON true or false counts; 1 or "true" gives the fallback.
    auto boolean = [&](const char* key, bool fallback) {
        const Json* value = member(key);
        return value && value->is_boolean() ? value->get<bool>() : fallback;
    };

    const std::string* key = text("key");
    if (!key)
        return std::nullopt;
    const std::string* url = text("url");
    if (!url || !isWebAddress(*url))
        return std::nullopt;
    // The frame's numbers are read from the entry itself, not from an object nested in it.
    auto frame = PageRect::read(entry);
    if (!frame)
        return std::nullopt;

    WebViewItem item;
    item.key = *key;
    item.url = *url;
    item.frame = *frame;
    item.radius = number("radius").value_or(0);
    // A zoom of 5 becomes 3 and one of 0.1 becomes 0.3; without one it is 1.
    item.zoom = std::clamp(number("zoom").value_or(1), 0.3, 3.0);
    item.mobile = boolean("mobile", false);
    item.interactive = boolean("interactive", true);
    // A negative interval becomes 0, which means no automatic reloads.
    item.refresh = std::max(number("refresh").value_or(0), 0.0);
    if (const std::string* reload = text("reload"))
        item.reload = *reload;
    if (const std::string* idle = text("idle")) {
        // The match is exact, so "Blur" or an unknown word matches no mode and leaves the default,
        // Pause.
        for (auto mode : { IdleMode::Live, IdleMode::Pause, IdleMode::Blur, IdleMode::Sleep }) {
            if (*idle == rawValue(mode))
                item.idle = mode;
        }
    }
    // Absent gives 60, while 3 or 0 gives 10: a page can't switch the wait off with a zero.
    item.idleAfter = std::max(number("idleAfter").value_or(60), 10.0);
    return item;
}

} // namespace zembrio
