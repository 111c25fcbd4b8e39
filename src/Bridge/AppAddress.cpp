// Addresses parsed with GLib's GUri; query items split by hand so that the first of a name wins and items
// without "=" count.
#include "Bridge/AppAddress.h"

#include "Support/GLibPtr.h"

#include <algorithm>
#include <glib.h>

namespace zembrio {

namespace {

// A query part with "+" read as a space and percent escapes decoded; a broken escape stays as written.
std::string decoded(std::string_view part)
{
    std::string text(part);
    std::replace(text.begin(), text.end(), '+', ' ');
    GUniquePtr<char> unescaped(g_uri_unescape_segment(text.data(), text.data() + text.size(), nullptr));
    return unescaped ? std::string(unescaped.get()) : text;
}

} // namespace

std::optional<AppAddress> AppAddress::parse(std::string_view url)
{
    std::string text(url);
    GUniquePtr<GUri> uri(g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED_QUERY, nullptr));
    if (!uri)
        return std::nullopt;
    const char* host = g_uri_get_host(uri.get());
    const char* query = g_uri_get_query(uri.get());
    return AppAddress { g_uri_get_scheme(uri.get()), host ? host : "", g_uri_get_path(uri.get()),
        query ? query : "" };
}

std::optional<std::string> AppAddress::queryItem(std::string_view name) const
{
    std::string_view rest = query;
    while (!rest.empty()) {
        std::size_t ampersand = rest.find('&');
        std::string_view item = rest.substr(0, ampersand);
        rest = ampersand == std::string_view::npos ? std::string_view() : rest.substr(ampersand + 1);
        std::size_t equals = item.find('=');
        if (decoded(item.substr(0, equals)) != name)
            continue;
        return equals == std::string_view::npos ? std::string() : decoded(item.substr(equals + 1));
    }
    return std::nullopt;
}

} // namespace zembrio
