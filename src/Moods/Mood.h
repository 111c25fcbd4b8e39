// A mood: a named look for the whole desktop (a drawn backdrop, a card theme and a set of community widgets
// packed to one side), the six moods that ship with the app, and the rule that turns their colour texts into
// colours.
#pragma once

#include "UI/ColorHex.h"
#include "Widgets/WidgetTheme.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio {

struct Mood {
    // A soft coloured disc of the backdrop, drifting slowly about its resting centre.
    struct Orb {
        std::string color; // "#" and six hex digits
        double x { 0 }; // resting centre, as fractions of the backdrop's width and height from the top left
        double y { 0 };
        double radius { 0 }; // outer radius as a fraction of the backdrop's larger side
        double drift { 0.06 }; // how far the centre swings, as a fraction of width and height
        double speed { 0.07 }; // radians per second of the swing
        double opacity { 0.55 }; // at the centre

        bool operator==(const Orb&) const = default;
    };

    std::string id; // stable, stored in the mood files
    std::string name;
    std::string tagline;
    std::string symbol; // the icon's symbol name
    std::vector<std::string> base; // the base gradient's colours, in gradient order
    std::vector<Orb> orbs; // in drawing order
    bool stars { false };
    WidgetTheme theme { WidgetTheme::Frosted };
    std::vector<std::string> widgets; // top-level folder names of the community widgets, in order
    std::string anchor { "left" }; // "left", "center" or "right"
    bool isLight { false };

    bool operator==(const Mood&) const = default;

    // The six moods, in the order the menu and the Moods screen list them. Built once, on first use.
    static const std::vector<Mood>& catalogue();
    // The catalogue mood whose id is exactly the text (case-sensitive); nothing for none or no text.
    static std::optional<Mood> named(const std::optional<std::string_view>& id);

    // The colour of a catalogue colour text: its first character is dropped whatever it is, and the rest read
    // as an unsigned 32-bit hexadecimal number (an optional "+", then one or more digits of either case);
    // red, green and blue are its bits 16-23, 8-15 and 0-7, the top byte ignored. Anything else, or a number
    // that does not fit in 32 bits, is opaque black.
    static RGBColor color(std::string_view hex);
};

} // namespace zembrio
