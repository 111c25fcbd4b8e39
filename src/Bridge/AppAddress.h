// The parts of a "zembrio://app" address that routes read: scheme, host, decoded path, and query items.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zembrio {

struct AppAddress {
    std::string scheme;
    std::string host;
    std::string path; // percent-decoded
    std::string query; // as written, without the "?"; empty when there is none

    // Nothing for text that is not an absolute address.
    static std::optional<AppAddress> parse(std::string_view url);

    // The decoded value of the first query item with that name ("+" read as a space, the way the runtime's
    // search parameters write spaces); nothing when no item has the name. An item without "=" has the
    // empty value.
    std::optional<std::string> queryItem(std::string_view name) const;
};

} // namespace zembrio
