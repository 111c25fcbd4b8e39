// Pictures of text drawn with cairo, for the recognition tests and the benchmark: dark text on white.
#pragma once

#include "Platform/PictureCoder.h"

#include <cairo.h>
#include <string>
#include <vector>

namespace zembrio::textpictures {

// The lines drawn one below the other in a sans-serif face of the given size, from the top left.
inline PictureCoder::Picture textPicture(
    int width, int height, const std::vector<std::string>& lines, double size)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    double y = size * 1.4;
    for (const auto& line : lines) {
        cairo_move_to(cr, size * 0.5, y);
        cairo_show_text(cr, line.c_str());
        y += size * 1.5;
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    PictureCoder::Picture picture { width, height, false, {} };
    picture.pixels.reserve(static_cast<std::size_t>(width) * height * 3);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const unsigned char* pixel = data + row * stride + column * 4;
            picture.pixels.insert(picture.pixels.end(), { pixel[2], pixel[1], pixel[0] });
        }
    }
    cairo_surface_destroy(surface);
    return picture;
}

} // namespace zembrio::textpictures
