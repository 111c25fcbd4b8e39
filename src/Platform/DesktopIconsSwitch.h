// The desktop's file icons, as the desktop environment's file manager draws them behind the widgets: whether
// they are hidden, and hiding or showing them.
#pragma once

#include "Support/Result.h"
#include "Support/Signal.h"

#include <functional>

namespace zembrio {

// Main thread only.
class DesktopIconsSwitch {
public:
    virtual ~DesktopIconsSwitch() = default;

    // Whether this desktop has icons the switch can hide; screens leave the switch out when it has none.
    virtual bool canHide() { return true; }
    // Whether the icons are hidden now, as last read; a value that cannot be read counts as shown.
    virtual bool areHidden() = 0;
    // Calls `done` on the main thread once the desktop has taken the change, or with why it has not.
    virtual void setHidden(bool hidden, std::function<void(Status)> done) = 0;

    // What areHidden answers has changed: read late, or changed by someone else.
    Signal<> hiddenChanged;
};

// A desktop without icons Zembrio can hide: they read as shown, and a request changes nothing and fails.
class UnavailableDesktopIcons final : public DesktopIconsSwitch {
public:
    static constexpr const char* message = "This desktop has no icons Zembrio can hide.";

    bool canHide() override { return false; }
    bool areHidden() override { return false; }
    void setHidden(bool, std::function<void(Status)> done) override { done(failure(message)); }
};

} // namespace zembrio
