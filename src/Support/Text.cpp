// ICU-backed text helpers. ICU objects are not thread-safe, so each thread keeps its own collator.
#include "Support/Text.h"

#include "Support/GLibPtr.h"

#include <cmath>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/decimfmt.h>
#include <unicode/numfmt.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace zembrio {

namespace {

// Compares, counts, cuts, formats, parses and cleans UTF-8 text. The ICU helpers mostly convert to
// UTF-16, create the service they need and check its status, and fall back to a simpler answer, or
// to nothing in parseNumber(), when ICU cannot provide it. Only the collator is kept between
// calls; naturalCompare() gets it from here, or null if it could not be created. parseNumber()
// relies on trimWhitespace() to drop the surrounding white space first.
icu::Collator* naturalCollator()
{
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            return std::unique_ptr<icu::Collator>();
        // Secondary strength ignores case but not accents: "File" equals "file", while "a" and "á"
        // differ.
        made->setStrength(icu::Collator::SECONDARY);
        // Runs of digits compare by their value, so "file2" sorts before "file10".
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        return made;
    }();
    return collator.get();
}

} // namespace

// Only the sign of the result has a meaning, and 0 does not promise identical bytes, since case is
// ignored.
int naturalCompare(std::string_view a, std::string_view b)
{
    if (auto* collator = naturalCollator()) {
        UErrorCode status = U_ZERO_ERROR;
        auto result = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
            icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
        if (U_SUCCESS(status))
            return result;
    }
    // Byte order is the last resort; here "file10" sorts before "file2" and case counts.
    return a.compare(b);
}

std::size_t graphemeCount(std::string_view text)
{
    auto unicode
        = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // The fallback counts code points, so "e" followed by a combining accent gives 2 instead of 1.
    if (U_FAILURE(status))
        return static_cast<std::size_t>(unicode.countChar32());
    breaks->setText(unicode);
    std::size_t count = 0;
    // The iterator starts at offset 0 and next() moves to the end of one character, so the number
    // of moves is the count; empty text gives 0.
    for (auto boundary = breaks->next(); boundary != icu::BreakIterator::DONE; boundary = breaks->next())
        ++count;
    return count;
}

std::string firstGraphemes(std::string_view text, std::size_t count)
{
    auto unicode
        = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return std::string(text);
    breaks->setText(unicode);
    std::size_t seen = 0;
    // An offset in UTF-16 units, not bytes, so the cut is made on the converted text. For a
    // thumbs-up with a skin tone followed by "ok" and a count of 1, it becomes 4 and the emoji
    // stays whole.
    int32_t end = 0;
    for (auto boundary = breaks->next(); boundary != icu::BreakIterator::DONE && seen < count;
         boundary = breaks->next()) {
        ++seen;
        end = boundary;
    }
    // Nothing to cut: the caller's bytes come back untouched, whereas a cut prefix has malformed
    // bytes replaced by the conversion.
    if (end >= unicode.length())
        return std::string(text);
    std::string prefix;
    unicode.tempSubString(0, end).toUTF8String(prefix);
    return prefix;
}

std::string formatNumber(double number, const std::string& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    // An empty locale name means ICU's default locale.
    icu::Locale chosen = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(chosen, status));
    if (U_FAILURE(status))
        return std::to_string(number);
    icu::UnicodeString formatted;
    format->format(number, formatted);
    std::string result;
    formatted.toUTF8String(result);
    return result;
}

std::string formatNumber(
    double number, int minimumFractionDigits, int maximumFractionDigits, const std::string& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale chosen = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(chosen, status));
    // This fallback ignores both the locale and the digit limits.
    if (U_FAILURE(status))
        return std::to_string(number);
    format->setMinimumFractionDigits(minimumFractionDigits);
    // Set last, so if the minimum is the larger of the two, ICU lowers it to this maximum.
    format->setMaximumFractionDigits(maximumFractionDigits);
    // ICU rounds ties to the even digit by default; this rounds them away from zero, so 2.5
    // without fraction digits gives 3, not 2.
    if (auto* decimal = dynamic_cast<icu::DecimalFormat*>(format.get()))
        decimal->setRoundingMode(icu::DecimalFormat::kRoundHalfUp);
    icu::UnicodeString formatted;
    format->format(number, formatted);
    std::string result;
    formatted.toUTF8String(result);
    return result;
}

std::optional<double> parseNumber(std::string_view text, const std::string& locale)
{
    std::string_view trimmed = trimWhitespace(text);
    // The limit is in bytes and applies after trimming, so surrounding white space does not count
    // towards it.
    if (trimmed.empty() || trimmed.size() > 256)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale chosen = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(chosen, status));
    if (U_FAILURE(status))
        return std::nullopt;
    auto unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(trimmed.data(), static_cast<int32_t>(trimmed.size())));
    icu::Formattable parsed;
    icu::ParsePosition position(0);
    format->parse(unicode, parsed, position);
    // ICU stops quietly at the first character it cannot use: "12abc" ends at index 2 of 5. Only a
    // parse that reaches the end is accepted.
    if (position.getIndex() != unicode.length() || position.getErrorIndex() >= 0)
        return std::nullopt;
    // The parsed value may be held as an integer; getDouble() converts it. The finite check then
    // turns away an infinity sign or NaN that ICU accepts as a number.
    double number = parsed.getDouble(status);
    if (U_FAILURE(status) || !std::isfinite(number))
        return std::nullopt;
    return number;
}

std::string lowercased(std::string_view text)
{
    auto unicode
        = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result independent of the user's language: "I" becomes "i" even
    // under a Turkish locale.
    unicode.toLower(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

// Bytes of multi-byte characters lie outside A to Z, so "É" stays as it is and the length never
// changes.
std::string asciiLower(std::string_view text)
{
    std::string result(text);
    for (auto& c : result) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

// The result is a view into the argument and lives only as long as the caller's text. Text that is
// all white space gives an empty view.
std::string_view trimWhitespace(std::string_view text)
{
    // White space and line breaks in Unicode's sense (U+00A0, U+2028 and the like included).
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // A malformed sequence decodes as a negative value and ends the trimming, so it is kept.
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        // Steps back one whole character, never before start. For a no-break space, a space, "8"
        // and a space (5 bytes), start is 3 and end becomes 4.
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::string validUTF8(std::string_view text, InvalidUTF8 invalid)
{
    // GLib counts a NUL byte as invalid when given a length, so it is replaced too and cannot cut
    // the copy short.
    if (invalid == InvalidUTF8::Replace) {
        GUniquePtr<char> valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
        return std::string(valid.get());
    }
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    while (!text.empty()) {
        const gchar* end = nullptr;
        g_utf8_validate_len(text.data(), text.size(), &end);
        auto validLength = static_cast<std::size_t>(end - text.data());
        result.append(text.substr(0, validLength));
        if (validLength == text.size())
            break;
        auto byte = static_cast<unsigned char>(text[validLength]);
        result.append("\uFFFD");
        result.push_back(hexDigits[byte >> 4]);
        result.push_back(hexDigits[byte & 0xF]);
        // Skips just the one bad byte, so the rest of a broken sequence is examined again and
        // every pass makes progress.
        text.remove_prefix(validLength + 1);
    }
    return result;
}

std::string joined(const std::vector<std::string>& pieces, std::string_view separator)
{
    std::string text;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        // Empty pieces keep their separators: "a", "" and "b" joined with "," give "a,,b".
        if (index)
            text += separator;
        text += pieces[index];
    }
    return text;
}

std::string randomUUID()
{
    GUniquePtr<char> uuid(g_uuid_string_random());
    std::string text(uuid.get());
    // GLib writes the hex digits in lower case; this raises them and leaves decimal digits and
    // hyphens alone.
    for (auto& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

} // namespace zembrio
