// The setting controls' value rules: one table over the fourteen kinds, then the number, date and path
// forms that need more than a row.
#include "Widgets/SettingValues.h"

#include "Widgets/TimeZoneNames.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <set>
#include <unicode/locid.h>
#include <unicode/timezone.h>

using namespace zembrio;
using Kind = SettingField::Kind;
namespace values = zembrio::SettingValues;

namespace {

// The adjust function runs on the finished field, after the constructor. An empty one is skipped
// because calling an empty std::function throws.
SettingField fieldOf(Kind kind, const std::function<void(SettingField&)>& adjust = {})
{
    SettingField field("k", kind, "Label", JSONValue());
    if (adjust)
        adjust(field);
    return field;
}

// The quotes keep an empty text, shown as a pair of quotes, apart from no text at all, shown as
// none.
std::string shown(const std::optional<std::string>& text)
{
    return text ? "\"" + *text + "\"" : "none";
}

// ICU's default time zone and locale for one test, put back afterwards.
class LocalSettings : public testing::Test {
protected:
    // Only the locale gets a fixed start here. A test whose result depends on the time zone has to
    // call useZone itself.
    void SetUp() override { useLocale("en_US"); }
    void TearDown() override
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(m_locale, status);
        // ICU takes ownership of the zone it is given, so the pointer is released; otherwise both
        // ICU and the unique_ptr would delete it.
        icu::TimeZone::adoptDefault(m_zone.release());
    }
    // ICU's default locale belongs to the whole process, so a change made here would reach later
    // tests if TearDown did not undo it.
    static void useLocale(const char* name)
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    static void useZone(const char* id)
    {
        // createTimeZone returns a new object that adoptDefault then owns. An unknown id gives a
        // GMT zone instead of an error, so a misspelt name would show up only as wrong hours.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
    }

private:
    // Both members are initialised when the fixture is constructed, before SetUp runs, so they
    // hold the defaults from before the test changed anything.
    icu::Locale m_locale { icu::Locale::getDefault() };
    std::unique_ptr<icu::TimeZone> m_zone { icu::TimeZone::createDefault() };
};

class SettingValuesTest : public LocalSettings { };

// What a control of the field shows for a stored value, in words, and what one edit of the user writes.
struct KindCase {
    const char* what;
    SettingField field;
    JSONValue stored;
    std::function<std::string(const SettingField&, const JSONValue&)> reads;
    std::string expectedReading;
    // No value means the edit writes nothing. A present JSONValue() is different: it writes null.
    // The expected write below keeps the same distinction.
    std::function<std::optional<JSONValue>(const SettingField&)> edit;
    std::optional<JSONValue> expectedWrite;
};

// The quotes make an empty reading visible in a failure message.
std::string readText(const SettingField&, const JSONValue& value)
{
    return "\"" + values::text(value) + "\"";
}

std::string readOptional(const SettingField&, const JSONValue& value)
{
    return shown(values::optionalText(value));
}

} // namespace

TEST_F(SettingValuesTest, EachKindReadsItsValueAndWritesItsOwnCase)
{
    // Paris is two hours ahead of UTC in May, so the stored 08:30Z reads as 10:30 and the edited
    // 11:45 is written as 09:45Z.
    useZone("Europe/Paris");
    auto choices = fieldOf(Kind::Choice, [](auto& f) {
        // The third option has a number as its value, so the stored 3 must be found at index 2. A
        // result of 3 would mean the value was mistaken for the index.
        f.options = { { "s", "Small" }, { "m", "Medium" }, { 3, "Large" } };
    });
    auto choiceIndex = [](const SettingField& field, const JSONValue& value) {
        return std::to_string(values::choiceIndex(field, value));
    };
    // The word accent stands for no readable colour. The second half tells whether Use Theme is
    // offered, which depends on something being stored and not on its being readable: "tomato"
    // still offers it, null does not.
    auto colorReads = [](const SettingField&, const JSONValue& value) {
        auto reading = values::color(value);
        std::string well = reading.color ? hexString(*reading.color) : "accent";
        return well + (reading.offersUseTheme ? " with Use Theme" : " with Theme");
    };
    auto numberReads = [](const SettingField&, const JSONValue& value) {
        return values::numberText(values::number(value), "en_US");
    };
    // A value that is no date gives nothing, shown here as now. Only the minutes are padded, hence
    // 2025-5-10 10:30.
    auto dateReads = [](const SettingField&, const JSONValue& value) {
        auto date = values::date(value);
        if (!date)
            return std::string("now");
        char text[40];
        std::snprintf(text, sizeof text, "%d-%d-%d %d:%02d", date->year, date->month, date->day, date->hour,
            date->minute);
        return std::string(text);
    };
    // The whole value is encoded to show that even an array, which is no location, passes through
    // unchanged. Numbers are encoded with a decimal, so 1 becomes 1.0.
    auto locationReads = [](const SettingField&, const JSONValue& value) { return value.encoded(); };
    auto listReads = [](const SettingField&, const JSONValue& value) {
        return std::to_string(value.array() ? value.array()->size() : 0) + " items";
    };
    auto secretReads = [](const SettingField&, const JSONValue& value) {
        return std::string(values::secretSaved(value) ? "saved" : "entry");
    };
    // Makes an edit that writes the given value without going through any function of
    // SettingValues. Wrapping it in an optional keeps a null value a write of null, not a missing
    // write.
    auto fixed
        = [](JSONValue value) { return [value](const SettingField&) { return std::optional(value); }; };
    auto timezone = fieldOf(Kind::Timezone);
    auto shortcut = fieldOf(Kind::Shortcut, [](auto& f) { f.defaultValue = "cmd+k"; });

    // Each row holds the stored value with its expected reading, then an edit with its expected
    // write. The edit receives only the field, so it does not start from the stored value; rows
    // that need an earlier text pass it themselves.
    const KindCase cases[] = {
        { "text from a number", fieldOf(Kind::Text), 42, readText, "\"\"",
            [](const SettingField&) { return values::committedText("typed", ""); }, JSONValue("typed") },
        { "text cleared", fieldOf(Kind::Text), "was", readText, "\"was\"",
            [](const SettingField&) { return values::committedText("", "was"); }, JSONValue("") },
        { "text unchanged", fieldOf(Kind::Text), "same", readText, "\"same\"",
            [](const SettingField&) { return values::committedText("same", "same"); }, std::nullopt },
        { "number from text", fieldOf(Kind::Number), "12", numberReads, "0",
            [](const SettingField&) {
                // In en_US the comma groups thousands, so the text parses to 1234.5. The stored
                // "12" is text and reads as 0, since only typed text is parsed.
                return values::numberValue(*values::parsedNumber("1,234.5", "en_US"));
            },
            JSONValue(1234.5) },
        { "number infinite", fieldOf(Kind::Number), 7, numberReads, "7",
            [](const SettingField&) { return values::numberValue(std::numeric_limits<double>::infinity()); },
            std::nullopt },
        { "toggle from the text true", fieldOf(Kind::Toggle), "true",
            [](const SettingField&, const JSONValue& v) {
                return std::string(values::toggle(v) ? "on" : "off");
            },
            "off", fixed(true), JSONValue(true) },
        { "choice matching", choices, 3, choiceIndex, "2",
            [](const SettingField& f) { return values::choiceValue(f, 1); }, JSONValue("m") },
        { "choice matching nothing", choices, "x", choiceIndex, "0",
            [](const SettingField& f) { return values::choiceValue(f, 7); }, std::nullopt },
        { "colour saved", fieldOf(Kind::Color), "#FF0000", colorReads, "#ff0000 with Use Theme",
            [](const SettingField&) {
                // Half of 255 is 127.5, which rounds to 128, or 80 in hexadecimal. Full opacity
                // adds no fourth pair of digits.
                return std::optional(values::colorValue({ 0, 0.5, 1, 1 }));
            },
            JSONValue("#0080ff") },
        { "colour unreadable", fieldOf(Kind::Color), "tomato", colorReads, "accent with Use Theme",
            fixed(JSONValue()), JSONValue() },
        { "colour of the theme", fieldOf(Kind::Color), nullptr, colorReads, "accent with Theme",
            [](const SettingField&) {
                // An alpha below 1 is written as a fourth pair: 0.5 becomes 80 after the ff0000 of
                // the colour.
                return std::optional(values::colorValue({ 1, 0, 0, 0.5 }));
            },
            JSONValue("#ff000080") },
        { "list of another case", fieldOf(Kind::List), "a,b", listReads, "0 items",
            fixed(JSONValue::Array { "" }), JSONValue(JSONValue::Array { "" }) },
        { "date with time", fieldOf(Kind::Date, [](auto& f) { f.includesTime = true; }),
            "2025-05-10T08:30:00Z", dateReads, "2025-5-10 10:30",
            [](const SettingField&) {
                return values::dateValue({ 2025, 5, 10, 11, 45 }, values::IncludesTime::Yes);
            },
            JSONValue("2025-05-10T09:45:00Z") },
        { "date not a date", fieldOf(Kind::Date), "soon", dateReads, "now",
            [](const SettingField&) {
                // 2025 is not a leap year, so 29 February is refused and does not roll over to 1
                // March.
                return values::dateValue({ 2025, 2, 29 }, values::IncludesTime::No);
            },
            std::nullopt },
        { "location kept as it is", fieldOf(Kind::Location), JSONValue::Array { 1 }, locationReads, "[1.0]",
            fixed(JSONValue()), JSONValue() },
        { "folder from a number", fieldOf(Kind::Folder), 5, readOptional, "none",
            [](const SettingField&) { return std::optional(values::optionalTextValue("~/Pictures")); },
            JSONValue("~/Pictures") },
        { "file", fieldOf(Kind::File), "/tmp/a.png", readOptional, "\"/tmp/a.png\"",
            [](const SettingField&) { return std::optional(values::optionalTextValue(std::nullopt)); },
            JSONValue() },
        { "app", fieldOf(Kind::App), "org.gnome.Calculator.desktop", readOptional,
            "\"org.gnome.Calculator.desktop\"",
            [](const SettingField&) {
                return std::optional(values::optionalTextValue("firefox-esr.desktop"));
            },
            JSONValue("firefox-esr.desktop") },
        { "timezone of another case", timezone, false, readOptional, "none",
            [](const SettingField&) { return std::optional(values::optionalTextValue("Asia/Tokyo")); },
            JSONValue("Asia/Tokyo") },
        { "shortcut", shortcut, 3, readText, "\"\"",
            [](const SettingField& f) { return std::optional(JSONValue(values::shortcutFallback(f))); },
            JSONValue("cmd+k") },
        { "secret saved", fieldOf(Kind::Secret), "@keychain", secretReads, "saved", fixed(""),
            JSONValue("") },
        { "secret pasted", fieldOf(Kind::Secret), "plain", secretReads, "entry",
            [](const SettingField&) { return values::savedSecret("  sk-123\n"); }, JSONValue("sk-123") },
        { "secret of spaces", fieldOf(Kind::Secret), nullptr, secretReads, "entry",
            [](const SettingField&) { return values::savedSecret(" \t\n "); }, std::nullopt },
    };
    // A set, because several rows may share a kind and must count once.
    std::set<Kind> covered;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        covered.insert(test.field.kind);
        EXPECT_EQ(test.reads(test.field, test.stored), test.expectedReading);
        EXPECT_EQ(test.edit(test.field), test.expectedWrite);
    }
    // A kind added to allKinds without a row in the table fails here.
    EXPECT_EQ(covered.size(), SettingField::allKinds.size());
}

TEST_F(SettingValuesTest, AChoiceIsSegmentedForFewShortLabels)
{
    // Each label also serves as its option's value. Capturing labels by reference is fine because
    // fieldOf calls the function before it returns.
    auto labelled = [](std::vector<std::string> labels) {
        return fieldOf(Kind::Choice, [&](auto& f) {
            for (auto& label : labels)
                f.options.push_back({ JSONValue(label), label });
        });
    };
    using Style = values::ChoiceStyle;
    // The lengths add up to 5 + 6 + 5 = 16 here and to 5 + 6 + 11 = 22 in the next check, which is
    // too long for segments.
    EXPECT_EQ(values::choiceStyle(labelled({ "Small", "Medium", "Large" })), Style::Segmented);
    EXPECT_EQ(values::choiceStyle(labelled({ "Small", "Medium", "Extra large" })), Style::Menu);
    // Four options make a menu even though their labels total only four characters.
    EXPECT_EQ(values::choiceStyle(labelled({ "a", "b", "c", "d" })), Style::Menu);
    // Totals of 18 and 19 characters sit on the two sides of the limit.
    EXPECT_EQ(values::choiceStyle(labelled({ "123456", "123456", "123456" })), Style::Segmented);
    EXPECT_EQ(values::choiceStyle(labelled({ "123456", "123456", "1234567" })), Style::Menu);
    // User-perceived characters: a flag is one, not eight bytes.
    EXPECT_EQ(
        values::choiceStyle(labelled({ "\U0001F1EB\U0001F1F7 French", "1234567", "12" })), Style::Segmented);
    // A choice without options counts as few and short.
    EXPECT_EQ(values::choiceStyle(labelled({})), Style::Segmented);
}

TEST_F(SettingValuesTest, ASliderNeedsTwoOrderedBoundsAndAPositiveFiniteStep)
{
    auto ranged = [](std::optional<double> min, std::optional<double> max, std::optional<double> step = {}) {
        return fieldOf(Kind::Number, [&](auto& f) {
            f.min = min;
            f.max = max;
            f.step = step;
        });
    };
    // Comparisons with NaN are false, so a check for a step of 0 or less would miss it. Infinity
    // passes as positive and needs a finiteness check of its own.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Without a usable step the width of the range decides: 0 to 20 gets 0.1, while -10 to 15 is
    // 25 wide and gets 1 although its upper bound is lower. A zero, negative or non-finite step
    // falls back the same way, but unusable bounds leave no slider at all.
    struct {
        SettingField field;
        std::optional<double> step; // nothing: a text field
    } cases[] = {
        { ranged(0, 100), 1 },
        { ranged(0, 20), 0.1 },
        { ranged(-10, 15), 1 },
        { ranged(0, 100, 5), 5 },
        { ranged(0, 100, 0), 1 },
        { ranged(0, 10, -2), 0.1 },
        { ranged(0, 10, nan), 0.1 },
        { ranged(0, 100, infinity), 1 },
        { ranged(5, 5), std::nullopt },
        { ranged(9, 1), std::nullopt },
        { ranged(0, std::nullopt), std::nullopt },
        { ranged(std::nullopt, 4), std::nullopt },
        { ranged(0, infinity), std::nullopt },
    };
    for (const auto& test : cases) {
        auto range = values::slider(test.field);
        // In this trace -1 stands for a missing bound or step; it plays no part in the checks.
        SCOPED_TRACE(testing::Message() << test.field.min.value_or(-1) << "..." << test.field.max.value_or(-1)
                                        << " step " << test.field.step.value_or(-1));
        // A mismatch ends the test here, so the comparison below never reads a step that is not
        // there.
        ASSERT_EQ(range.has_value(), test.step.has_value());
        if (range) {
            EXPECT_DOUBLE_EQ(range->step, *test.step);
        }
    }
}

TEST_F(SettingValuesTest, SnappingCountsStepsFromZeroHalvesAwayAndNeverWritesANonFiniteNumber)
{
    // Halves go away from zero on both sides: 2.5 becomes 3 and -2.5 becomes -3. Rounding halves
    // to even would give 2 and -2.
    EXPECT_EQ(values::snapped(2.5, 1), 3);
    EXPECT_EQ(values::snapped(-2.5, 1), -3);
    EXPECT_EQ(values::snapped(0.5, 1), 1);
    EXPECT_EQ(values::snapped(1.4, 1), 1);
    // 1.26 / 0.1 is about 12.6 steps, rounded to 13 and multiplied back to about 1.3. Since 0.1
    // has no exact binary form, the result is compared with a tolerance.
    EXPECT_NEAR(*values::snapped(1.26, 0.1), 1.3, 1e-12);
    // 7 / 5 is 1.4 steps, which rounds to one step of 5.
    EXPECT_EQ(values::snapped(7, 5), 5);
    // The number of steps overflows to infinity although both arguments are finite, so nothing is
    // written.
    EXPECT_EQ(values::snapped(1e308, 1e-308), std::nullopt);
    EXPECT_EQ(values::snapped(4, 0), std::nullopt);
    EXPECT_EQ(values::snapped(4, -1), std::nullopt);
    EXPECT_EQ(values::numberValue(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
}

TEST_F(SettingValuesTest, NumbersAreShownAndReadInTheLocale)
{
    // Labels keep at most two decimals, and a whole number shows none.
    EXPECT_EQ(values::sliderLabel(1.257, std::nullopt, "en_US"), "1.26");
    EXPECT_EQ(values::sliderLabel(2.0, std::nullopt, "en_US"), "2");
    EXPECT_EQ(values::sliderLabel(3, "px", "en_US"), "3 px");
    // The double nearest to 1.255 lies slightly below it, so rounding its exact binary value would
    // give 1.25. The label has to follow the decimal form.
    EXPECT_EQ(values::sliderLabel(1.255, std::nullopt, "en_US"), "1.26");
    EXPECT_EQ(values::sliderLabel(1.5, "%", "de_DE"), "1,5 %");
    EXPECT_EQ(values::numberText(1234.5, "de_DE"), "1.234,5");
    // The surrounding spaces are ignored, and in German the dot groups thousands while the comma
    // marks decimals.
    EXPECT_EQ(values::parsedNumber(" 1.234,5 ", "de_DE"), 1234.5);
    EXPECT_EQ(values::parsedNumber("-3", "en_US"), -3);
    // Text is read whole or not at all: the leading 12 is not taken on its own.
    EXPECT_EQ(values::parsedNumber("12abc", "en_US"), std::nullopt);
    EXPECT_EQ(values::parsedNumber("", "en_US"), std::nullopt);
    // The user's own locale is ICU's default.
    useLocale("fr_FR");
    // No locale is passed, so the decimal comma can only come from the default set just above.
    EXPECT_EQ(values::sliderLabel(0.25, std::nullopt), "0,25");
}

TEST_F(SettingValuesTest, ADayWithoutTimeIsTheSameDayInEveryTimeZone)
{
    // The zones run from 14 hours ahead of UTC to 11 behind. Reading the day as midnight UTC would
    // show 9 May in Los Angeles, and writing local midnight through UTC would give 10 May instead
    // of 11 in Kiritimati.
    for (const char* zone :
        { "Pacific/Kiritimati", "Europe/London", "America/Los_Angeles", "Pacific/Pago_Pago" }) {
        SCOPED_TRACE(zone);
        useZone(zone);
        auto shown = values::date("2025-05-10");
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->year, 2025);
        EXPECT_EQ(shown->month, 5);
        EXPECT_EQ(shown->day, 10);
        EXPECT_EQ(
            values::dateValue({ 2025, 5, 11, 0, 0 }, values::IncludesTime::No), JSONValue("2025-05-11"));
    }
}

TEST_F(SettingValuesTest, AMomentIsWrittenInUTCWithoutFraction)
{
    // New York is five hours behind UTC in January, so 22:05 on the 31st becomes 03:05 on 1
    // February, carrying both day and month.
    useZone("America/New_York");
    EXPECT_EQ(values::dateValue({ 2025, 1, 31, 22, 5 }, values::IncludesTime::Yes),
        JSONValue("2025-02-01T03:05:00Z"));
    auto shown = values::date("2025-05-10T08:30:00.75Z");
    ASSERT_TRUE(shown);
    // Daylight saving time makes the offset four hours in May: 08:30 becomes 04:30, and the
    // fraction of a second is dropped.
    EXPECT_EQ(*shown, (values::LocalDate { 2025, 5, 10, 4, 30 }));
    // Out-of-range parts are refused, not carried over: month 13 does not become January, and hour
    // 24 does not become the next midnight. The year 12025 is refused too, as it does not fit the
    // four digits of the written form.
    EXPECT_EQ(values::dateValue({ 2025, 13, 1 }, values::IncludesTime::No), std::nullopt);
    EXPECT_EQ(values::dateValue({ 2025, 1, 1, 24, 0 }, values::IncludesTime::Yes), std::nullopt);
    EXPECT_EQ(values::dateValue({ 12025, 1, 1 }, values::IncludesTime::No), std::nullopt);
}

TEST_F(SettingValuesTest, PathsUnderTheHomeFolderAreWrittenWithATilde)
{
    const std::filesystem::path home = "/home/ada";
    EXPECT_EQ(values::abbreviatingTilde("/home/ada/Pictures/Walls", home), "~/Pictures/Walls");
    EXPECT_EQ(values::abbreviatingTilde("/home/ada", home), "~");
    // A trailing slash on the path or on the home folder makes no difference.
    EXPECT_EQ(values::abbreviatingTilde("/home/ada/", "/home/ada/"), "~");
    // This path starts with the same characters as the home folder but names another folder, so
    // comparing plain text prefixes would wrongly shorten it.
    EXPECT_EQ(values::abbreviatingTilde("/home/adam/notes", home), "/home/adam/notes");
    EXPECT_EQ(values::abbreviatingTilde("/srv/shared", home), "/srv/shared");
    // Every absolute path lies under a home of /, yet none is shortened in that case.
    EXPECT_EQ(values::abbreviatingTilde("/etc", "/"), "/etc");
    EXPECT_EQ(values::expandingTilde("~/Pictures", home), "/home/ada/Pictures");
    EXPECT_EQ(values::expandingTilde("~", home), home);
    // Only a tilde alone or followed by a slash means the home folder; one followed by a name
    // stays as it is.
    EXPECT_EQ(values::expandingTilde("~bob/x", home), "~bob/x");
    EXPECT_EQ(values::expandingTilde("/srv", home), "/srv");
    EXPECT_EQ(values::pathKind(fieldOf(Kind::Folder)), values::PathKind::Folders);
    EXPECT_EQ(values::pathKind(fieldOf(Kind::File)), values::PathKind::Files);
    // The word in accepts must match exactly: "image" limits the choice to images, while "images"
    // below leaves it open to anything.
    EXPECT_EQ(values::pathFilter(fieldOf(Kind::Folder, [](auto& f) { f.accepts = "image"; })),
        values::PathFilter::Images);
    EXPECT_EQ(values::pathFilter(fieldOf(Kind::File, [](auto& f) { f.accepts = "images"; })),
        values::PathFilter::Any);
}
