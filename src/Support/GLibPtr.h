// Owners for what GLib hands over with the caller to free it: an error and a string, so that no bare
// g_error_free or g_free is left to remember on each path out.
#pragma once

#include <glib.h>

#include <memory>

namespace zembrio {

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};

using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GCharPtr = std::unique_ptr<gchar, GFree>;

} // namespace zembrio
