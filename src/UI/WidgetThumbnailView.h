// The small picture of one widget copy, for the widget list's rows and the gallery: it asks the thumbnail
// cache for the copy's thumbnail in the desktop's light or dark appearance whenever it is drawn, shows a
// spinner while the picture is made, the widget's icon when that failed, and the picture once it is there;
// a click on the picture shows it larger in a popover.
#pragma once

#include "App/WidgetThumbnails.h"
#include "Support/GLibPtr.h"

#include <gtk/gtk.h>

namespace zembrio {

class DesktopSession;
class WidgetStore;

// What the thumbnail views borrow; everything outlives them.
struct ThumbnailViewServices {
    WidgetThumbnails& thumbnails;
    // Light or dark, and when that changes.
    DesktopSession& session;
};

ThumbnailAppearance appearanceOf(DesktopSession&);

// The cached picture decoded for drawing; none when its bytes do not decode.
GObjectPtr<GdkPixbuf> thumbnailPixbuf(const ThumbnailImage&);
// Draws the picture fitted into the rectangle with its aspect ratio kept, centred.
void drawFitted(cairo_t*, GdkPixbuf*, double x, double y, double width, double height);

struct ThumbnailSize {
    double width { 96 };
    double height { 60 };
};
// With Fills::Yes the box takes the width its container offers and only the height is used.
enum class Fills { No, Yes };

// The view of the copy; it follows the store, the cache and the appearance while it lives. The copy's widget
// is looked up in the store again each time it is drawn.
GtkWidget* makeWidgetThumbnail(
    const WidgetCopy&, WidgetStore&, ThumbnailViewServices, ThumbnailSize = {}, Fills = Fills::No);

// The popover's picture size: the image's own, but no more than 520 × 420 points, its aspect ratio kept.
ThumbnailSize enlargedSize(double imageWidth, double imageHeight);

} // namespace zembrio
