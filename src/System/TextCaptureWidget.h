// What text capture reads of the text-capture widget (the widget whose top-level folder is
// "text-capture.widget"): whether any copy of it is shown, the first copy's "shortcut" setting, and which
// copies are its own. The app's implementation reads the widget store.
#pragma once

#include "Support/Signal.h"

#include <optional>
#include <string>

namespace zembrio {

// Main thread only.
class TextCaptureWidget {
public:
    static constexpr const char* folderName = "text-capture.widget";
    static constexpr const char* shortcutKey = "shortcut";

    virtual ~TextCaptureWidget() = default;

    // Some copy of the widget is shown on the desktop, in the menu bar, in the notch or on the lock screen.
    virtual bool isPlaced() = 0;
    // The value stored under "shortcut" for the widget's first copy, when it is a JSON string.
    virtual std::optional<std::string> shortcutSetting() = 0;
    // The copy id names a copy of the widget.
    virtual bool ownsCopy(const std::string& copyID) = 0;

    // A copy's preferences changed (its placement or its settings may have).
    Signal<> changed;
};

} // namespace zembrio
