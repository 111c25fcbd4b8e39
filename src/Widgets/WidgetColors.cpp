// The single colours a copy may override on its card, and the test that an override value is a hex colour.
#include "Widgets/WidgetColors.h"

#include <algorithm>

namespace zembrio::WidgetColors {

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

bool isHex(std::string_view text)
{
    if (text.size() != 7 && text.size() != 9)
        return false;
    if (text.front() != '#')
        return false;
    return std::all_of(text.begin() + 1, text.end(), isHexDigit);
}

} // namespace zembrio::WidgetColors
