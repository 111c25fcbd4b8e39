// The declared-hosts table, host-list normalisation and URL matching for widget network access.
#include "Bridge/NetworkAccess.h"

#include "Support/GLibPtr.h"
#include "Support/Text.h"

#include <glib.h>
#include <memory>

namespace zembrio {

namespace {

using UriPointer = GUniquePtr<GUri>;

// An absolute URL, or nothing when the text does not parse as one.
UriPointer parseUri(std::string_view text)
{
    // The view need not end in a null character, which the C parser needs, so the text is copied
    // first.
    std::string terminated(text);
    GUniqueOutPtr<GError> error;
    // A failed parse gives a null pointer, which callers must test before asking for a scheme or
    // host.
    UriPointer uri(g_uri_parse(terminated.c_str(), G_URI_FLAGS_NONE, error.out()));
    return uri;
}

// The first piece of the text split at the separator, skipping empty pieces; empty when there is none.
std::string_view firstPiece(std::string_view text, char separator)
{
    // The result is a view into the text passed in, so that text must outlive it. For "//a/b"
    // split at "/", the start is 2 and the piece is "a".
    std::size_t start = text.find_first_not_of(separator);
    if (start == std::string_view::npos)
        return {};
    std::size_t end = text.find(separator, start);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

std::string normalisedHost(std::string_view declared)
{
    std::string text = lowercased(trimWhitespace(declared));
    if (text.find("://") != std::string::npos) {
        auto uri = parseUri(text);
        const char* host = uri ? g_uri_get_host(uri.get()) : nullptr;
        // The host belongs to the parsed URI, which is freed at the end of this block; assigning
        // it to the string copies it in time.
        text = host ? host : "";
    }
    // Text without "://" is cut here alone: "api.example.com:8080/v1" loses its path, then its
    // port.
    return std::string(firstPiece(firstPiece(text, '/'), ':'));
}

bool matches(std::string_view pattern, std::string_view host)
{
    if (pattern == "*")
        return true;
    if (pattern.starts_with("*.")) {
        std::string_view domain = pattern.substr(2);
        // The longer-than test keeps the index in range, and the dot test keeps the match on a
        // label boundary: "*.example.com" takes "a.example.com" but not "badexample.com", where
        // index 14 - 11 - 1 = 2 holds "d".
        return host == domain
            || (host.size() > domain.size() && host.ends_with(domain)
                && host[host.size() - domain.size() - 1] == '.');
    }
    return pattern == host;
}

} // namespace

void NetworkAccess::declare(std::string_view widget, const std::optional<Json>& meta)
{
    std::vector<std::string> declared;
    if (meta && meta->is_object()) {
        if (auto network = meta->find("network"); network != meta->end())
            declared = hosts(*network);
    }
    // Reached without metadata too, so an empty list replaces the earlier one and old hosts do not
    // linger.
    m_declared.insert_or_assign(widgetID(widget), std::move(declared));
}

std::vector<std::string> NetworkAccess::hosts(const std::optional<std::string>& owner) const
{
    if (!owner)
        return {};
    auto found = m_declared.find(widgetID(*owner));
    return found == m_declared.end() ? std::vector<std::string> {} : found->second;
}

std::vector<std::string> NetworkAccess::hosts(const Json& value)
{
    std::vector<std::string_view> texts;
    if (value.is_string()) {
        // Only views are gathered, pointing into the JSON value, which stays alive for the whole
        // call.
        texts.push_back(value.get_ref<const std::string&>());
    } else if (value.is_array()) {
        for (const auto& element : value) {
            if (element.is_string())
                texts.push_back(element.get_ref<const std::string&>());
        }
    }
    std::vector<std::string> hosts;
    for (auto text : texts) {
        auto host = normalisedHost(text);
        if (!host.empty())
            hosts.push_back(std::move(host));
    }
    return hosts;
}

bool NetworkAccess::allows(std::string_view url, const std::vector<std::string>& declared)
{
    auto uri = parseUri(url);
    if (!uri)
        return false;
    std::string scheme = asciiLower(g_uri_get_scheme(uri.get()));
    if (scheme != "http" && scheme != "https")
        return false;
    const char* rawHost = g_uri_get_host(uri.get());
    if (!rawHost || !*rawHost)
        return false;
    // Patterns are compared as they are, so they must already be in the lower-case form that
    // hosts() gives; an empty list allows nothing.
    std::string host = lowercased(rawHost);
    for (const auto& pattern : declared) {
        if (matches(pattern, host))
            return true;
    }
    return false;
}

std::string NetworkAccess::widgetID(std::string_view copyID)
{
    // "clock~2" and "clock~3" both give "clock", the key that declare() and hosts() share.
    return std::string(firstPiece(copyID, '~'));
}

std::string NetworkAccess::display(std::string_view pattern)
{
    if (pattern == "*")
        return "any website";
    return std::string(pattern);
}

} // namespace zembrio
