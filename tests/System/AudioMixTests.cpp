// AudioMix::apply: the gain law and the pairing of buffers by index, with silence where the input has no
// samples.
#include "System/AudioMix.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zembrio;

namespace {

// Describes the vector's memory without copying it, with the length in bytes: four floats give 16.
// The vector has to outlive the buffer and must not be resized while it is in use.
AudioMix::Buffer bufferOf(std::vector<float>& samples)
{
    return { 1, static_cast<std::uint32_t>(samples.size() * sizeof(float)), samples.data() };
}

} // namespace

TEST(AudioMix, TheGainMultipliesEverySampleWithoutClipping)
{
    struct Case {
        float gain;
        std::vector<float> expected;
    };
    // The values are sums of powers of two, so the products are exact and can be compared with ==.
    // A gain of 2 turns 0.75 into 1.5 and 1 into 2, which a limit at 1 would cut.
    const std::vector<Case> cases {
        { 0, { 0, 0, 0, 0 } },
        { 1, { 0.25f, -0.5f, 0.75f, 1 } },
        { 2, { 0.5f, -1, 1.5f, 2 } },
        { 0.5f, { 0.125f, -0.25f, 0.375f, 0.5f } },
    };
    for (const auto& testCase : cases) {
        std::vector<float> in { 0.25f, -0.5f, 0.75f, 1 };
        // Filled with 9, which no case expects, so a sample that isn't written shows up; with a
        // gain of 0 a zero-filled output would hide it.
        std::vector<float> out(4, 9);
        std::vector<AudioMix::Buffer> input { bufferOf(in) };
        std::vector<AudioMix::Buffer> output { bufferOf(out) };
        AudioMix::apply(input, output, testCase.gain);
        EXPECT_EQ(out, testCase.expected) << testCase.gain;
        EXPECT_EQ(in, (std::vector<float> { 0.25f, -0.5f, 0.75f, 1 }));
    }
}

TEST(AudioMix, BuffersPairByIndexAndMissingSamplesAreSilence)
{
    struct Case {
        const char* name;
        std::vector<std::vector<float>> inputs;
        std::vector<std::size_t> outputSizes;
        std::vector<std::vector<float>> expected;
    };
    // Every case runs with a gain of 2. In the first, the samples 1 and 2 become 2 and 4, and the
    // two places left over become 0 instead of keeping their 9.
    const std::vector<Case> cases {
        { "a larger output gets zeros after the copied samples", { { 1, 2 } }, { 4 }, { { 2, 4, 0, 0 } } },
        { "a smaller output gets only its own length", { { 1, 2, 3 } }, { 2 }, { { 2, 4 } } },
        { "an output buffer beyond the input list is silent", { { 1 } }, { 1, 3 }, { { 2 }, { 0, 0, 0 } } },
        { "an input of no samples gives silence", { {} }, { 2 }, { { 0, 0 } } },
        { "buffers keep their own index", { { 1 }, { 5 } }, { 1, 1 }, { { 2 }, { 10 } } },
    };
    for (const auto& testCase : cases) {
        // A copy, because bufferOf needs samples it may point to as writable and the case is
        // const.
        auto inputs = testCase.inputs;
        std::vector<AudioMix::Buffer> input;
        for (auto& samples : inputs)
            input.push_back(bufferOf(samples));
        std::vector<std::vector<float>> outputs;
        for (std::size_t size : testCase.outputSizes)
            outputs.emplace_back(size, 9.0f);
        std::vector<AudioMix::Buffer> output;
        // The buffers point into outputs, so what apply writes is found in the vectors compared
        // below.
        for (auto& samples : outputs)
            output.push_back(bufferOf(samples));
        AudioMix::apply(input, output, 2);
        EXPECT_EQ(outputs, testCase.expected) << testCase.name;
    }
}

TEST(AudioMix, AnOutputWithoutDataIsLeftAloneAndAnInputWithoutDataIsSilence)
{
    std::vector<float> in { 1, 1 };
    std::vector<float> out { 9, 9 };
    // A length of 8 bytes promises two floats while the data is null, so the pointer has to be
    // checked and not just the length. Index 0 pairs real samples with an output without data, and
    // index 1 the reverse, whose two 9s must become 0.
    std::vector<AudioMix::Buffer> input { bufferOf(in), { 1, 8, nullptr } };
    std::vector<AudioMix::Buffer> output { { 1, 8, nullptr }, bufferOf(out) };
    AudioMix::apply(input, output, 1);
    EXPECT_EQ(out, (std::vector<float> { 0, 0 }));
    EXPECT_EQ(output[0].data, nullptr);
}
