// How much the user does at the computer, never what: the key presses and left-button presses counted since
// counting began, the pointer's position and how many millimetres of the screen one pixel is. The Linux
// implementation is X11InputCounters (raw XInput 2 events on the root window); tests use FakeInputCounters.
#pragma once

#include "Platform/ScreenGeometry.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace zembrio {

struct InputCount {
    // Since counting began. A new count (counting stopped and began again, or the display connection was
    // made anew) may start lower than an earlier reading.
    std::uint64_t keys { 0 };
    std::uint64_t clicks { 0 };
};

// Main thread only.
class InputCounters {
public:
    // Counting goes on while any counting token lives.
    class Counting {
    public:
        virtual ~Counting() = default;
    };

    virtual ~InputCounters() = default;

    [[nodiscard]] virtual std::unique_ptr<Counting> startCounting() = 0;
    virtual InputCount count() = 0;

    // The pointer in screen pixels; none when no display tells.
    virtual std::optional<ScreenPoint> pointer() = 0;
    // Millimetres per pixel of the monitor that holds the point; none when the monitor is unknown or does not
    // say its physical size.
    virtual std::optional<double> millimetersPerPixel(ScreenPoint) = 0;
};

} // namespace zembrio
