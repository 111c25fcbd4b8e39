// The input counters on Linux: raw XInput 2 key and button presses on the root window, counted on an X
// connection of their own read on the GLib main loop (never which key), the pointer through XQueryPointer and
// the monitors' physical sizes through XRandR.
#pragma once

#include "Platform/InputCounters.h"

#include <memory>

namespace zembrio {

// Main thread only. Without an X display nothing is counted and there is no pointer.
class X11InputCounters final : public InputCounters {
public:
    X11InputCounters();
    ~X11InputCounters() override;
    X11InputCounters(const X11InputCounters&) = delete;
    X11InputCounters& operator=(const X11InputCounters&) = delete;

    std::unique_ptr<Counting> startCounting() override;
    InputCount count() override;
    std::optional<ScreenPoint> pointer() override;
    std::optional<double> millimetersPerPixel(ScreenPoint) override;

private:
    class Connection;
    class Token;
    std::shared_ptr<Connection> m_connection;
};

} // namespace zembrio
