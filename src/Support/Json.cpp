// JSON helpers shared by every document reader and writer.
#include "Support/Json.h"

#include <charconv>
#include <utility>
#include <vector>

namespace zembrio {

std::optional<Json> parseJson(std::string_view text)
{
    // The parser itself keeps its own stack, not the thread's; the callback sees each array and object as it
    // opens, with the number of those around it, and drops everything once one is too deep.
    bool tooDeep = false;
    auto keep = [&tooDeep](int depth, Json::parse_event_t event, Json&) {
        bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && depth >= maximumJsonDepth)
            tooDeep = true;
        return !tooDeep;
    };
    Json value = Json::parse(text.begin(), text.end(), keep, /* allow_exceptions */ false);
    if (tooDeep || value.is_discarded())
        return std::nullopt;
    return value;
}

bool nestsTooDeep(const Json& value)
{
    std::vector<std::pair<const Json*, int>> pending { { &value, 1 } };
    while (!pending.empty()) {
        auto [next, depth] = pending.back();
        pending.pop_back();
        if (!next->is_structured())
            continue;
        if (depth > maximumJsonDepth)
            return true;
        for (const Json& element : *next)
            pending.emplace_back(&element, depth + 1);
    }
    return false;
}

std::string jsonExcerpt(const Json& value)
{
    std::string text = compactJson(value);
    if (text.size() <= jsonExcerptLength)
        return text;
    // Back to the first byte of the character the cut falls in, so the line stays valid UTF-8.
    std::size_t cut = jsonExcerptLength;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    return text + "…";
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
