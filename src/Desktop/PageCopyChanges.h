// The rules every widget surface applies to the page messages that change a copy ("moved", "resized"): a page
// changes only the copies of its own placement list (placesCopy, WidgetPlacement.h), only with finite
// numbers, and a reported size becomes the copy's preferences in one way.
#pragma once

#include "Bridge/BridgeMessage.h"
#include "Widgets/WidgetPrefs.h"

namespace zembrio {

class PageCopyChanges {
public:
    // Whether every number the message carries is finite. JSON text carries no infinities, but a message may
    // come from elsewhere than a parser.
    static bool isFinite(const BridgeMessage::Resized&);
    static bool isFinite(const BridgeMessage::Moved&);
    // Finite and in a range a widget can be drawn at: scales above 0 and at most maximumScale, sizes above 0
    // and at most maximumSize points.
    static bool isSane(const BridgeMessage::Resized&);
    static constexpr double maximumScale = 20;
    static constexpr double maximumSize = 20000;

    // What a resize stores: with a scale, the scale (none within a hundredth of 1) and the vertical scale
    // (none when absent or within a hundredth of the scale); with a size, the size. Nothing else changes.
    static void applyResize(const BridgeMessage::Resized&, WidgetPrefs&);
};

} // namespace zembrio
