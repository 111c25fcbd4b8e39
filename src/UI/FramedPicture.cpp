// Decoding pictures within bounds and drawing them framed.
#include "UI/FramedPicture.h"

#include "UI/ScreenStyle.h"

#include <algorithm>
#include <cmath>

namespace zembrio {

namespace {

// Turns encoded bytes into a pixbuf of limited size and draws a pixbuf centred over a gradient
// with a soft shadow. While decoding, the loader's size handler and the loop that feeds it share a
// Decoding on the caller's stack: the handler sets refused, and the loop stops. An empty result
// stands for every failure, and drawFramedPicture accepts a null picture by painting the gradient
// alone. framedPictureSize does the fitting as plain arithmetic, apart from any widget.
struct Decoding {
    PictureLimits limits;
    bool refused { false };
};

} // namespace

// Gives the whole picture or nothing: a refused size, a failed write or close, or a result over
// the limit all return an empty pointer.
GObjectPtr<GdkPixbuf> decodedPicture(std::string_view bytes, PictureLimits limits, PictureFormat format)
{
    if (bytes.empty())
        return {};
    // For PNG only that decoder is used; otherwise the loader picks one from the data.
    auto loader = GObjectPtr<GdkPixbufLoader>::adopt(format == PictureFormat::PNG
            ? gdk_pixbuf_loader_new_with_type("png", nullptr)
            : gdk_pixbuf_loader_new());
    if (!loader)
        return {};
    // Refused at the header, before anything is inflated; scaled by the factor that fits both sides.
    Decoding decoding { limits };
    g_signal_connect(loader.get(), "size-prepared",
        G_CALLBACK(+[](GdkPixbufLoader* loader, int width, int height, gpointer data) {
            auto& decoding = *static_cast<Decoding*>(data);
            int source = decoding.limits.largestSource;
            if (width <= 0 || height <= 0 || width > source || height > source) {
                decoding.refused = true;
                // A size of zero tells the decoder to stop.
                gdk_pixbuf_loader_set_size(loader, 0, 0);
                return;
            }
            double side = decoding.limits.largestSide;
            // With a largest side of 1000, a 4000 by 1000 picture gets min(1, 0.25, 1) and becomes
            // 1000 by 250. The 1.0 keeps small pictures from being enlarged.
            double scale = std::min({ 1.0, side / width, side / height });
            // A very thin picture could round to zero on its short side, which would tell the
            // decoder to stop, so each side stays at least 1.
            if (scale < 1)
                gdk_pixbuf_loader_set_size(loader, std::max(1, static_cast<int>(std::lround(width * scale))),
                    std::max(1, static_cast<int>(std::lround(height * scale))));
        }),
        &decoding);
    // Feeding in pieces lets the loop end soon after a refusal instead of handing over all the
    // bytes.
    constexpr std::size_t piece = 64 * 1024;
    bool written = true;
    for (std::size_t at = 0; written && !decoding.refused && at < bytes.size(); at += piece) {
        auto length = std::min(piece, bytes.size() - at);
        written = gdk_pixbuf_loader_write(
            loader.get(), reinterpret_cast<const guchar*>(bytes.data() + at), length, nullptr);
    }
    // The loader must be closed before it is let go, even after a refusal. Closing can still
    // announce the size of very short input, so the handler is disconnected only afterwards.
    bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    g_signal_handlers_disconnect_by_data(loader.get(), &decoding);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    // The finished size is checked too, as the size set in the handler is only a request to the
    // decoder.
    if (decoding.refused || !written || !closed || !pixbuf || gdk_pixbuf_get_width(pixbuf) <= 0
        || gdk_pixbuf_get_height(pixbuf) <= 0 || gdk_pixbuf_get_width(pixbuf) > limits.largestSide
        || gdk_pixbuf_get_height(pixbuf) > limits.largestSide)
        return {};
    // The loader owns the pixbuf, so the result takes its own reference before the loader goes.
    return GObjectPtr<GdkPixbuf>::retain(pixbuf);
}

std::pair<double, double> framedPictureSize(
    int pixelWidth, int pixelHeight, int scaleFactor, double width, double height, const PictureFrame& frame)
{
    if (pixelWidth <= 0 || pixelHeight <= 0)
        return { 0, 0 };
    // Pixels become points here: 800 by 600 pixels at scale factor 2 are 400 by 300 points. In an
    // area of 240 by 240 with a margin of 20, the room is 200 by 200, the fit 0.5 and the result
    // 200 by 150.
    double scale = std::max(1, scaleFactor);
    double pictureWidth = pixelWidth / scale;
    double pictureHeight = pixelHeight / scale;
    double roomWidth = std::max(0.0, width - 2 * frame.margin);
    double roomHeight = std::max(0.0, height - 2 * frame.margin);
    double fit = std::min(roomWidth / pictureWidth, roomHeight / pictureHeight);
    if (frame.enlarges == PictureFrame::Enlarges::No)
        fit = std::min(fit, 1.0);
    // Written as a negation so that NaN is caught as well; margins that leave no room also end
    // here.
    if (!(fit > 0) || !std::isfinite(fit))
        return { 0, 0 };
    return { pictureWidth * fit, pictureHeight * fit };
}

void drawFramedPicture(GtkWidget* area, cairo_t* cairo, GdkPixbuf* picture, const PictureFrame& frame)
{
    double width = gtk_widget_get_allocated_width(area);
    double height = gtk_widget_get_allocated_height(area);
    if (frame.cornerRadius > 0) {
        roundedRectangle(cairo, 0, 0, width, height, frame.cornerRadius);
        // This clip is not undone here, so the shadow and the picture are cut at the rounded
        // corners too.
        cairo_clip(cairo);
    }
    bool down = frame.direction == PictureFrame::Direction::Down;
    GUniquePtr<cairo_pattern_t> gradient(cairo_pattern_create_linear(0, 0, down ? 0 : width, height));
    for (auto [offset, color] : { std::pair { 0.0, frame.from }, std::pair { 1.0, frame.to } })
        cairo_pattern_add_color_stop_rgba(
            gradient.get(), offset, color.red, color.green, color.blue, color.alpha);
    cairo_set_source(cairo, gradient.get());
    cairo_paint(cairo);

    if (!picture)
        return;
    auto [shownWidth, shownHeight] = framedPictureSize(gdk_pixbuf_get_width(picture),
        gdk_pixbuf_get_height(picture), gtk_widget_get_scale_factor(area), width, height, frame);
    if (!(shownWidth > 0) || !(shownHeight > 0))
        return;
    // On whole points, so a picture at its own size stays sharp.
    double x = std::floor((width - shownWidth) / 2);
    double y = std::floor((height - shownHeight) / 2);
    const auto& shadow = frame.shadow;
    int layers = std::max(1, shadow.layers);
    // Draws from the largest layer to the smallest, so the overlap darkens towards the picture. A
    // spread of 12 in 3 layers grows the shape by 12, 8 and 4, each with a third of the opacity.
    for (int layer = layers; layer >= 1; --layer) {
        double extra = shadow.spread * layer / layers;
        cairo_set_source_rgba(cairo, 0, 0, 0, shadow.opacity / layers);
        roundedRectangle(cairo, x - extra / 2, y + shadow.offset - extra / 2, shownWidth + extra,
            shownHeight + extra, shadow.radius > 0 ? shadow.radius + extra / 2 : 0);
        cairo_fill(cairo);
    }
    cairo_save(cairo);
    // Moved before scaling, so that x and y still count in points.
    cairo_translate(cairo, x, y);
    cairo_scale(
        cairo, shownWidth / gdk_pixbuf_get_width(picture), shownHeight / gdk_pixbuf_get_height(picture));
    gdk_cairo_set_source_pixbuf(cairo, picture, 0, 0);
    // The filter belongs to the current source, so it can only be set after the picture has become
    // that source.
    cairo_pattern_set_filter(cairo_get_source(cairo), CAIRO_FILTER_BEST);
    cairo_paint(cairo);
    cairo_restore(cairo);
}

} // namespace zembrio
