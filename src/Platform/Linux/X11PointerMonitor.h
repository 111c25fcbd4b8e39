// The pointer on Linux: its place and buttons from the X server, and XInput 2 raw events on the root
// window (motion, button releases and key changes in any application) for the watches.
#pragma once

#include "Platform/PointerMonitor.h"

#include <memory>

namespace zembrio {

// Opens its own X connection on first use; without a display the pointer sits at the origin and no watch
// is called. Main thread only.
class X11PointerMonitor final : public PointerMonitor {
public:
    X11PointerMonitor();
    ~X11PointerMonitor() override;
    X11PointerMonitor(const X11PointerMonitor&) = delete;
    X11PointerMonitor& operator=(const X11PointerMonitor&) = delete;

    ScreenPoint location() override;
    bool buttonPressed() override;
    // The Super key as the X server's fourth modifier, where every common keymap puts it.
    bool commandHeld() override;
    // Gives none when the X server has no XInput 2.
    std::unique_ptr<Watch> watch(std::function<void()>) override;

private:
    class Connection;
    class RawWatch;
    std::shared_ptr<Connection> m_connection;
};

} // namespace zembrio
