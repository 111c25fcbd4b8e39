// Input counters for tests: the counts, the pointer and the monitors' scale as the test sets them, and
// whether anyone counts.
#pragma once

#include "Platform/InputCounters.h"

#include <functional>

namespace zembrio {

class FakeInputCounters final : public InputCounters {
public:
    InputCount current;
    std::optional<ScreenPoint> position { ScreenPoint {} };
    // Millimetres per pixel wherever the pointer is; none for a monitor of unknown size.
    std::function<std::optional<double>(ScreenPoint)> scale { [](ScreenPoint) {
        return std::optional(0.25);
    } };
    int countings { 0 };

    bool counting() const { return countings > 0; }

    std::unique_ptr<Counting> startCounting() override { return std::make_unique<Token>(*this); }
    InputCount count() override { return current; }
    std::optional<ScreenPoint> pointer() override { return position; }
    std::optional<double> millimetersPerPixel(ScreenPoint point) override { return scale(point); }

private:
    class Token final : public Counting {
    public:
        explicit Token(FakeInputCounters& owner)
            : m_owner(owner)
        {
            ++m_owner.countings;
        }
        ~Token() override { --m_owner.countings; }

    private:
        FakeInputCounters& m_owner;
    };
};

} // namespace zembrio
