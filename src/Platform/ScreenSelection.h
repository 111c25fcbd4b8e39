// What text capture shows and reads on the screens: a dimmed overlay on every monitor on which the user drags
// a rectangle, the confirmation HUD below it, and the still of the dragged area. The Linux implementation
// is GtkScreenSelection; tests use a fake.
#pragma once

#include "Platform/PictureCoder.h"
#include "Platform/ScreenGeometry.h"

#include <functional>
#include <optional>
#include <string>

namespace zembrio {

// Main thread only.
class ScreenSelection {
public:
    // The dragged rectangle in screen points, or nothing when the user cancelled (Escape, a right click).
    using Finished = std::function<void(std::optional<ScreenRect>)>;

    virtual ~ScreenSelection() = default;

    // Covers every monitor with an overlay that takes the pointer and the keyboard, and calls back once, on
    // the main loop, when the user has finished on any of them; with no monitor to cover, at once with
    // nothing. Nothing happens while overlays are shown.
    virtual void begin(Finished) = 0;
    // Closes the overlays and gives the pointer and the keyboard back; nothing is called back afterwards.
    virtual void end() = 0;

    // Shows the message with the symbol (a system symbol name, "checkmark.circle.fill") in a capsule centred
    // below the area, fading out by itself; a HUD still shown goes at once.
    virtual void showHUD(const std::string& message, ScreenRect near, const std::string& symbol) = 0;

    // The pixels shown in the area now, at the screen's own resolution; nothing when it cannot be read.
    virtual std::optional<PictureCoder::Picture> still(ScreenRect) = 0;
};

} // namespace zembrio
