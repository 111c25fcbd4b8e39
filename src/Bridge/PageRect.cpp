// Reading page rectangles from bridge messages.
#include "Bridge/PageRect.h"

namespace zembrio {

std::optional<PageRect> PageRect::read(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    // A missing key and a value that is not a number both come out as nothing, so one test below
    // covers both. Signs are not checked: a width of -5 is passed on.
    auto number = [&](const char* key) -> std::optional<double> {
        auto found = value.find(key);
        return found == value.end() ? std::nullopt : numberValue(*found);
    };
    auto x = number("x");
    auto y = number("y");
    auto width = number("width");
    auto height = number("height");
    if (!x || !y || !width || !height)
        return std::nullopt;
    return PageRect { *x, *y, *width, *height };
}

} // namespace zembrio
