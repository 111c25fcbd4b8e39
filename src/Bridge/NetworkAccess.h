// Which hosts a widget may load data from: normalising the host list a widget declares in its metadata, and
// matching a URL against such a list.
#pragma once

#include "Support/Json.h"

#include <string>
#include <string_view>
#include <vector>

namespace zembrio {

class NetworkAccess {
public:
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
};

} // namespace zembrio
