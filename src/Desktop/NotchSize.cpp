// The notch island's widget size choice (small, medium, large) and its persisted raw text.
#include "Desktop/NotchSize.h"

namespace zembrio {

// Goes through allCases and compares with rawValue(), so the accepted texts are spelled in one
// place only. "medium" gives Medium, while "Medium" and an empty text match no case and give
// nothing.
std::optional<NotchSize> NotchSize::fromRaw(std::string_view text)
{
    for (NotchSize size : allCases) {
        if (size.rawValue() == text)
            return size;
    }
    return std::nullopt;
}

std::string_view NotchSize::rawValue() const
{
    switch (m_case) {
    case Small:
        return "small";
    case Medium:
        return "medium";
    case Large:
        return "large";
    }
    // Reached only when m_case holds a number outside the three cases; title() then returns an
    // empty string too.
    return {};
}

std::string NotchSize::title() const
{
    std::string title(rawValue());
    if (!title.empty() && title[0] >= 'a' && title[0] <= 'z')
        title[0] = static_cast<char>(title[0] - 'a' + 'A');
    return title;
}

double NotchSize::width() const
{
    switch (m_case) {
    case Small:
        return 340;
    case Medium:
        return 440;
    case Large:
        return 560;
    }
    // A value outside the three cases is laid out like Medium, 440 here and 150 in height().
    return 440;
}

double NotchSize::height() const
{
    switch (m_case) {
    case Small:
        return 110;
    case Medium:
        return 150;
    case Large:
        return 210;
    }
    return 150;
}

} // namespace zembrio
