// Model server addresses: which ones an endpoint takes, and the request addresses made from them.
#include "AI/AIEndpoint.h"

#include "Support/GLibPtr.h"
#include "Support/Text.h"

namespace zembrio {

std::optional<std::string> AIEndpoint::parseBaseURL(std::string_view text)
{
    std::string address(text);
    // No blanks or control characters anywhere: an address holding one is a mistake, and a line break would
    // reach the request line.
    for (char c : address) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f)
            return std::nullopt;
    }
    GUniquePtr<GUri> uri(g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!uri)
        return std::nullopt;
    std::string scheme = asciiLower(g_uri_get_scheme(uri.get()));
    const char* host = g_uri_get_host(uri.get());
    if ((scheme != "http" && scheme != "https") || !host || !*host)
        return std::nullopt;
    return address;
}

std::string AIEndpoint::url(std::string_view path) const
{
    GUniquePtr<GUri> uri(g_uri_parse(baseURL.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!uri)
        return baseURL;
    std::string joined = g_uri_get_path(uri.get());
    if (joined.empty() || joined.back() != '/')
        joined += '/';
    joined += path;
    GUniquePtr<GUri> built(
        g_uri_build(G_URI_FLAGS_NONE, g_uri_get_scheme(uri.get()), g_uri_get_userinfo(uri.get()),
            g_uri_get_host(uri.get()), g_uri_get_port(uri.get()), joined.c_str(), nullptr, nullptr));
    GUniquePtr<char> text(g_uri_to_string(built.get()));
    return text.get();
}

} // namespace zembrio
