// Which hosts a widget may load data from: the hosts each widget's page declared last, normalising the host
// list a widget declares in its metadata, and matching a URL against such a list.
#pragma once

#include "Support/Json.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio {

class NetworkAccess {
public:
    // Records the hosts of the metadata's "network" value (none when there is no metadata or it has no such
    // entry) under the widget id of the copy id, replacing what that widget declared before: every copy of a
    // widget shares one entry. Main thread.
    void declare(std::string_view widget, const std::optional<Json>& meta);

    // What the owner's widget declared last; none when there is no owner or nothing was declared for it.
    // Main thread.
    std::vector<std::string> hosts(const std::optional<std::string>& owner) const;

    // The host patterns of a widget's "network" value: an array's texts (other elements skipped) or one text,
    // each trimmed, lower-cased and cut to its bare host ("https://API.Example.com:8080/v1" gives
    // "api.example.com"); empty results are dropped, order and duplicates kept. Any other value gives none.
    static std::vector<std::string> hosts(const Json& value);

    // Whether an "http" or "https" URL with a host matches one of the patterns: "*" (any host), "*.domain"
    // (the domain and its subdomains) or a host exactly. Port and path play no part.
    static bool allows(std::string_view url, const std::vector<std::string>& declared);

    // The widget id of a copy id: the text before the first "~" (leading "~" skipped).
    static std::string widgetID(std::string_view copyID);

    // A host pattern in words for people: "any website" for "*", the pattern itself otherwise.
    static std::string display(std::string_view pattern);

private:
    std::map<std::string, std::vector<std::string>, std::less<>> m_declared; // by widget id
};

} // namespace zembrio
