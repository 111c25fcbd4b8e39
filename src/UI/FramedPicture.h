// Pictures from outside the app (a renderer's PNG, a server's screenshot) decoded within bounds, and drawn
// as the previews draw them: over a gradient, fitted with a margin, with a soft shadow below.
#pragma once

#include "Support/GLibPtr.h"

#include <gtk/gtk.h>

#include <string_view>
#include <utility>

namespace zembrio {

struct PictureLimits {
    // A picture with a longer side is refused at its header: the decoders inflate it whole before any
    // scaling, so a small file could ask for gigabytes.
    int largestSource { 4096 };
    // A picture with a longer side is scaled down to it, its aspect ratio kept.
    int largestSide { 4096 };
};

// Which decoders may read the bytes.
enum class PictureFormat { PNG, Any };

// The picture, or none for bytes that do not decode or a picture beyond the limits. Any thread.
GObjectPtr<GdkPixbuf> decodedPicture(std::string_view bytes, PictureLimits, PictureFormat);

struct PictureFrame {
    // The background, from its top left to its bottom (Direction::Down) or bottom right corner.
    enum class Direction { Down, Diagonal };
    GdkRGBA from;
    GdkRGBA to;
    Direction direction { Direction::Down };
    // Of the background's clip; none at 0.
    double cornerRadius { 0 };
    // The room kept free around the picture, in points.
    double margin { 0 };
    // Whether a picture smaller than the room is drawn larger.
    enum class Enlarges { No, Yes };
    Enlarges enlarges { Enlarges::Yes };
    // The shadow: its whole opacity over its layers, how far it falls below, how wide it spreads, and the
    // radius of its corners (0: square).
    struct Shadow {
        double opacity { 0.3 };
        double offset { 5 };
        double spread { 10 };
        double radius { 0 };
        int layers { 8 };
    };
    Shadow shadow;
};

// The size in points of a picture of these pixels at the scale factor, fitted into the room the frame
// leaves in an area of the width and height; zero for an empty picture or no room.
std::pair<double, double> framedPictureSize(
    int pixelWidth, int pixelHeight, int scaleFactor, double width, double height, const PictureFrame&);

// Draws the frame over the widget's allocation and the picture in it, if any. A picture's pixels are at the
// widget's scale factor, so a picture drawn at its own size is sharp on a high-density screen.
void drawFramedPicture(GtkWidget*, cairo_t*, GdkPixbuf*, const PictureFrame&);

} // namespace zembrio
