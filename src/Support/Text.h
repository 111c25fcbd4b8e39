// Text helpers backed by ICU: natural ordering, user-perceived characters, locale-aware numbers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio {

// Compares like a file manager: case-insensitive, numbers inside names by value ("w2" before "w10").
// Returns a negative number, 0 or a positive number. Texts that differ only in case compare equal.
int naturalCompare(std::string_view a, std::string_view b);
inline bool naturalLess(std::string_view a, std::string_view b)
{
    return naturalCompare(a, b) < 0;
}

// The number of grapheme clusters (what a user counts as characters) in UTF-8 text.
std::size_t graphemeCount(std::string_view text);
// The first `count` grapheme clusters of UTF-8 text, or all of it when it has no more.
std::string firstGraphemes(std::string_view text, std::size_t count);

// The number in the default decimal format of a locale ("1,234.5" in English). An empty locale name means the
// user's locale, as ICU reads it from the environment.
std::string formatNumber(double number, const std::string& locale = {});
// The number in a locale's decimal format with between `minimumFractionDigits` and `maximumFractionDigits`
// digits after the separator ("1.26", "2" for 0 to 2 in English); halves round away from zero.
std::string formatNumber(
    double number, int minimumFractionDigits, int maximumFractionDigits, const std::string& locale = {});
// The finite number that the whole text (white space around it aside) spells in a locale's decimal format
// ("1,234.5" in English, "1.234,5" in German), or nothing.
std::optional<double> parseNumber(std::string_view text, const std::string& locale = {});

// Unicode lower-casing in the root locale.
std::string lowercased(std::string_view);
// ASCII-only lower-casing, for protocol words and identifiers, not user text.
std::string asciiLower(std::string_view);
// The text without Unicode white space and line breaks at either end.
std::string_view trimWhitespace(std::string_view);
// The pieces one after another with the separator between each two.
std::string joined(const std::vector<std::string>& pieces, std::string_view separator);

// The standard text form of a fresh random UUID, in upper case.
std::string randomUUID();
// What validUTF8 does with bytes that are not UTF-8.
enum class InvalidUTF8 {
    // Each invalid sequence, and NUL, becomes U+FFFD.
    Replace,
    // Each invalid byte, and NUL, becomes U+FFFD and its two upper-case hex digits ("\xE9" gives "\uFFFDE9"),
    // so texts that differ only in such bytes stay apart: for names that serve as keys.
    Escape,
};
// The text as valid UTF-8.
std::string validUTF8(std::string_view, InvalidUTF8 = InvalidUTF8::Replace);

} // namespace zembrio
