// The gain law and the copy of one cycle of samples.
#include "System/AudioMix.h"

#include <algorithm>

namespace zembrio::AudioMix {

// Scales each input buffer into the output buffer of the same index and fills the rest of the
// output with zeros, so no old samples are left to be heard.
void apply(std::span<const Buffer> input, std::span<Buffer> output, float gain)
{
    for (std::size_t index = 0; index < output.size(); ++index) {
        Buffer& out = output[index];
        if (!out.data)
            continue;
        auto* samples = static_cast<float*>(out.data);
        std::size_t outputCount = out.dataByteSize / sizeof(float);
        if (index >= input.size() || !input[index].data) {
            std::fill_n(samples, outputCount, 0.0f);
            continue;
        }
        const auto* source = static_cast<const float*>(input[index].data);
        // The shorter buffer sets the count: 512 output bytes and 256 input bytes give 64 scaled
        // samples, then 64 zeros.
        std::size_t count = std::min<std::size_t>(outputCount, input[index].dataByteSize / sizeof(float));
        for (std::size_t sample = 0; sample < count; ++sample)
            samples[sample] = gain * source[sample];
        std::fill(samples + count, samples + outputCount, 0.0f);
    }
}

} // namespace zembrio::AudioMix
