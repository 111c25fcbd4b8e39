// The backdrop's star field source: a 64-bit xorshift generator started from a fixed state, so that the stars
// stand in the same places on every frame, and the draw of a number in a closed range from it.
#pragma once

#include <cstdint>

namespace zembrio {

class SeededGenerator {
public:
    // The seed is the state itself: the first number drawn is the one after it.
    explicit constexpr SeededGenerator(std::uint64_t seed)
        : m_state(seed)
    {
    }

    // The xorshift step with shifts 13, 7 and 17; the new state.
    constexpr std::uint64_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }

    // A number in [low, high], both ends included: an integer k from 0 to 2^53 drawn without bias (the high
    // half of next() × (2^53 + 1), drawing again while the low half falls in the biased band), then high
    // when k is 2^53 and low + (high − low) × k / 2^53 otherwise.
    double closed(double low, double high)
    {
        constexpr std::uint64_t steps = std::uint64_t(1) << 53;
        // (2^64 − (2^53 + 1)) mod (2^53 + 1).
        constexpr std::uint64_t biasedBelow = steps - 2047;
        std::uint64_t k;
        while (true) {
            std::uint64_t r = next();
            // r × (2^53 + 1) = r × 2^53 + r, as a high and a low 64-bit half.
            std::uint64_t lowHalf = (r << 53) + r;
            std::uint64_t carry = lowHalf < r ? 1 : 0;
            if (lowHalf < biasedBelow)
                continue;
            k = (r >> 11) + carry;
            break;
        }
        if (k == steps)
            return high;
        return low + (high - low) * static_cast<double>(k) / static_cast<double>(steps);
    }

private:
    std::uint64_t m_state;
};

} // namespace zembrio
