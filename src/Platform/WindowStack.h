// What the window manager's stacking list says about the windows above ours: whether a point or a whole
// window is covered by other applications' windows, and when the stack or the active workspace changes.
#pragma once

#include "Platform/ScreenGeometry.h"
#include "Support/Signal.h"

#include <cstdint>

namespace zembrio {

// Main thread only.
class WindowStack {
public:
    virtual ~WindowStack() = default;

    // Whether the topmost window at the point, among the windows shown on the active workspace, is a normal
    // window of another application stacked above the given window. Windows of this app that sit below
    // normal windows do not cover.
    virtual bool isCovered(ScreenPoint, std::uint64_t aboveWindow) = 0;
    // Whether windows of other applications above the given one, on the active workspace and not minimised,
    // cover all of its frame.
    virtual bool isFullyCovered(std::uint64_t window) = 0;

    // The stacking order, a window's geometry or its state changed.
    Signal<> stackChanged;
    // Another workspace became the active one.
    Signal<> workspaceChanged;
};

} // namespace zembrio
