// The copy of one I/O cycle of sound with a gain: each output buffer gets the input buffer of the same index,
// every 32-bit float sample multiplied by the gain, and silence where the input has no samples. The sound
// server applies the per-app gain itself on Linux (AppVolumeMixer sets each stream's volume); this is the
// routine a mixer that plays the sound again would run on its real-time thread.
#pragma once

#include <cstdint>
#include <span>

namespace zembrio {

namespace AudioMix {

// One buffer of a buffer list: its channel count, its size in bytes and its interleaved 32-bit float samples.
struct Buffer {
    std::uint32_t numberChannels { 0 };
    std::uint32_t dataByteSize { 0 };
    void* data { nullptr };
};

// Fills the output buffers: no allocation, no locks, one multiplication per sample, zeros for the rest.
// Output buffers without data are left alone; the input is only read. The gain is linear (1 leaves the sound
// as it is, 2 doubles every sample) and nothing is clipped.
void apply(std::span<const Buffer> input, std::span<Buffer> output, float gain);

} // namespace AudioMix

} // namespace zembrio
