// Splitting copy ids into widget id and copy number, and forming them.
#include "Widgets/WidgetCopies.h"

#include <charconv>

namespace zembrio {

namespace {

struct CopyIDParts {
    std::string_view widgetID;
    std::optional<std::string_view> number;
};

// Splits at the first "~" after a non-empty part, skipping leading "~"; an empty second part is dropped.
// None when no part remains.
std::optional<CopyIDParts> split(std::string_view copyID)
{
    auto start = copyID.find_first_not_of('~');
    if (start == std::string_view::npos)
        return std::nullopt;
    auto rest = copyID.substr(start);
    auto cut = rest.find('~');
    if (cut == std::string_view::npos || cut + 1 == rest.size())
        return CopyIDParts { rest.substr(0, cut), std::nullopt };
    return CopyIDParts { rest.substr(0, cut), rest.substr(cut + 1) };
}

} // namespace

std::optional<std::int64_t> WidgetCopies::number(std::string_view copyID)
{
    auto parts = split(copyID);
    if (!parts || !parts->number)
        return std::nullopt;
    auto text = *parts->number;
    // from_chars reads a "-" but no "+", so a "+" is taken off here and must not be followed by a "-".
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-'))
            return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string WidgetCopies::widgetID(std::string_view copyID)
{
    auto parts = split(copyID);
    return std::string(parts ? parts->widgetID : copyID);
}

std::string WidgetCopies::id(std::string_view widgetID, std::int64_t number)
{
    return std::string(widgetID) + "~" + std::to_string(number);
}

} // namespace zembrio

std::size_t std::hash<zembrio::WidgetCopy>::operator()(const zembrio::WidgetCopy& copy) const noexcept
{
    auto seed = std::hash<zembrio::Widget>()(copy.widget);
    return seed ^ (std::hash<std::string>()(copy.id) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}
