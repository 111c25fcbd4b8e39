// The desktop's icons on Xfce: xfdesktop draws them in the style its xfconf property "/desktop-icons/style"
// of the channel "xfce4-desktop" names (0 none, 1 minimised windows, 2 files), read and written through
// xfconfd on the session bus.
#pragma once

#include "Platform/DesktopIconsSwitch.h"
#include "Platform/SystemBus.h"
#include "Support/UserDefaults.h"
#include "Support/WeakHandle.h"

#include <cstdint>
#include <optional>

namespace zembrio {

// Main thread only. Every call to xfconfd is asynchronous; areHidden answers from the style last read, which
// is read when the switch is made and again whenever xfconfd reports a property changed or removed. Until
// the first answer, and while xfconfd does not answer, the icons read as shown.
class XfconfDesktopIcons final : public DesktopIconsSwitch {
public:
    // The style that was shown before the icons were hidden, kept in the user defaults until they are
    // shown again (the files style when it is missing or 0).
    static constexpr const char* shownStyleKey = "XfdesktopIconStyleBeforeHiding";
    static constexpr std::int32_t noIcons = 0;
    static constexpr std::int32_t fileIcons = 2;

    XfconfDesktopIcons(SystemBus& sessionBus, UserDefaults&);
    XfconfDesktopIcons(const XfconfDesktopIcons&) = delete;
    XfconfDesktopIcons& operator=(const XfconfDesktopIcons&) = delete;

    bool areHidden() override { return m_style == noIcons; }
    void setHidden(bool hidden, std::function<void(Status)> done) override;

private:
    void read();
    void setStyle(std::optional<std::int64_t>);
    void writeStyle(std::int32_t, std::function<void(Status)> done);

    SystemBus& m_bus;
    UserDefaults& m_defaults;
    std::optional<std::int64_t> m_style;
    bool m_reading { false };
    bool m_readAgain { false };
    BusSubscription m_changes;
    BusSubscription m_removals;
    WeakHandleFactory<XfconfDesktopIcons> m_weakFactory { *this };
};

} // namespace zembrio
