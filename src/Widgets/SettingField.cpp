// Reading settings schemas, validating proposed values, parsing dates and describing field types.
#include "Widgets/SettingField.h"

#include "Support/PlatformTexts.h"
#include "Support/Text.h"
#include "System/KeyShortcut.h"
#include "Widgets/TimeZoneNames.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <locale.h>
#include <memory>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/ucal.h>

namespace zembrio {

namespace {

// Indexed by the number of the kind, and searched to turn a name back into that number, so the
// names must stand in the order of the enum's values.
constexpr std::array<std::string_view, 14> kindNames {
    "text",
    "number",
    "toggle",
    "choice",
    "color",
    "list",
    "date",
    "location",
    "folder",
    "file",
    "app",
    "timezone",
    "shortcut",
    "secret",
};

constexpr const char* expectedText = "expected text";
constexpr const char* expectedNumber = "expected a number";

// Reading exported entries: a value of the wrong type counts as absent.

const Json* member(const Json& object, const char* key)
{
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> stringMember(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<double> numberMember(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value)
        return std::nullopt;
    // Infinity and NaN count as absent too, so bounds read from a schema are finite.
    auto number = numberValue(*value);
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    return number;
}

// A Boolean, or a number that converts to one exactly (0 or 1); anything else reads as false.
bool booleanMember(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value)
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    // The number 1 reads as true; 0 and 2 both read as false.
    auto number = numberValue(*value);
    return number && *number == 1;
}

SettingField::Option readOption(const Json& element)
{
    // An option without a value stands for null, and one without a text label gets the empty
    // label.
    const Json* value = member(element, "value");
    return { value ? JSONValue(*value) : JSONValue(),
        stringMember(element, "label").value_or(std::string()) };
}

bool isArrayOfObjects(const Json& value)
{
    if (!value.is_array())
        return false;
    // One element of another type spoils the whole array, while an empty array passes.
    for (const auto& element : value) {
        if (!element.is_object())
            return false;
    }
    return true;
}

// Numbers in the C locale, as a program writes them: the whole text, no white space around it.
std::optional<double> numberFromText(const std::string& text)
{
    // Created once and kept for the life of the process. With it the decimal separator is a full
    // stop even when the process runs in a locale that uses a comma.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // strtod_l skips leading white space by itself, so it has to be refused beforehand; trailing
    // white space is caught by the end check below.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    char* end = nullptr;
    double number = strtod_l(text.c_str(), &end, cLocale);
    // The parse must stop exactly at the end of the text: "12px" stops after the 2 and is refused.
    // "inf" and "nan" do parse, so the caller has to check that the number is finite.
    if (end != text.c_str() + text.size())
        return std::nullopt;
    return number;
}

// How a double prints in plain form: shortest round-trip text, with ".0" on whole numbers ("1.0", "2.5").
std::string printedNumber(double number)
{
    std::string text = shortestDecimal(number);
    // A text that already has a point or an exponent is left alone, as are infinity and NaN; 3
    // would otherwise print like an integer.
    if (text.find_first_of(".e") == std::string::npos && text.find("inf") == std::string::npos
        && text.find("nan") == std::string::npos)
        text += ".0";
    return text;
}

// An option value as people read it: strings without quotes, numbers as floating point, true or false.
std::string printedValue(const JSONValue& value)
{
    if (auto* text = value.string())
        return *text;
    if (auto number = value.doubleValue())
        return printedNumber(*number);
    if (auto flag = value.boolValue())
        return *flag ? "true" : "false";
    // What remains is null, arrays and objects, shown as compact JSON.
    return value.encoded();
}

std::string printedOptions(const std::vector<SettingField::Option>& options, std::string_view separator)
{
    std::string text;
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (i > 0)
            text += separator;
        text += printedValue(options[i].value);
    }
    return text;
}

// Reads fixed-width digits and literal characters from the front of a text.
class DateCursor {
public:
    explicit DateCursor(std::string_view text)
        : m_text(text)
    {
    }

    std::optional<int> digits(std::size_t count)
    {
        // The position never passes the end of the text, so this unsigned subtraction cannot wrap.
        if (m_text.size() - m_at < count)
            return std::nullopt;
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            char c = m_text[m_at + i];
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        // The position moves only once all the digits are read, so a failed call leaves the cursor
        // where it was.
        m_at += count;
        return value;
    }
    bool literal(char c)
    {
        // A mismatch leaves the cursor in place, so callers can try one character after another or
        // treat a character as optional.
        if (m_at >= m_text.size() || m_text[m_at] != c)
            return false;
        ++m_at;
        return true;
    }
    bool atDigit() const { return m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9'; }
    bool atEnd() const { return m_at == m_text.size(); }

private:
    std::string_view m_text;
    std::size_t m_at { 0 };
};

// The years every moment of which, in any time zone, a system clock time point holds. It counts nanoseconds
// since 1970 in 64 bits, from 1677-09-21 to 2262-04-11: an earlier or later date would overflow on the way.
constexpr int firstClockYear = 1678;
constexpr int lastClockYear = 2261;
// The earliest moment accepted is 1678-01-01T00:00:00+23:59, which falls on 1677-12-31 in UTC. The
// clock's first day has to lie before that day.
static_assert(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::time_point::min())
    < std::chrono::sys_days(std::chrono::year(firstClockYear - 1) / 12 / 31));
// The latest whole second accepted is 2261-12-31T23:59:59-23:59, which is 2262-01-01T23:58:59 in
// UTC. The clock's last day has to lie after 2 January.
static_assert(std::chrono::sys_days(std::chrono::year(lastClockYear + 1) / 1 / 2)
    < std::chrono::floor<std::chrono::days>(std::chrono::system_clock::time_point::max()));

std::optional<std::chrono::year_month_day> calendarDate(DateCursor& cursor)
{
    auto year = cursor.digits(4);
    if (!year || !cursor.literal('-'))
        return std::nullopt;
    // Refused before any time arithmetic, since a year such as 9999 would overflow the nanosecond
    // count.
    if (*year < firstClockYear || *year > lastClockYear)
        return std::nullopt;
    auto month = cursor.digits(2);
    if (!month || !cursor.literal('-'))
        return std::nullopt;
    auto day = cursor.digits(2);
    if (!day)
        return std::nullopt;
    std::chrono::year_month_day date { std::chrono::year(*year),
        std::chrono::month(static_cast<unsigned>(*month)), std::chrono::day(static_cast<unsigned>(*day)) };
    // Two digits can hold anything from 00 to 99; this refuses month 13, day 0 and 30 February.
    if (!date.ok())
        return std::nullopt;
    return date;
}

// yyyy-MM-ddTHH:mm:ss[.fraction](Z|±HH:mm|±HHmm)
std::optional<std::chrono::system_clock::time_point> isoDateTime(std::string_view text)
{
    using namespace std::chrono;
    DateCursor cursor(text);
    auto date = calendarDate(cursor);
    if (!date || !cursor.literal('T'))
        return std::nullopt;
    auto hour = cursor.digits(2);
    if (!hour || !cursor.literal(':'))
        return std::nullopt;
    auto minute = cursor.digits(2);
    if (!minute || !cursor.literal(':'))
        return std::nullopt;
    auto second = cursor.digits(2);
    // Neither hour 24 nor a leap second written as 60 is accepted.
    if (!second || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    nanoseconds fraction { 0 };
    if (cursor.literal('.')) {
        if (!cursor.atDigit())
            return std::nullopt;
        // The first digit counts hundreds of millions of nanoseconds: ".25" gives 200,000,000 +
        // 50,000,000. After nine digits the scale is 0, so further digits are consumed but add
        // nothing.
        long long scale = 100'000'000;
        while (cursor.atDigit()) {
            fraction += nanoseconds(*cursor.digits(1) * scale);
            scale /= 10;
        }
    }
    minutes offset { 0 };
    if (!cursor.literal('Z')) {
        // Without Z, + or - the sign is 0, the hours stay empty and the text is refused: a time
        // must state its offset.
        int sign = cursor.literal('+') ? 1 : cursor.literal('-') ? -1 : 0;
        auto offsetHours = sign ? cursor.digits(2) : std::nullopt;
        if (!offsetHours)
            return std::nullopt;
        // The result is ignored on purpose, as both +02:00 and +0200 are accepted.
        cursor.literal(':');
        auto offsetMinutes = cursor.digits(2);
        if (!offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59)
            return std::nullopt;
        offset = minutes(sign * (*offsetHours * 60 + *offsetMinutes));
    }
    if (!cursor.atEnd())
        return std::nullopt;
    // The offset says how far local time is ahead of UTC, so it is subtracted: 12:00+02:00 is
    // 10:00 UTC. The fraction makes the sum count in nanoseconds, which the year limits keep in
    // range.
    auto utc = sys_days(*date) + hours(*hour) + minutes(*minute) + seconds(*second) + fraction - offset;
    return time_point_cast<system_clock::duration>(utc);
}

// yyyy-MM-dd, at the start of that day in the current time zone.
std::optional<std::chrono::system_clock::time_point> localCalendarDate(std::string_view text)
{
    DateCursor cursor(text);
    auto date = calendarDate(cursor);
    // Anything after the day is refused, so a date and time without an offset does not pass as a
    // plain date.
    if (!date || !cursor.atEnd())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(icu::TimeZone::createDefault(), status);
    // Moves the switch from the Julian calendar to the earliest date ICU knows, so the calendar
    // counts purely in Gregorian dates, as year_month_day does.
    calendar.setGregorianChange(U_DATE_MIN, status);
    // A new calendar holds the current moment; clearing it makes the time of day midnight once
    // only year, month and day are set.
    calendar.clear();
    calendar.set(UCAL_EXTENDED_YEAR, static_cast<int>(date->year()));
    // ICU counts months from 0, so December, 12 in the parsed date, is passed as 11.
    calendar.set(UCAL_MONTH, static_cast<int>(static_cast<unsigned>(date->month())) - 1);
    calendar.set(UCAL_DATE, static_cast<int>(static_cast<unsigned>(date->day())));
    UDate milliseconds = calendar.getTime(status);
    // ICU calls do nothing once the status holds an error, so this one check covers the steps
    // above.
    if (U_FAILURE(status))
        return std::nullopt;
    // ICU gives milliseconds as a double, so they pass through a floating point duration before
    // the cast to the clock's own unit.
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double, std::milli>(milliseconds)));
}

std::size_t combine(std::size_t seed, std::size_t value)
{
    // The seed is shifted and mixed in as well, so the order of the values matters: swapping two
    // different texts normally changes the result.
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

template <typename T> std::size_t hashOf(const std::optional<T>& value)
{
    // An absent value gives 0 and a present one its hash plus 1, so a present value whose hash is
    // 0 still differs from an absent one.
    if (!value)
        return 0;
    // 0 and -0 compare equal, so both are hashed as 0.0.
    if constexpr (std::is_same_v<T, double>)
        return std::hash<double>()(*value == 0 ? 0.0 : *value) + 1;
    else
        return std::hash<T>()(*value) + 1;
}

} // namespace

// The same order as kindNames, so that place, name and kind agree.
const std::array<SettingField::Kind, 14> SettingField::allKinds { Kind::Text, Kind::Number, Kind::Toggle,
    Kind::Choice, Kind::Color, Kind::List, Kind::Date, Kind::Location, Kind::Folder, Kind::File, Kind::App,
    Kind::Timezone, Kind::Shortcut, Kind::Secret };

std::string_view SettingField::rawValue(Kind kind)
{
    return kindNames[static_cast<std::size_t>(kind)];
}

std::optional<SettingField::Kind> SettingField::kindNamed(std::string_view rawValue)
{
    for (std::size_t i = 0; i < kindNames.size(); ++i) {
        if (kindNames[i] == rawValue)
            return static_cast<Kind>(i);
    }
    return std::nullopt;
}

SettingField::SettingField(std::string key, Kind kind, std::string label, JSONValue defaultValue)
    : key(std::move(key))
    , kind(kind)
    , label(std::move(label))
    , defaultValue(std::move(defaultValue))
{
}

std::optional<SettingField> SettingField::read(const Json& entry)
{
    // Only a missing text key or an unknown type makes an entry unreadable; other members of the
    // wrong type fall back one by one.
    if (!entry.is_object())
        return std::nullopt;
    auto key = stringMember(entry, "key");
    auto typeName = stringMember(entry, "type");
    auto kind = typeName ? kindNamed(*typeName) : std::nullopt;
    if (!key || !kind)
        return std::nullopt;

    const Json* defaultValue = member(entry, "default");
    // The key serves as label when there is none, and a missing default is the same as a null one.
    SettingField field(*key, *kind, stringMember(entry, "label").value_or(*key),
        defaultValue ? JSONValue(*defaultValue) : JSONValue());
    field.help = stringMember(entry, "help");
    field.placeholder = stringMember(entry, "placeholder");
    field.min = numberMember(entry, "min");
    field.max = numberMember(entry, "max");
    field.step = numberMember(entry, "step");
    field.unit = stringMember(entry, "unit");
    // An item type that is given but unknown means text; without "of" the field keeps the item
    // kind it was constructed with.
    if (auto itemType = stringMember(entry, "of"))
        field.itemKind = kindNamed(*itemType).value_or(Kind::Text);
    // Options are taken all or none: a single element that is not an object leaves the field
    // without options.
    if (const Json* options = member(entry, "options"); options && isArrayOfObjects(*options)) {
        for (const auto& element : *options)
            field.options.push_back(readOption(element));
    }
    if (const Json* maxItems = member(entry, "maxItems"))
        field.maxItems = integerValue<int>(*maxItems);
    field.includesTime = booleanMember(entry, "time");
    field.accepts = stringMember(entry, "accepts");
    field.isOptional = booleanMember(entry, "optional");
    return field;
}

std::vector<SettingField> SettingField::schema(const Json& settings)
{
    std::vector<SettingField> fields;
    // Settings that are not a list of objects give an empty schema, whereas an object that cannot
    // be read as a field is skipped and the rest are kept.
    if (!isArrayOfObjects(settings))
        return fields;
    for (const auto& entry : settings) {
        if (auto field = read(entry))
            fields.push_back(std::move(*field));
    }
    return fields;
}

// On success the result is the value to store, which may differ from the one proposed: text can
// become a number, a label its option's value, "auto" null. A failure carries the field's key.
Result<JSONValue, SettingError> SettingField::validate(const JSONValue& value) const
{
    using Outcome = Result<JSONValue, SettingError>;
    auto reject = [this](std::string message) -> Outcome {
        return failure(SettingError { key, std::move(message) });
    };
    const std::string* text = value.string();
    auto number = value.doubleValue();

    switch (kind) {
    case Kind::Text:
    case Kind::Secret:
        if (text)
            return value;
        // A number from a tool is stored as the text a program would write, never in the user's locale.
        if (number && std::isfinite(*number))
            return JSONValue(shortestDecimal(*number));
        return reject(expectedText);

    case Kind::Number: {
        // Text is parsed only when the value is not already a number, so "12" is stored as the
        // number 12.
        if (!number && text)
            number = numberFromText(*text);
        // This has to come before the bounds: NaN compares false with everything and would pass
        // both. The bounds themselves are inclusive.
        if (!number || !std::isfinite(*number))
            return reject(expectedNumber);
        if (min && *number < *min)
            return reject("must be at least " + formatNumber(*min));
        if (max && *number > *max)
            return reject("must be at most " + formatNumber(*max));
        return JSONValue(*number);
    }

    case Kind::Toggle:
        if (value.boolValue())
            return value;
        // Text counts in any letter case, so "TRUE" is stored as true; numbers are refused, even 0
        // and 1.
        if (text) {
            std::string lower = lowercased(*text);
            if (lower == "true" || lower == "false")
                return JSONValue(lower == "true");
        }
        return reject("expected true or false");

    case Kind::Choice:
        for (const auto& option : options) {
            // The first option that matches by value or label wins, so an earlier option's label
            // goes before a later option's value. What is stored is the option's value, never its
            // label.
            if (option.value == value || (text && option.label == *text))
                return option.value;
        }
        return reject("must be one of " + printedOptions(options, ", "));

    case Kind::Color:
        // Null is accepted only for an optional color. Any text that is not empty passes; its
        // color syntax is not examined here.
        if (isOptional && value.isNull())
            return value;
        if (text && !text->empty())
            return value;
        return reject(isOptional ? "expected a CSS color such as #0a84ff, or null to follow the theme"
                                 : "expected a CSS color such as #0a84ff");

    case Kind::List: {
        const JSONValue::Array* elements = value.array();
        if (!elements)
            return reject("expected a list");
        // Elements are validated as plain fields of the item kind: no options, bounds or limit of the list.
        SettingField item(key, itemKind, label, JSONValue());
        JSONValue::Array stored;
        stored.reserve(elements->size());
        for (const auto& element : *elements) {
            // The item has the list's key, so an error in an element is reported under the list
            // itself. The first bad element ends the check.
            auto result = item.validate(element);
            if (!result)
                return result;
            stored.push_back(std::move(result).value());
        }
        // Checked after the elements, so a bad element is reported before an excess of them. The
        // size is compared as a signed number, since maxItems is signed.
        if (maxItems && static_cast<long long>(elements->size()) > *maxItems)
            return reject("holds at most " + std::to_string(*maxItems) + " items");
        return JSONValue(std::move(stored));
    }

    case Kind::Date:
        // The text is kept as it was given and parsed again when needed; parsing here only proves
        // that it can be read.
        if (value.isNull() || (text && parseDate(*text)))
            return value;
        return reject("expected a date like 2026-12-31");

    case Kind::Location: {
        // Both spellings of the automatic choice are stored as null, so readers have one form to
        // test for.
        if (value.isNull() || (text && *text == "auto"))
            return JSONValue();
        const JSONValue::Object* place = value.object();
        // This and the next helper go through place without a check, so they may be called only
        // once it is known to be an object.
        auto coordinate = [place](const char* name) -> std::optional<double> {
            auto found = place->find(name);
            return found == place->end() ? std::nullopt : found->second.doubleValue();
        };
        auto passed = [place](const char* name) {
            auto found = place->find(name);
            return found == place->end() ? JSONValue() : found->second;
        };
        if (place) {
            auto lat = coordinate("lat");
            auto lon = coordinate("lon");
            // The object is built anew from these four keys, so others are dropped. A missing city
            // or time zone is stored as null, while both coordinates must be numbers.
            if (lat && lon)
                return JSONValue(JSONValue::Object { { "lat", *lat }, { "lon", *lon },
                    { "city", passed("city") }, { "timeZone", passed("timeZone") } });
        }
        return reject("expected { city, lat, lon } or \"auto\"");
    }

    case Kind::Folder:
    case Kind::File:
    case Kind::App:
        // Null means nothing is chosen and is accepted whether or not the field is optional; the
        // empty text is refused.
        if (value.isNull() || (text && !text->empty()))
            return value;
        return reject(expectedText);

    case Kind::Timezone:
        if (text && TimeZoneNames::isKnown(*text))
            return value;
        return reject("expected a time zone id such as Europe/London");

    case Kind::Shortcut:
        if (text) {
            // Stored the way the parsed shortcut writes itself rather than the way it was typed.
            if (auto shortcut = KeyShortcut::parse(*text))
                return JSONValue(shortcut->string());
        }
        return reject("expected a shortcut like cmd+shift+2 (with cmd, ctrl or opt)");
    }
    // Each kind returns inside the switch, so only a number outside the enum gets here.
    return reject(expectedText);
}

std::optional<std::chrono::system_clock::time_point> SettingField::parseDate(std::string_view text)
{
    // The full form is tried first: "2026-12-31" fails it at the missing T and is then read as a
    // local day, while a text with an offset does not depend on the local zone.
    if (auto moment = isoDateTime(text))
        return moment;
    return localCalendarDate(text);
}

std::string SettingField::typeDescription() const
{
    switch (kind) {
    case Kind::Text:
        return "text";
    case Kind::Number: {
        std::string parts;
        // Puts a comma before each part but the first, so a minimum and a unit without a maximum
        // still join cleanly.
        auto add = [&parts](const std::string& part) { parts += (parts.empty() ? "" : ", ") + part; };
        if (min)
            add("min " + formatNumber(*min));
        if (max)
            add("max " + formatNumber(*max));
        if (unit)
            add(*unit);
        return parts.empty() ? "number" : "number (" + parts + ")";
    }
    case Kind::Toggle:
        return "toggle";
    case Kind::Choice:
        return "choice of " + printedOptions(options, " / ");
    case Kind::Color:
        return "color";
    case Kind::List:
        // Only the item kind is named, as validate checks elements without bounds or options.
        return "list of " + std::string(rawValue(itemKind));
    case Kind::Date:
        return includesTime ? "date and time (ISO 8601)" : "date (YYYY-MM-DD)";
    case Kind::Location:
        return "location ({ city, lat, lon } or \"auto\")";
    case Kind::Folder:
        return "folder";
    case Kind::File:
        return "file";
    case Kind::App:
        return "app bundle id";
    case Kind::Timezone:
        return "time zone id, e.g. Asia/Tokyo";
    case Kind::Shortcut:
        return "keyboard shortcut like cmd+shift+2 (needs cmd, ctrl or opt)";
    case Kind::Secret:
        return std::string(platformText("secret (an API key or token, kept in the Keychain; set it in the "
                                        "widget's settings, not through AI tools)"));
    }
    return {};
}

std::size_t SettingField::hash() const
{
    // Fields that compare equal must hash alike, so a change to how a member is compared has to be
    // matched here. The order of the steps is part of the result.
    std::size_t seed = std::hash<std::string>()(key);
    seed = combine(seed, static_cast<std::size_t>(kind));
    seed = combine(seed, std::hash<std::string>()(label));
    seed = combine(seed, defaultValue.hash());
    seed = combine(seed, hashOf(help));
    seed = combine(seed, hashOf(placeholder));
    seed = combine(seed, hashOf(min));
    seed = combine(seed, hashOf(max));
    seed = combine(seed, hashOf(step));
    seed = combine(seed, hashOf(unit));
    seed = combine(seed, static_cast<std::size_t>(itemKind));
    // Each option adds its value, then its label, in list order, so the same options in another
    // order normally hash differently. An empty list leaves the seed as it is.
    for (const auto& option : options)
        seed = combine(combine(seed, option.value.hash()), std::hash<std::string>()(option.label));
    seed = combine(seed, hashOf(maxItems));
    seed = combine(seed, includesTime);
    seed = combine(seed, hashOf(accepts));
    return combine(seed, isOptional);
}

} // namespace zembrio
