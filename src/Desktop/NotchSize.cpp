// The notch island's widget size choice (small, medium, large) and its persisted raw text.
#include "Desktop/NotchSize.h"

namespace zembrio {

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
    return {};
}

std::string NotchSize::title() const
{
    std::string title(rawValue());
    if (!title.empty() && title[0] >= 'a' && title[0] <= 'z')
        title[0] = static_cast<char>(title[0] - 'a' + 'A');
    return title;
}

} // namespace zembrio
