// The connected screens as the displays source reports them: key, name, sizes, scale, refresh rate, and
// when the screen configuration changes.
#pragma once

#include "Support/Signal.h"

#include <optional>
#include <string>
#include <vector>

namespace zembrio {

struct DisplayInfo {
    // A stable key for the screen (a UUID text, or the decimal monitor number).
    std::string key;
    std::string name;
    // The screen's frame in points (pixels over the scale).
    double width { 0 };
    double height { 0 };
    // The current mode's size in pixels; none when the mode cannot be read.
    std::optional<int> pixelWidth;
    std::optional<int> pixelHeight;
    double scale { 1 };
    // The current mode's refresh rate in hertz; 0 when there is no mode or it reports none.
    double refreshRate { 0 };
    // The highest refresh rate the screen offers, in hertz.
    double maximumFramesPerSecond { 0 };
    bool builtIn { false };
    // The screen's top-left corner in points, on the area that all screens share.
    double x { 0 };
    double y { 0 };

    bool operator==(const DisplayInfo&) const = default;
};

// Main thread only.
class DisplayList {
public:
    virtual ~DisplayList() = default;

    // The screens, the primary one first; empty without a display.
    virtual std::vector<DisplayInfo> displays() = 0;

    // Emitted on the main thread after every change of the screen configuration.
    Signal<> changed;

protected:
    // Told when the first listener of changed connects and when the last one leaves, so that the list
    // watches the screens only meanwhile.
    explicit DisplayList(Signal<>::ObserversCallback observersChanged = {})
        : changed(std::move(observersChanged))
    {
    }
};

} // namespace zembrio
