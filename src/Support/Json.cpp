// JSON helpers shared by every document reader and writer.
#include "Support/Json.h"

#include <charconv>

namespace zembrio {

std::optional<Json> parseJson(std::string_view text)
{
    Json value = Json::parse(text.begin(), text.end(), nullptr, /* allow_exceptions */ false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::string prettyJson(const Json& value)
{
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string compactJson(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string shortestDecimal(double number)
{
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    if (error != std::errc())
        return {};
    return std::string(buffer, end);
}

} // namespace zembrio
