// The payload helpers js, rounded, jsTimestamp, the source errors' texts and the protocol's defaults.
#include "System/PayloadValues.h"
#include "System/SystemHub.h"
#include "System/SystemProvider.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace zembrio;

// Checks how native values become payload values: optionals to JSON null, fractions to rounded
// numbers, clock times to milliseconds and doubles to whole numbers. It then compares the texts of
// the source errors and asks a provider with only a name and a sample for the rest of the
// interface. The tests call the functions directly and keep no state between them.
TEST(PayloadValues, JsUnwrapsOptionalsLevelByLevel)
{
    EXPECT_EQ(js(std::nullopt), Json(nullptr));
    EXPECT_EQ(js(std::optional<int>()), Json(nullptr));
    EXPECT_EQ(js(std::optional<std::optional<int>>(std::optional<int>())), Json(nullptr));
    EXPECT_EQ(js(std::optional<std::optional<int>>(5)), Json(5));
    EXPECT_EQ(js(std::string("a")), Json("a"));
    // The number type is asked for separately, because comparing JSON values treats 2 and 2.0 as
    // equal.
    EXPECT_TRUE(js(std::optional<double>(2.5)).is_number_float());
    EXPECT_TRUE(js(std::optional<std::int64_t>(2)).is_number_integer());
    // Only the top level is unwrapped: values inside arrays stay as they are.
    Json array = Json::array({ 1, nullptr, 3 });
    EXPECT_EQ(js(array), array);
}

TEST(PayloadValues, RoundsHalvesAwayFromZero)
{
    struct Case {
        double value;
        int places;
        double expected;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    // 2.25 is exact in binary and so a true half: 22.5 goes to 23 and gives 2.3, where rounding to
    // even would give 2.2. NaN and the infinities become 0. The value 1e300 is still finite when
    // scaled by 100 and comes back unchanged.
    const Case cases[] = {
        { 2.25, 1, 2.3 },
        { -2.25, 1, -2.3 },
        { 1.234, 2, 1.23 },
        { 5.678, 2, 5.68 },
        { 9.999, 2, 10.0 },
        { 0.05, 0, 0 },
        { 0.5, 0, 1 },
        { std::nan(""), 1, 0 },
        { infinity, 1, 0 },
        { -infinity, 2, 0 },
        { 1e300, 2, 1e300 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(rounded(c.value, c.places), c.expected) << c.value << " to " << c.places;
}

TEST(PayloadValues, TimestampsInWholeMilliseconds)
{
    using namespace std::chrono;
    const system_clock::time_point epoch {};
    EXPECT_EQ(jsTimestamp(epoch), 0);
    // 1500 µs are 1.5 ms and round to 2, while 1499 µs round to 1. Before the epoch halves also go
    // away from zero, so -1.5 gives -2.
    EXPECT_EQ(jsTimestamp(epoch + microseconds(1500)), 2);
    EXPECT_EQ(jsTimestamp(epoch + microseconds(1499)), 1);
    EXPECT_EQ(jsTimestamp(epoch - microseconds(1500)), -2);
    EXPECT_EQ(jsTimestamp(epoch + seconds(1'700'000'000)), 1'700'000'000'000.0);
}

TEST(PayloadValues, WholeNumbersAreChecked)
{
    // The fraction is cut off, not rounded: 12.9 gives 12 and -3.5 gives -3.
    EXPECT_EQ(wholeNumber(12.9), 12);
    EXPECT_EQ(wholeNumber(-3.5), -3);
    EXPECT_EQ(wholeNumber(std::nan("")), std::nullopt);
    // Far beyond the range of a 64-bit integer, so the answer is no value rather than a wrong
    // number.
    EXPECT_EQ(wholeNumber(1e30), std::nullopt);
}

TEST(SystemError, DescriptionTexts)
{
    EXPECT_EQ(SystemError::unknownSource("gpu").description(), "Unknown system source \"gpu\"");
    // The hub has a function of its own for this text, and the two must stay the same.
    EXPECT_EQ(SystemError::unknownSource("gpu").description(), SystemHub::unknownSourceText("gpu"));
    EXPECT_EQ(SystemError::unknownAction("cpu", "reset").description(), "\"cpu\" has no action \"reset\"");
    // Messages given to invalidArgument and failed are passed on word for word, without a prefix.
    EXPECT_EQ(SystemError::invalidArgument("The volume must be a number.").description(),
        "The volume must be a number.");
    EXPECT_EQ(
        SystemError::failed("The device could not be set.").description(), "The device could not be set.");
    EXPECT_EQ(SystemError::failed("x").kind(), SystemError::Kind::Failed);
}

namespace {

// Overrides nothing but the name and the sample, so the other answers in the test below come from
// the base class.
class BareProvider final : public SystemProvider {
public:
    std::string name() const override { return "bare"; }
    void sample(SampleCallback done) override { done(Json::object()); }
};

} // namespace

TEST(SystemProvider, DefaultsOfTheInterface)
{
    BareProvider provider;
    EXPECT_EQ(provider.defaultInterval(), std::nullopt);
    EXPECT_EQ(provider.minimumInterval(), 1.0);
    // Stays empty if the callback isn't called before perform returns, which the assertion below
    // tells apart from a successful result.
    std::optional<SystemProvider::ActionResult> result;
    provider.perform(
        "go", Json::object(), {}, [&](SystemProvider::ActionResult r) { result = std::move(r); });
    ASSERT_TRUE(result && !result->ok());
    EXPECT_EQ(result->error().description(), "\"bare\" has no action \"go\"");
}
