// The rate sampler on the virtual clock: the first sample of a run reads a baseline, waits and measures
// against it; later ones measure against the last reading at once; forgetting starts a new run, and a
// measurement still in flight leaves nothing behind for it; readings after the sampler is gone are dropped.
#include "System/RateSampler.h"

#include "Platform/Testing/VirtualMainQueue.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace zembrio {
namespace {

// A counter that the test sets, read at once or, when `later`, handed back when the test says.
class CounterSampler : public ::testing::Test {
protected:
    struct Measured {
        int earlier;
        int current;
        double seconds;
        bool operator==(const Measured&) const = default;
    };

    // Hands back the readings held so far, in order.
    void deliverHeld()
    {
        auto deliveries = std::exchange(held, {});
        for (auto& deliver : deliveries)
            deliver();
    }

    void sample()
    {
        sampler->sample([this](const auto& earlier, const auto& current) {
            measured.push_back({ earlier.reading, current.reading, current.at - earlier.at });
        });
    }

    VirtualMainQueue queue;
    int counter { 0 };
    bool later { false };
    std::vector<SampleReading> asked;
    std::vector<Measured> measured;
    std::vector<std::function<void()>> held;
    std::unique_ptr<RateSampler<int>> sampler = std::make_unique<RateSampler<int>>(
        queue, 0.25, [this](SampleReading what, RateSampler<int>::Deliver deliver) {
            asked.push_back(what);
            if (!later)
                return deliver(counter);
            held.push_back([deliver = std::move(deliver), value = counter] { deliver(value); });
        });
};

TEST_F(CounterSampler, TheFirstSampleWaitsForItsBaselineAndLaterOnesDoNot)
{
    for (bool async : { false, true }) {
        later = async;
        sampler->forget();
        asked.clear();
        measured.clear();
        counter = 10;
        sample();
        deliverHeld();
        counter = 15;
        queue.advance(0.24);
        EXPECT_TRUE(measured.empty()) << async;
        queue.advance(0.01);
        deliverHeld();
        ASSERT_EQ(measured, (std::vector<Measured> { { 10, 15, 0.25 } })) << async;

        counter = 40;
        queue.advance(2);
        sample();
        deliverHeld();
        ASSERT_EQ(measured.size(), 2u) << async;
        EXPECT_EQ(measured[1], (Measured { 15, 40, 2 })) << async;
        EXPECT_EQ(asked,
            (std::vector<SampleReading> {
                SampleReading::Baseline, SampleReading::Current, SampleReading::Current }))
            << async;
    }
}

TEST_F(CounterSampler, ASampleDuringTheWaitMeasuresAgainstTheBaselineAtOnce)
{
    counter = 1;
    sample();
    counter = 3;
    queue.advance(0.1);
    sample();
    EXPECT_EQ(measured, (std::vector<Measured> { { 1, 3, 0.1 } }));
    counter = 6;
    queue.advance(0.15);
    EXPECT_EQ(measured, (std::vector<Measured> { { 1, 3, 0.1 }, { 1, 6, 0.25 } }));
}

TEST_F(CounterSampler, AMeasurementAfterForgettingLeavesNoBaselineForTheNextRun)
{
    counter = 1;
    sample();
    sampler->forget();
    counter = 2;
    queue.advance(0.25);
    EXPECT_EQ(measured, (std::vector<Measured> { { 1, 2, 0.25 } })) << "the sample in flight still answers";

    counter = 5;
    queue.advance(10);
    sample();
    EXPECT_EQ(measured.size(), 1u) << "the new run waits for a baseline of its own";
    counter = 7;
    queue.advance(0.25);
    ASSERT_EQ(measured.size(), 2u);
    EXPECT_EQ(measured[1], (Measured { 5, 7, 0.25 }));
}

TEST_F(CounterSampler, ReadingsThatArriveAfterTheSamplerIsGoneAreDropped)
{
    later = true;
    sample();
    deliverHeld();
    queue.advance(0.25);
    ASSERT_EQ(held.size(), 1u) << "the second reading is under way";
    sampler.reset();
    deliverHeld();
    EXPECT_TRUE(measured.empty());
}

} // namespace
} // namespace zembrio
