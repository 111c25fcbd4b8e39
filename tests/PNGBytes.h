// The bytes of a cairo surface as a PNG file, for tests that hand a picture to code that decodes one.
#pragma once

#include <cairo.h>

#include <string>

namespace zembrio::testing {

inline std::string pngBytes(cairo_surface_t* surface)
{
    std::string bytes;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    return bytes;
}

} // namespace zembrio::testing
