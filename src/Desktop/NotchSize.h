// The notch island's widget size choice (small, medium, large) and its persisted raw text.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zembrio {

class NotchSize {
public:
    enum Case : unsigned char { Small, Medium, Large };

    constexpr NotchSize(Case value)
        : m_case(value)
    {
    }
    constexpr operator Case() const { return m_case; }

    // Every size, smallest first.
    static constexpr std::array<Case, 3> allCases { Small, Medium, Large };

    // The size whose raw value is exactly the text (case-sensitive, not trimmed), or nothing.
    static std::optional<NotchSize> fromRaw(std::string_view);

    // "small", "medium" or "large": the persisted form.
    std::string_view rawValue() const;
    // The raw value with its first letter upper-cased: "Small", "Medium", "Large".
    std::string title() const;
    // The size a new widget gets in the island before its own is known, in points: 340 × 110, 440 × 150 or
    // 560 × 210.
    double width() const;
    double height() const;

private:
    Case m_case;
};

} // namespace zembrio
