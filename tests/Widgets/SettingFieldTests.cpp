// SettingField: reading schemas, validating and normalising values, dates and type descriptions.
#include "Widgets/SettingField.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <unicode/locid.h>
#include <unicode/timezone.h>

using namespace zembrio;
using Kind = SettingField::Kind;

namespace {

// Messages in these tests are English; each test sets the locale it means.
class SettingFieldTest : public testing::Test {
protected:
    // Error messages format their limits by the default locale, 1,234.5 here and 1.234,5 in
    // German, so the expected texts depend on this.
    void SetUp() override { useLocale("en_US"); }
    void TearDown() override
    {
        // ICU functions return at once if the code passed in already holds an error, so it has to
        // start at zero. The default locale belongs to the whole process, and leaving it changed
        // would affect the tests that follow.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(m_saved, status);
    }
    static void useLocale(const char* name)
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }

private:
    // Copied while the fixture is constructed, before SetUp() changes the default; taken any later
    // it would save en_US.
    icu::Locale m_saved { icu::Locale::getDefault() };
};

// Without an adjust function the parameter is an empty std::function, which throws when called,
// hence the test before the call. The fixed key "k" is the one expected in validation errors.
SettingField fieldOf(Kind kind, const std::function<void(SettingField&)>& adjust = {})
{
    SettingField field("k", kind, "Label", JSONValue());
    if (adjust)
        adjust(field);
    return field;
}

// Order and repeated keys are kept, so a test can tell whether the schema reordered or merged
// entries.
std::vector<std::string> keysOf(const std::vector<SettingField>& fields)
{
    std::vector<std::string> keys;
    for (const auto& field : fields)
        keys.push_back(field.key);
    return keys;
}

Json entry(const char* type, Json more = Json::object())
{
    // Set after the extra keys were passed in, so these two win over a key or type already in
    // them.
    more["key"] = "k";
    more["type"] = type;
    return more;
}

} // namespace

TEST_F(SettingFieldTest, SchemaKeepsReadableEntriesInOrder)
{
    struct Case {
        Json settings;
        std::vector<std::string> keys;
    };
    // An object without a text key or a known type is skipped and its neighbours stay. An element
    // that is no object, such as "plain", discards the whole list, even the readable entry before
    // it. Type names must match exactly, so "Number" and " number" are refused, while an empty key
    // is accepted. A repeated key is kept twice.
    const Case cases[] = {
        { Json::array({ { { "key", "a" }, { "type", "text" } }, { { "key", "b" }, { "type", "number" } },
              { { "key", "a" }, { "type", "toggle" } } }),
            { "a", "b", "a" } },
        { Json::array({ { { "key", "a" }, { "type", "text" } }, { { "type", "text" } },
              { { "key", 5 }, { "type", "text" } } }),
            { "a" } },
        { Json::array({ { { "key", "a" }, { "type", "text" } }, "plain" }), {} },
        { Json::array({ { { "key", "a" }, { "type", "Number" } }, { { "key", "b" }, { "type", " number" } },
              { { "key", "c" } }, { { "key", "d" }, { "type", 1 } }, { { "key", "" }, { "type", "date" } } }),
            { "" } },
        { Json { { "key", "a" }, { "type", "text" } }, {} },
        { nullptr, {} },
        { Json::array(), {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(keysOf(SettingField::schema(c.settings)), c.keys) << c.settings.dump();
}

TEST_F(SettingFieldTest, EntryReadsEveryKeyAndTreatsWrongTypesAsAbsent)
{
    auto full = SettingField::read(Json { { "key", "refresh" }, { "type", "list" }, { "label", "Refresh" },
        { "default", Json::array({ 1, 2 }) }, { "help", "How often" }, { "placeholder", "5" }, { "min", 1 },
        { "max", 60.5 }, { "step", 0.5 }, { "unit", "seconds" }, { "of", "number" },
        { "options", Json::array({ { { "value", 1 }, { "label", "One" } } }) }, { "maxItems", 2.7 },
        { "time", true }, { "accepts", "image" }, { "optional", 1 }, { "extra", "ignored" } });
    ASSERT_TRUE(full);
    SettingField expected("refresh", Kind::List, "Refresh", JSONValue(JSONValue::Array { 1, 2 }));
    expected.help = "How often";
    expected.placeholder = "5";
    expected.min = 1;
    expected.max = 60.5;
    expected.step = 0.5;
    expected.unit = "seconds";
    expected.itemKind = Kind::Number;
    expected.options = { { JSONValue(1), "One" } };
    // A fractional limit is cut, not rounded: 2.7 becomes 2.
    expected.maxItems = 2;
    expected.includesTime = true;
    expected.accepts = "image";
    // The number 1 counts as true here, while the optional 2 in the next entry does not.
    expected.isOptional = true;
    EXPECT_EQ(*full, expected);
    // Equal fields must have equal hashes, or a field could not be found again in an unordered
    // container.
    EXPECT_EQ(std::hash<SettingField>()(*full), std::hash<SettingField>()(expected));

    // Each of these keys has a type or value that can't be used, and the entry must still be read
    // with defaults. The label falls back to the key "k", maxItems ignores 1e20 as too large, and
    // "Number" is no kind because of its capital. Plain strings are not accepted as options.
    auto loose = SettingField::read(entry("choice",
        { { "label", 3 }, { "help", false }, { "min", "1" }, { "max", true }, { "unit", nullptr },
            { "of", "Number" }, { "options", Json::array({ "a", "b" }) }, { "maxItems", 1e20 },
            { "time", "true" }, { "optional", 2 } }));
    ASSERT_TRUE(loose);
    EXPECT_EQ(*loose, SettingField("k", Kind::Choice, "k", JSONValue()));

    struct OptionCase {
        Json options;
        std::vector<SettingField::Option> expected;
    };
    // A missing value reads as null, and a missing or non-text label as an empty string. As in a
    // schema, one element that is no object discards the whole list, and an object in place of the
    // list gives no options.
    const OptionCase optionCases[] = {
        { Json::array(
              { { { "label", "No value" } }, { { "value", "v" } }, { { "value", true }, { "label", 5 } } }),
            { { JSONValue(), "No value" }, { JSONValue("v"), "" }, { JSONValue(true), "" } } },
        { Json::array({ { { "value", 1 } }, "two" }), {} },
        { Json { { "value", 1 } }, {} },
    };
    for (const auto& c : optionCases)
        EXPECT_EQ(SettingField::read(entry("choice", { { "options", c.options } }))->options, c.expected)
            << c.options.dump();

    EXPECT_EQ(SettingField::read(entry("list", { { "of", "weird" } }))->itemKind, Kind::Text);
    // A negative limit is kept as read, not clamped to 0 or dropped.
    EXPECT_EQ(SettingField::read(entry("list", { { "maxItems", -1 } }))->maxItems, -1);
    EXPECT_FALSE(SettingField::read(entry("date", { { "time", 0 } }))->includesTime);
}

TEST_F(SettingFieldTest, KindsHaveTheirNames)
{
    // Turning each kind into its name and back catches a kind whose name is missing or shared with
    // another.
    for (auto kind : SettingField::allKinds)
        EXPECT_EQ(SettingField::kindNamed(SettingField::rawValue(kind)), kind);
    EXPECT_EQ(SettingField::rawValue(SettingField::allKinds.front()), "text");
    EXPECT_EQ(SettingField::rawValue(SettingField::allKinds.back()), "secret");
    EXPECT_EQ(SettingField::rawValue(Kind::Timezone), "timezone");
    EXPECT_FALSE(SettingField::kindNamed("Text"));
}

TEST_F(SettingFieldTest, ValidateAcceptsNormalisesAndRefuses)
{
    const double infinity = std::numeric_limits<double>::infinity();
    // Items are converted by the item kind, so { "1", 2 } is stored as { 1, 2 }. The item check
    // comes before the length check: { 1, "x", 3 } is too long as well but reports "expected a
    // number", while { 1, 2, 3 } reports the limit of 2.
    auto numberList = fieldOf(Kind::List, [](auto& f) {
        f.itemKind = Kind::Number;
        f.maxItems = 2;
    });
    // A choice accepts an option's value or its label and stores the value: "One" gives 1 and
    // "Two" gives "two". The text "1" matches neither the number 1 nor a label, so it is refused.
    auto choice = fieldOf(Kind::Choice, [](auto& f) {
        f.options = { { JSONValue(1), "One" }, { JSONValue("two"), "Two" } };
    });
    // Being optional lets null through and adds the hint about the theme to the message; an empty
    // string is still refused.
    auto optionalColor = fieldOf(Kind::Color, [](auto& f) { f.isOptional = true; });
    // The limits are inclusive, so 1 passes, and text is converted before it is compared, so
    // "2000" exceeds the maximum. The step does not restrict values: 3 passes with a step of 5.
    auto bounded = fieldOf(Kind::Number, [](auto& f) {
        f.min = 1;
        f.max = 1234.5;
        f.step = 5;
    });
    using Object = JSONValue::Object;
    using Array = JSONValue::Array;

    struct Case {
        SettingField field;
        JSONValue input;
        JSONValue stored; // when message is empty
        std::string message;
    };
    // Text and secret fields turn a finite number into text without a needless fraction, 8080 and
    // not 8080.0. A number field reads text with a point as decimal sign, but no spaces, no "nan"
    // or "inf", and nothing that overflows like 1e999. For a location "auto" is stored as null; an
    // object loses unknown keys such as zoom and gains null for a missing city or timeZone, while
    // a timeZone of 5 passes unchanged. A shortcut gets its modifiers in a fixed order, so
    // cmd+shift+2 becomes shift+cmd+2, and shift alone is not enough.
    const Case cases[] = {
        { fieldOf(Kind::Text), "hi", "hi" },
        { fieldOf(Kind::Text), 3, "3" },
        { fieldOf(Kind::Text), 8080, "8080" },
        { fieldOf(Kind::Text), 12.5, "12.5" },
        { fieldOf(Kind::Text), 1e21, "1e+21" },
        { fieldOf(Kind::Text), nullptr, {}, "expected text" },
        { fieldOf(Kind::Text), true, {}, "expected text" },
        { fieldOf(Kind::Text), infinity, {}, "expected text" },
        { fieldOf(Kind::Secret), 42, "42" },

        { fieldOf(Kind::Number), 5, 5 },
        { fieldOf(Kind::Number), "12.5", 12.5 },
        { fieldOf(Kind::Number), "1e3", 1000 },
        { fieldOf(Kind::Number), "-0.5", -0.5 },
        { fieldOf(Kind::Number), "+5", 5 },
        { fieldOf(Kind::Number), " 12", {}, "expected a number" },
        { fieldOf(Kind::Number), "12 ", {}, "expected a number" },
        { fieldOf(Kind::Number), "1,5", {}, "expected a number" },
        { fieldOf(Kind::Number), "", {}, "expected a number" },
        { fieldOf(Kind::Number), "nan", {}, "expected a number" },
        { fieldOf(Kind::Number), "inf", {}, "expected a number" },
        { fieldOf(Kind::Number), "-infinity", {}, "expected a number" },
        { fieldOf(Kind::Number), "1e999", {}, "expected a number" },
        { fieldOf(Kind::Number), infinity, {}, "expected a number" },
        { fieldOf(Kind::Number), std::nan(""), {}, "expected a number" },
        { fieldOf(Kind::Number), true, {}, "expected a number" },
        { fieldOf(Kind::Number), nullptr, {}, "expected a number" },
        { bounded, 0, {}, "must be at least 1" },
        { bounded, "2000", {}, "must be at most 1,234.5" },
        { bounded, 3, 3 },
        { bounded, 1, 1 },

        { fieldOf(Kind::Toggle), true, true },
        { fieldOf(Kind::Toggle), "TRUE", true },
        { fieldOf(Kind::Toggle), "False", false },
        { fieldOf(Kind::Toggle), 1, {}, "expected true or false" },
        { fieldOf(Kind::Toggle), "yes", {}, "expected true or false" },

        { choice, 1, 1 },
        { choice, "One", 1 },
        { choice, "Two", "two" },
        { choice, "two", "two" },
        { choice, "1", {}, "must be one of 1.0, two" },
        { choice, 3, {}, "must be one of 1.0, two" },
        { fieldOf(Kind::Choice), "x", {}, "must be one of " },
        { fieldOf(Kind::Choice,
              [](auto& f) {
                  // The message lists values in their JSON form, so a whole number shows as 1.0 in
                  // the cases above and -0.0 keeps its sign here. Null is refused because no
                  // option has it as its value.
                  f.options = { { 2.5, "" }, { true, "" }, { 1e21, "" }, { -0.0, "" } };
              }),
            nullptr, {}, "must be one of 2.5, true, 1e+21, -0.0" },

        { optionalColor, nullptr, nullptr },
        { optionalColor, "banana", "banana" },
        { optionalColor, "", {}, "expected a CSS color such as #0a84ff, or null to follow the theme" },
        { fieldOf(Kind::Color), "#0a84ff", "#0a84ff" },
        { fieldOf(Kind::Color), "", {}, "expected a CSS color such as #0a84ff" },
        { fieldOf(Kind::Color), nullptr, {}, "expected a CSS color such as #0a84ff" },

        { numberList, Array { "1", 2 }, Array { 1, 2 } },
        { numberList, Array {}, Array {} },
        { numberList, Array { 1, 2, 3 }, {}, "holds at most 2 items" },
        { numberList, Array { 1, "x", 3 }, {}, "expected a number" },
        { numberList, "1", {}, "expected a list" },
        { numberList, nullptr, {}, "expected a list" },
        { fieldOf(Kind::List), Array { 3, "a" }, Array { "3", "a" } },
        { fieldOf(Kind::List,
              [](auto& f) {
                  // The options set on the list do not reach the check of its items, so even "a"
                  // is refused and the message names no choices.
                  f.itemKind = Kind::Choice;
                  f.options = { { JSONValue("a"), "A" } };
              }),
            Array { "a" }, {}, "must be one of " },

        { fieldOf(Kind::Date), "2026-12-31", "2026-12-31" },
        { fieldOf(Kind::Date), "2026-12-31T09:30:00Z", "2026-12-31T09:30:00Z" },
        { fieldOf(Kind::Date), nullptr, nullptr },
        { fieldOf(Kind::Date), "31/12/2026", {}, "expected a date like 2026-12-31" },
        { fieldOf(Kind::Date), 20261231, {}, "expected a date like 2026-12-31" },

        { fieldOf(Kind::Location), "auto", nullptr },
        { fieldOf(Kind::Location), nullptr, nullptr },
        { fieldOf(Kind::Location), Object { { "lat", 1 }, { "lon", 2 }, { "zoom", 3 } },
            Object { { "lat", 1 }, { "lon", 2 }, { "city", nullptr }, { "timeZone", nullptr } } },
        { fieldOf(Kind::Location),
            Object { { "lat", 1 }, { "lon", 2 }, { "city", "Oslo" }, { "timeZone", 5 } },
            Object { { "lat", 1 }, { "lon", 2 }, { "city", "Oslo" }, { "timeZone", 5 } } },
        { fieldOf(Kind::Location), Object { { "lat", "1" }, { "lon", 2 } }, {},
            "expected { city, lat, lon } or \"auto\"" },
        { fieldOf(Kind::Location), "Auto", {}, "expected { city, lat, lon } or \"auto\"" },

        { fieldOf(Kind::Folder), "/tmp", "/tmp" },
        { fieldOf(Kind::File), nullptr, nullptr },
        { fieldOf(Kind::App), "org.gnome.Terminal", "org.gnome.Terminal" },
        { fieldOf(Kind::Folder), "", {}, "expected text" },
        { fieldOf(Kind::File), 5, {}, "expected text" },

        { fieldOf(Kind::Timezone), "Europe/London", "Europe/London" },
        { fieldOf(Kind::Timezone), "Asia/Tokyo", "Asia/Tokyo" },
        { fieldOf(Kind::Timezone), "Mars/Olympus", {}, "expected a time zone id such as Europe/London" },
        { fieldOf(Kind::Timezone), "", {}, "expected a time zone id such as Europe/London" },
        { fieldOf(Kind::Timezone), nullptr, {}, "expected a time zone id such as Europe/London" },

        { fieldOf(Kind::Shortcut), "cmd+shift+2", "shift+cmd+2" },
        { fieldOf(Kind::Shortcut), "Alt+Space", "opt+space" },
        { fieldOf(Kind::Shortcut), "shift+a", {},
            "expected a shortcut like cmd+shift+2 (with cmd, ctrl or opt)" },
        { fieldOf(Kind::Shortcut), nullptr, {},
            "expected a shortcut like cmd+shift+2 (with cmd, ctrl or opt)" },
    };
    for (const auto& c : cases) {
        auto result = c.field.validate(c.input);
        std::string label = std::string(SettingField::rawValue(c.field.kind)) + " " + c.input.encoded();
        // An empty message marks a case that must succeed; otherwise the stored column is not
        // looked at.
        if (c.message.empty()) {
            ASSERT_TRUE(result.ok()) << label << ": " << result.error().message;
            EXPECT_EQ(result.value(), c.stored) << label;
        } else {
            ASSERT_FALSE(result.ok()) << label;
            // The error carries the key of the field, also when a single item of a list was
            // refused.
            EXPECT_EQ(result.error(), (SettingError { "k", c.message })) << label;
        }
    }
    EXPECT_EQ(fieldOf(Kind::Text).validate(nullptr).error().description(), "k: expected text");
}

TEST_F(SettingFieldTest, NumbersStoredAsTextNeverFollowTheLocale)
{
    useLocale("de_DE");
    // Stored text is data and keeps its point under a German locale; otherwise the number would be
    // written as 8080,5 and could not be read back by a number field.
    EXPECT_EQ(fieldOf(Kind::Text).validate(8080.5).value(), JSONValue("8080.5"));
    EXPECT_EQ(fieldOf(Kind::Number).validate("1234.5").value(), JSONValue(1234.5));
    // The message is meant for the user, so its limit does follow the locale, with a point for
    // thousands and a comma for decimals.
    EXPECT_EQ(fieldOf(Kind::Number, [](auto& f) { f.min = 1234.5; }).validate(0).error().message,
        "must be at least 1.234,5");
}

TEST_F(SettingFieldTest, ParsesIsoDateTimesAndCalendarDates)
{
    using namespace std::chrono;
    // Midnight UTC, from which the expected times below are counted.
    const sys_days lastDay { year(2026) / 12 / 31 };
    struct Case {
        const char* text;
        std::optional<system_clock::time_point> expected;
    };
    // An offset is subtracted to reach UTC: 09:30 at +02:00 is 07:30, and 09:30 at -0130 is 11:00.
    // A time needs seconds and a zone, a fraction needs at least one digit, and T and Z must be
    // capitals. Nothing is trimmed, so a space at either end fails. Days have to exist: 29
    // February passes in 2024 and fails in 2026.
    const Case cases[] = {
        { "2026-12-31T09:30:00Z", lastDay + 9h + 30min },
        { "2026-12-31T09:30:00+02:00", lastDay + 7h + 30min },
        { "2026-12-31T09:30:00-0130", lastDay + 11h },
        { "2026-12-31T09:30:00.25Z", lastDay + 9h + 30min + 250ms },
        { "2024-02-29T00:00:00Z", sys_days { year(2024) / 2 / 29 } },
        { "2026-12-31T09:30Z", std::nullopt },
        { "2026-12-31T09:30:00", std::nullopt },
        { "2026-12-31T09:30:00.Z", std::nullopt },
        { "2026-12-31T24:00:00Z", std::nullopt },
        { "2026-12-31t09:30:00z", std::nullopt },
        { "2026-12-31T09:30:00Z ", std::nullopt },
        { "2026-02-29", std::nullopt },
        { "2026-02-30", std::nullopt },
        { "2026-13-01", std::nullopt },
        { "2026-2-3", std::nullopt },
        { " 2026-12-31", std::nullopt },
        { "31/12/2026", std::nullopt },
        { "", std::nullopt },
        // Years the clock's nanoseconds since 1970 can hold, and years beyond them.
        { "1678-01-01T00:00:00+23:59", sys_days { year(1677) / 12 / 31 } + 1min },
        { "2261-12-31T23:59:59-23:59", sys_days { year(2262) / 1 / 1 } + 23h + 58min + 59s },
        { "1013-05-10T08:30:00Z", std::nullopt },
        { "1677-12-31T23:59:59Z", std::nullopt },
        { "2262-01-01T00:00:00Z", std::nullopt },
        { "9999-12-31T23:59:59.999999999Z", std::nullopt },
        { "0000-01-01T00:00:00Z", std::nullopt },
        { "1013-05-10", std::nullopt },
        { "2262-01-01", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingField::parseDate(c.text), c.expected) << c.text;
    // These instants depend on the local zone, so only success is checked. The limits 1678 and
    // 2261 apply to the year as written, not to the shifted instant: 1678-01-01T00:00:00+23:59
    // falls on 1677-12-31 at 00:01 and is accepted, while the later 1677-12-31T23:59:59Z is
    // refused. Both accepted extremes still fit a signed 64-bit count of nanoseconds.
    EXPECT_TRUE(SettingField::parseDate("1678-01-01"));
    EXPECT_TRUE(SettingField::parseDate("2261-12-31"));

    // A calendar date is midnight where the user is.
    std::unique_ptr<icu::TimeZone> saved(icu::TimeZone::createDefault());
    // adoptDefault() takes ownership of the new zone, so nothing here deletes it.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Asia/Tokyo"));
    auto tokyo = SettingField::parseDate("2026-12-31");
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));
    auto newYork = SettingField::parseDate("2026-07-01");
    // setDefault() copies the zone, and the saved one stays with its unique_ptr. The zone is
    // restored before the results are compared, since it is shared by the whole process.
    icu::TimeZone::setDefault(*saved);
    // Tokyo is nine hours ahead of UTC, so its midnight on the 31st is 15:00 UTC on the 30th.
    EXPECT_EQ(tokyo, lastDay - 9h);
    // A July date is used because New York is then on summer time, four hours behind UTC. Applying
    // the winter offset would give five.
    EXPECT_EQ(newYork, sys_days { year(2026) / 7 / 1 } + 4h);
}

TEST_F(SettingFieldTest, DescribesTypes)
{
    struct Case {
        SettingField field;
        const char* description;
    };
    // The brackets hold just the parts that are set, in the order minimum, maximum, unit, and
    // disappear when there are none. Numbers follow the locale, hence 1,234.5 under en_US.
    const Case cases[] = {
        { fieldOf(Kind::Number), "number" },
        { fieldOf(Kind::Number,
              [](auto& f) {
                  f.min = 1;
                  f.max = 60;
                  f.unit = "seconds";
              }),
            "number (min 1, max 60, seconds)" },
        { fieldOf(Kind::Number, [](auto& f) { f.max = 1234.5; }), "number (max 1,234.5)" },
        { fieldOf(Kind::Number, [](auto& f) { f.unit = "px"; }), "number (px)" },
        { fieldOf(Kind::Choice,
              [](auto& f) {
                  // The description lists the values, not the labels "One" and "Two", so it shows
                  // what can be stored.
                  f.options = { { JSONValue(1), "One" }, { JSONValue("two"), "Two" } };
              }),
            "choice of 1.0 / two" },
        { fieldOf(Kind::List, [](auto& f) { f.itemKind = Kind::Timezone; }), "list of timezone" },
        { fieldOf(Kind::Date), "date (YYYY-MM-DD)" },
        { fieldOf(Kind::Date, [](auto& f) { f.includesTime = true; }), "date and time (ISO 8601)" },
        { fieldOf(Kind::Location), "location ({ city, lat, lon } or \"auto\")" },
        { fieldOf(Kind::Secret),
            "secret (an API key or token, kept in the keyring; set it in the widget's settings, not through "
            "AI tools)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.field.typeDescription(), c.description);
}
