// What the desktop surfaces use of the platform, in one record: screens, windows, the window stack, session
// events and the pointer. Everything is borrowed and outlives the surfaces.
#pragma once

#include "Platform/DesktopScreens.h"
#include "Platform/DesktopWindow.h"
#include "Platform/PointerMonitor.h"
#include "Platform/SessionEvents.h"
#include "Platform/WindowStack.h"

namespace zembrio {

struct DesktopPlatform {
    DesktopScreens& screens;
    DesktopWindows& windows;
    WindowStack& stack;
    SessionEvents& session;
    PointerMonitor& pointer;
};

} // namespace zembrio
