// The checks and the preference changes of the page messages that change a copy.
#include "Desktop/PageCopyChanges.h"

#include <cmath>

namespace zembrio {

namespace {

// An absent value counts as finite, because a resize message may leave out its scales.
bool finite(const std::optional<double>& value)
{
    return !value || std::isfinite(*value);
}

// Whether a reported scale lies within a hundredth of another value.
bool near(double value, double other)
{
    return std::fabs(value - other) <= 0.01;
}

} // namespace

bool PageCopyChanges::isFinite(const BridgeMessage::Resized& resized)
{
    if (!finite(resized.scale) || !finite(resized.scaleY))
        return false;
    return !resized.size || (std::isfinite(resized.size->width) && std::isfinite(resized.size->height));
}

bool PageCopyChanges::isFinite(const BridgeMessage::Moved& moved)
{
    return std::isfinite(moved.offset.x) && std::isfinite(moved.offset.y);
}

// Absent parts pass, so a message with neither scale nor size is sane. The upper limits belong to
// the range and zero does not: a scale of 20 passes, 0 and 20.5 fail.
bool PageCopyChanges::isSane(const BridgeMessage::Resized& resized)
{
    if (!isFinite(resized))
        return false;
    auto scale
        = [](const std::optional<double>& value) { return !value || (*value > 0 && *value <= maximumScale); };
    auto length = [](double value) { return value > 0 && value <= maximumSize; };
    return scale(resized.scale) && scale(resized.scaleY)
        && (!resized.size || (length(resized.size->width) && length(resized.size->height)));
}

void PageCopyChanges::applyResize(const BridgeMessage::Resized& resized, WidgetPrefs& prefs)
{
    // Without a scale, a vertical scale in the message is ignored and both stored scales stay as
    // they are.
    if (resized.scale) {
        double scale = *resized.scale;
        prefs.scale = near(scale, 1) ? std::nullopt : std::optional<double>(scale);
        // Compared with the reported scale, not the stored one: 1.5 with 1.505 stores 1.5 and no
        // vertical scale, while 1.005 with 1.2 stores no scale and a vertical scale of 1.2.
        prefs.scaleY = !resized.scaleY || near(*resized.scaleY, scale) ? std::nullopt : resized.scaleY;
    }
    if (resized.size)
        prefs.size = resized.size;
}

} // namespace zembrio
