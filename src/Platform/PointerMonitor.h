// The pointer, wherever it is on the screen: where it is, whether a button or the command key is held, and a
// watch that is
// told when it moves, a button is released or a modifier key changes.
#pragma once

#include "Platform/ScreenGeometry.h"

#include <functional>
#include <memory>

namespace zembrio {

// Main thread only.
class PointerMonitor {
public:
    // Stops its calls when destroyed.
    class Watch {
    public:
        virtual ~Watch() = default;
    };

    virtual ~PointerMonitor() = default;

    virtual ScreenPoint location() = 0;
    virtual bool buttonPressed() = 0;
    // Whether the key that stands for the command key is held: Super on Linux.
    virtual bool commandHeld() = 0;
    // Calls the callback on the main thread after each pointer motion, button release or modifier change,
    // in any application's windows; none when the system offers no such events.
    [[nodiscard]] virtual std::unique_ptr<Watch> watch(std::function<void()>) = 0;
};

} // namespace zembrio
