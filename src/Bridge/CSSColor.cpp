// CSS colour text: hexadecimal notations with 3, 4, 6 or 8 digits, and rgb()/rgba() with comma, space or
// "/" separators.
#include "Bridge/CSSColor.h"

#include "Support/Text.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

namespace zembrio {

namespace {

// Short notations are widened by doubling each digit, so one path reads both lengths: "f80"
// becomes "ff8800", which gives red 1, green 136/255 and blue 0.
std::optional<RGBColor> parseHex(std::string_view digits)
{
    std::string expanded;
    if (digits.size() == 3 || digits.size() == 4) {
        for (char digit : digits)
            expanded.append(2, digit);
    } else {
        expanded = digits;
    }
    // At most eight digits get past this check, so the value below cannot overflow.
    if (expanded.size() != 6 && expanded.size() != 8)
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(expanded.data(), expanded.data() + expanded.size(), value, 16);
    // from_chars stops at the first character that is no digit without reporting an error, so the
    // end check is what rejects "12345g".
    if (error != std::errc() || end != expanded.data() + expanded.size())
        return std::nullopt;
    auto byte = [&](int shift) { return static_cast<double>((value >> shift) & 0xff); };
    // With eight digits alpha is the lowest byte, which moves each colour eight bits higher than
    // in the six-digit form.
    if (expanded.size() == 8)
        return RGBColor { byte(24) / 255, byte(16) / 255, byte(8) / 255, byte(0) / 255 };
    return RGBColor { byte(16) / 255, byte(8) / 255, byte(0) / 255, 1 };
}

// A whole piece read as a number in the C locale, or nothing.
std::optional<double> number(std::string_view piece)
{
    piece = trimWhitespace(piece);
    // CSS numbers may start with a plus sign, which from_chars does not accept.
    if (piece.starts_with('+'))
        piece.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (piece.empty() || error != std::errc() || end != piece.data() + piece.size())
        return std::nullopt;
    return value;
}

// Splits at every single separator and skips pieces that are not numbers, such as the empty ones
// between neighbouring separators. "rgb(255 128 0 / 0.5)" leaves 255, 128, 0 and 0.5.
std::optional<RGBColor> parseFunction(std::string_view text)
{
    auto open = text.find('(');
    auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    std::string_view inside = text.substr(open + 1, close - open - 1);
    std::vector<double> numbers;
    while (!inside.empty()) {
        auto end = inside.find_first_of(", /");
        if (auto value = number(inside.substr(0, end)))
            numbers.push_back(*value);
        inside.remove_prefix(end == std::string_view::npos ? inside.size() : end + 1);
    }
    if (numbers.size() < 3)
        return std::nullopt;
    // Alpha is already a fraction, so unlike the colours it is not divided by 255.
    return RGBColor { numbers[0] / 255, numbers[1] / 255, numbers[2] / 255,
        numbers.size() > 3 ? numbers[3] : 1 };
}

} // namespace

std::optional<RGBColor> CSSColor::parse(std::optional<std::string_view> text)
{
    if (!text)
        return std::nullopt;
    // Lowercasing lets "RGB(" match the prefix below. The views that follow point into this
    // string, so it has to live until the parsers return.
    std::string lowered = lowercased(trimWhitespace(*text));
    std::string_view trimmed = lowered;
    if (trimmed.empty())
        return std::nullopt;
    if (trimmed.starts_with('#'))
        return parseHex(trimmed.substr(1));
    if (trimmed.starts_with("rgb"))
        return parseFunction(trimmed);
    return std::nullopt;
}

} // namespace zembrio
