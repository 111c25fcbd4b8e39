// The value rules of the setting controls, apart from the toolkit that draws them: how each kind of control
// reads a copy's stored JSON value, what it writes back, and the snapping, bounds, labels, parsing and
// formatting in between. Numbers and dates follow the user's locale and time zone as ICU reads them.
#pragma once

#include "UI/ColorHex.h"
#include "Widgets/JSONValue.h"
#include "Widgets/SettingField.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zembrio {

// What a control edits: the copy's value of its field (the field's default when the copy has none) and the
// way to store a new one. Every value handed to `write` is stored, JSON null included.
struct SettingBinding {
    std::function<JSONValue()> read;
    std::function<void(JSONValue)> write;
};

namespace SettingValues {

// text and shortcut: a string's text; any other value reads as the empty text.
std::string text(const JSONValue&);
// The value a text control commits: the draft as a JSON string, or nothing when it equals the bound text.
std::optional<JSONValue> committedText(std::string_view draft, std::string_view bound);

// toggle: on only for JSON true.
bool toggle(const JSONValue&);

// choice: the index of the first option whose value equals the stored one, else 0 (also without options).
std::size_t choiceIndex(const SettingField&, const JSONValue&);
// The value of option `index`, or nothing for an index past the options.
std::optional<JSONValue> choiceValue(const SettingField&, std::size_t index);
enum class ChoiceStyle { Segmented, Menu };
// Segmented for at most three options whose labels add up to at most 18 user-perceived characters.
ChoiceStyle choiceStyle(const SettingField&);

// color: the colour the well shows (nothing: the desktop's accent colour) and whether "Use Theme" is
// offered, which it is for every string, readable or not.
struct ColorReading {
    std::optional<RGBColor> color;
    bool offersUseTheme { false };
};
ColorReading color(const JSONValue&);
// A picked colour as its hex text.
JSONValue colorValue(const RGBColor&);

// number: a JSON number's value, else 0.
double number(const JSONValue&);
// A number to store, or nothing when it is not finite: no infinity or NaN is ever written.
std::optional<JSONValue> numberValue(double);
// The slider of a field with both bounds, the lower below the upper; nothing means a text field.
struct SliderRange {
    double min { 0 };
    double max { 0 };
    // The field's step when it is a positive finite number (any other counts as none); else 1 for a range
    // wider than 20 and 0.1 otherwise.
    double step { 1 };
};
std::optional<SliderRange> slider(const SettingField&);
// The value on the nearest multiple of the step counted from 0 (halves away from zero), not clamped to the
// range; nothing when the result is not finite.
std::optional<double> snapped(double value, double step);
// The slider's value label: 0 to 2 fraction digits in the locale, then " " and the unit when there is one.
std::string sliderLabel(double value, const std::optional<std::string>& unit, const std::string& locale = {});
// The number field's text in the locale's decimal format, and the number a committed text spells.
std::string numberText(double value, const std::string& locale = {});
std::optional<double> parsedNumber(std::string_view text, const std::string& locale = {});

// date: a picked day, and its time of day in hours and minutes, in the user's current time zone.
struct LocalDate {
    int year { 1970 };
    int month { 1 }; // 1 to 12
    int day { 1 };
    int hour { 0 };
    int minute { 0 };
    bool operator==(const LocalDate&) const = default;
};
// The stored moment (SettingField::parseDate) as the picker shows it, or nothing for a value that is not a
// date text: the picker then shows the current moment and stores nothing until the user picks.
std::optional<LocalDate> date(const JSONValue&);
// A moment in the current time zone.
LocalDate localDate(std::chrono::system_clock::time_point);
// What a pick stores: with the time, the moment in UTC as 2025-05-10T08:30:00Z (no fraction of a second);
// without, the calendar day as 2025-05-10 (the day the picker shows, ASCII digits). Nothing for a day the
// calendar does not have.
enum class IncludesTime { No, Yes };
IncludesTime includesTime(const SettingField&);
std::optional<JSONValue> dateValue(const LocalDate&, IncludesTime);

// folder, file, app, timezone: a string as the path or identifier; any other value reads as none.
std::optional<std::string> optionalText(const JSONValue&);
// A text as a JSON string; none as JSON null.
JSONValue optionalTextValue(const std::optional<std::string>&);
// What a path chooser offers: folders for a folder setting, files for a file setting; images only when
// `accepts` is exactly "image".
enum class PathKind { Folders, Files };
enum class PathFilter { Any, Images };
PathKind pathKind(const SettingField&);
PathFilter pathFilter(const SettingField&);
// A path with the home folder (when it is one) written as "~": "~" itself, or "~/" and the rest.
std::string abbreviatingTilde(const std::filesystem::path&, const std::filesystem::path& home);
// A stored path with a leading "~" or "~/" read as the home folder; every other text unchanged.
std::filesystem::path expandingTilde(std::string_view, const std::filesystem::path& home);

// secret: saved when the value is exactly the marker "@keychain" (the text itself stays in the keyring).
bool secretSaved(const JSONValue&);
// The value a draft saves: the trimmed text as a JSON string; nothing when only white space is left.
std::optional<JSONValue> savedSecret(std::string_view draft);

// shortcut: the recorder's fallback is the field's default when that is a string, else the empty text.
std::string shortcutFallback(const SettingField&);

} // namespace SettingValues

} // namespace zembrio
