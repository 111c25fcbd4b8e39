// The setting controls' value rules: reading stored values, the values written back, and the number and
// date forms in between.
#include "Widgets/SettingValues.h"

#include "Bridge/CSSColor.h"
#include "Support/Text.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

namespace zembrio::SettingValues {

namespace {

// The form's binding keeps a saved secret in the keyring and this marker in the copy's settings.
constexpr std::string_view keyringMarker = "@keychain";

// Dates are written with four-digit years.
constexpr int latestYear = 9999;

// Builds a new calendar in ICU's default time zone for localDate() and dateValue(), so both
// convert by the same rules. The calendar takes ownership of the zone object. Callers must handle
// null, which stands for a failed construction.
std::unique_ptr<icu::GregorianCalendar> calendarHere()
{
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createDefault(), status);
    if (U_FAILURE(status))
        return nullptr;
    // Proleptic, as SettingField::parseDate reads days.
    calendar->setGregorianChange(U_DATE_MIN, status);
    return calendar;
}

std::chrono::system_clock::time_point timePoint(UDate milliseconds)
{
    // UDate is a double counting milliseconds from the 1970 epoch, which system_clock shares, so
    // only the unit and number type change.
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double, std::milli>(milliseconds)));
}

} // namespace

std::string text(const JSONValue& value)
{
    const std::string* string = value.string();
    return string ? *string : std::string();
}

std::optional<JSONValue> committedText(std::string_view draft, std::string_view bound)
{
    // An unchanged draft gives nothing, which lets the caller skip the write. The comparison is
    // exact, so an added trailing space counts as a change.
    if (draft == bound)
        return std::nullopt;
    return JSONValue(std::string(draft));
}

bool toggle(const JSONValue& value)
{
    return value.boolValue().value_or(false);
}

// Finds the first option equal to the stored value, so the earlier of two duplicates wins. Index 0
// also stands for no match or no options at all; in the latter case choiceValue() gives nothing
// for it.
std::size_t choiceIndex(const SettingField& field, const JSONValue& value)
{
    for (std::size_t index = 0; index < field.options.size(); ++index) {
        if (field.options[index].value == value)
            return index;
    }
    return 0;
}

std::optional<JSONValue> choiceValue(const SettingField& field, std::size_t index)
{
    if (index >= field.options.size())
        return std::nullopt;
    return field.options[index].value;
}

ChoiceStyle choiceStyle(const SettingField& field)
{
    if (field.options.size() > 3)
        return ChoiceStyle::Menu;
    // Up to three options are segmented if their labels together stay under 19 user-visible
    // characters. "Small", "Medium" and "Large" make 5 + 6 + 5 = 16 and fit; a total of 19 gives a
    // menu.
    std::size_t length = 0;
    for (const auto& option : field.options)
        length += graphemeCount(option.label);
    return length < 19 ? ChoiceStyle::Segmented : ChoiceStyle::Menu;
}

ColorReading color(const JSONValue& value)
{
    const std::string* string = value.string();
    if (!string)
        return {};
    // The flag is true for any string, even one the parser can't read as a colour, which sets it
    // apart from a value that is no string at all.
    return { CSSColor::parse(*string), true };
}

JSONValue colorValue(const RGBColor& color)
{
    return JSONValue(hexString(color));
}

double number(const JSONValue& value)
{
    return value.doubleValue().value_or(0);
}

std::optional<JSONValue> numberValue(double number)
{
    // JSON has no form for NaN or infinity, so these are never turned into a value.
    if (!std::isfinite(number))
        return std::nullopt;
    return JSONValue(number);
}

std::optional<SliderRange> slider(const SettingField& field)
{
    // A slider needs two finite bounds in rising order; equal or reversed ones give no range.
    if (!field.min || !field.max || !std::isfinite(*field.min) || !std::isfinite(*field.max)
        || !(*field.min < *field.max))
        return std::nullopt;
    SliderRange range { *field.min, *field.max, 1 };
    if (field.step && std::isfinite(*field.step) && *field.step > 0)
        range.step = *field.step;
    else
        range.step = range.max - range.min > 20 ? 1 : 0.1;
    return range;
}

std::optional<double> snapped(double value, double step)
{
    if (!std::isfinite(value) || !std::isfinite(step) || step <= 0)
        return std::nullopt;
    // Multiples are counted from zero, not from a field's minimum, and halves round away from
    // zero: 7.3 with step 0.5 is 14.6 steps, rounded to 15, giving 7.5.
    double result = step * std::round(value / step);
    // Finite inputs can still overflow in the division, as with a huge value and a tiny step, so
    // the result is tested too.
    if (!std::isfinite(result))
        return std::nullopt;
    return result;
}

std::string sliderLabel(double value, const std::optional<std::string>& unit, const std::string& locale)
{
    std::string label = formatNumber(value, 0, 2, locale);
    if (unit)
        label += " " + *unit;
    return label;
}

std::string numberText(double value, const std::string& locale)
{
    return formatNumber(value, locale);
}

std::optional<double> parsedNumber(std::string_view text, const std::string& locale)
{
    return parseNumber(text, locale);
}

std::optional<LocalDate> date(const JSONValue& value)
{
    const std::string* string = value.string();
    if (!string)
        return std::nullopt;
    auto moment = SettingField::parseDate(*string);
    if (!moment)
        return std::nullopt;
    // A plain calendar date is parsed as local midnight and split in the local zone again, so it
    // keeps its day. A date with an offset may show another day: 23:30Z on 31 December is 00:30 on
    // 1 January one hour east of UTC.
    return localDate(*moment);
}

LocalDate localDate(std::chrono::system_clock::time_point moment)
{
    auto calendar = calendarHere();
    if (!calendar)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(std::chrono::duration<double, std::milli>(moment.time_since_epoch()).count(), status);
    LocalDate shown;
    shown.year = calendar->get(UCAL_EXTENDED_YEAR, status);
    // ICU counts months from 0, LocalDate from 1; dateValue() subtracts the 1 again.
    shown.month = calendar->get(UCAL_MONTH, status) + 1;
    shown.day = calendar->get(UCAL_DATE, status);
    shown.hour = calendar->get(UCAL_HOUR_OF_DAY, status);
    shown.minute = calendar->get(UCAL_MINUTE, status);
    // ICU calls leave an earlier failure in the status, so one test covers setTime() and all the
    // reads.
    if (U_FAILURE(status))
        return {};
    return shown;
}

IncludesTime includesTime(const SettingField& field)
{
    return field.includesTime ? IncludesTime::Yes : IncludesTime::No;
}

std::optional<JSONValue> dateValue(const LocalDate& picked, IncludesTime includesTime)
{
    using namespace std::chrono;
    year_month_day day { year(picked.year), month(static_cast<unsigned>(picked.month)),
        std::chrono::day(static_cast<unsigned>(picked.day)) };
    // ok() refuses days the month lacks, such as 30 February, before the calendar could roll them
    // over into March.
    if (picked.year < 1 || picked.year > latestYear || !day.ok())
        return std::nullopt;
    char text[32];
    // A date without time is written as picked, with no zone conversion, and its hour and minute
    // are ignored.
    if (includesTime == IncludesTime::No) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", picked.year, picked.month, picked.day);
        return JSONValue(std::string(text));
    }
    if (picked.hour < 0 || picked.hour > 23 || picked.minute < 0 || picked.minute > 59)
        return std::nullopt;
    auto calendar = calendarHere();
    if (!calendar)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // A new calendar holds the current moment; clearing it keeps the present seconds and
    // milliseconds out of the result.
    calendar->clear();
    calendar->set(UCAL_EXTENDED_YEAR, picked.year);
    calendar->set(UCAL_MONTH, picked.month - 1);
    calendar->set(UCAL_DATE, picked.day);
    calendar->set(UCAL_HOUR_OF_DAY, picked.hour);
    calendar->set(UCAL_MINUTE, picked.minute);
    UDate milliseconds = calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    // The picked local time is written in UTC, which can change the day: 00:30 on 1 July two hours
    // east of UTC becomes 22:30 on 30 June.
    auto utc = floor<seconds>(timePoint(milliseconds));
    // Flooring also holds before 1970: one second before the epoch falls on the previous day at
    // 23:59:59, where truncation would give a negative time of day.
    auto days = floor<std::chrono::days>(utc);
    year_month_day utcDay { days };
    hh_mm_ss<seconds> time { utc - days };
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(utcDay.year()),
        static_cast<unsigned>(utcDay.month()), static_cast<unsigned>(utcDay.day()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<int>(time.seconds().count()));
    return JSONValue(std::string(text));
}

// Unlike text(), keeps an empty string apart from a value that is no string. optionalTextValue()
// is the way back, with null for nothing.
std::optional<std::string> optionalText(const JSONValue& value)
{
    const std::string* string = value.string();
    if (!string)
        return std::nullopt;
    return *string;
}

JSONValue optionalTextValue(const std::optional<std::string>& text)
{
    if (!text)
        return JSONValue();
    return JSONValue(*text);
}

PathKind pathKind(const SettingField& field)
{
    return field.kind == SettingField::Kind::Folder ? PathKind::Folders : PathKind::Files;
}

PathFilter pathFilter(const SettingField& field)
{
    return field.accepts && *field.accepts == "image" ? PathFilter::Images : PathFilter::Any;
}

std::string abbreviatingTilde(const std::filesystem::path& path, const std::filesystem::path& home)
{
    std::string text = path.lexically_normal().string();
    std::string homeText = home.lexically_normal().string();
    // Trailing slashes survive normalisation, so both sides lose them before comparison; a lone
    // "/" stays.
    while (homeText.size() > 1 && homeText.back() == '/')
        homeText.pop_back();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    // With an empty, root or relative home no prefix is meaningful, so the path is returned as
    // given, not normalised.
    if (homeText.empty() || homeText == "/" || !home.is_absolute())
        return path.string();
    if (text == homeText)
        return "~";
    // The slash after the prefix is required: with home /home/ann, /home/ann/docs becomes ~/docs
    // but /home/anna stays whole.
    if (text.size() > homeText.size() && text.compare(0, homeText.size(), homeText) == 0
        && text[homeText.size()] == '/')
        return "~" + text.substr(homeText.size());
    return path.string();
}

std::filesystem::path expandingTilde(std::string_view text, const std::filesystem::path& home)
{
    if (text == "~")
        return home;
    // Only "~" alone or before a slash is expanded; a form like "~name/docs" is kept literally.
    if (text.starts_with("~/"))
        return home / std::filesystem::path(text.substr(2));
    return std::filesystem::path(text);
}

bool secretSaved(const JSONValue& value)
{
    const std::string* string = value.string();
    // Tells only whether the marker is stored; any other string counts as not saved.
    return string && *string == keyringMarker;
}

std::optional<JSONValue> savedSecret(std::string_view draft)
{
    std::string_view trimmed = trimWhitespace(draft);
    // A blank draft gives nothing, so it yields no value to store.
    if (trimmed.empty())
        return std::nullopt;
    return JSONValue(std::string(trimmed));
}

std::string shortcutFallback(const SettingField& field)
{
    return text(field.defaultValue);
}

} // namespace zembrio::SettingValues
