// A display list whose screens the test sets, and whose configuration changes the test announces.
#pragma once

#include "Platform/DisplayList.h"

namespace zembrio {

class FakeDisplayList final : public DisplayList {
public:
    std::vector<DisplayInfo> displays() override { return screens; }

    // Calls the change handler, as a connected screen or a new resolution would.
    void announceChange() { changed.emit(); }
    bool observed() const { return changed.hasObservers(); }

    std::vector<DisplayInfo> screens;
};

} // namespace zembrio
