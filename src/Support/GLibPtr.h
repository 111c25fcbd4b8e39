// The holders of everything a C library hands over with the caller to free it, so that no bare unref, free
// or g_source_remove is left to remember on each path out:
// - GUniquePtr<T>: one owner, freed through the one table of deleters below (GLib's types first, then the
//   few of libc, libsecret, cairo, WebKit, curl, libarchive, libical and libpulse that the code receives);
// - GUniqueOutPtr<T>: the same for an out-parameter (GError**, gchar**);
// - GObjectPtr<T>: a shared reference to a GObject;
// - GSourceId: a source on the default main context, removed with its holder, and GIdleCall, one idle call
//   that coalesces the calls asked for before it runs; GBusNameOwner and GBusNameWatch, a bus name owned or
//   watched;
// - XFreePtr<T>: memory Xlib hands over, which has no type of its own to look a deleter up by, and
// MallocPtr<T>
//   the same for memory handed over to free() (XCB's replies and errors).
// A type the table lacks gets a line there rather than a deleter of its own.
#pragma once

#include "Support/UniqueHandle.h"

#include <dirent.h>
#include <gio/gio.h>
#include <glib-object.h>
#include <glib.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

// The libraries that not every program links are declared here rather than included, so that only the
// files that use their holders need them; each such file includes the library's own header too, which
// checks these declarations against it.
extern "C" {
typedef struct _SecretValue SecretValue;
void secret_value_unref(gpointer);
typedef struct _cairo_region cairo_region_t;
void cairo_region_destroy(cairo_region_t*);
typedef struct _cairo_surface cairo_surface_t;
void cairo_surface_destroy(cairo_surface_t*);
typedef struct _cairo cairo_t;
void cairo_destroy(cairo_t*);
typedef struct _cairo_pattern cairo_pattern_t;
void cairo_pattern_destroy(cairo_pattern_t*);
typedef struct xcb_connection_t xcb_connection_t;
void xcb_disconnect(xcb_connection_t*);
typedef struct _PangoFontDescription PangoFontDescription;
void pango_font_description_free(PangoFontDescription*);
typedef struct _PangoAttrList PangoAttrList;
void pango_attr_list_unref(PangoAttrList*);
typedef struct _WebKitUserContentFilter WebKitUserContentFilter;
void webkit_user_content_filter_unref(WebKitUserContentFilter*);
struct curl_slist;
// libarchive's one free for readers and writers alike: archive_read_free and archive_write_free both call it.
struct archive;
int archive_free(struct archive*);
struct archive_entry;
void archive_entry_free(struct archive_entry*);
struct ifaddrs;
void freeifaddrs(struct ifaddrs*) noexcept;
int XFree(void*);
typedef struct _XRRMonitorInfo XRRMonitorInfo;
void XRRFreeMonitors(XRRMonitorInfo*);
typedef struct icalcomponent_impl icalcomponent;
void icalcomponent_free(icalcomponent*);
typedef struct icalrecur_iterator_impl icalrecur_iterator;
void icalrecur_iterator_free(icalrecur_iterator*);
typedef struct pa_context pa_context;
void pa_context_unref(pa_context*);
typedef struct pa_glib_mainloop pa_glib_mainloop;
void pa_glib_mainloop_free(pa_glib_mainloop*);
typedef struct pa_mainloop pa_mainloop;
void pa_mainloop_free(pa_mainloop*);
typedef struct pa_operation pa_operation;
void pa_operation_unref(pa_operation*);
}

namespace zembrio {

// The function that frees a T, or drops the reference held to it; nothing to do for null.
template <typename T, auto free> struct GPtrFree {
    void operator()(T* pointer) const
    {
        if (pointer)
            free(pointer);
    }
};

// libcurl is loaded on the first widget fetch (Bridge/CurlLibrary.h); its lists are freed through it.
void freeCurlList(curl_slist*);

// The table, kept one line for each type. A type without a line has no definition, and does not compile.
template <typename T> struct GPtrDeleter;
// clang-format off
template <> struct GPtrDeleter<GError> : GPtrFree<GError, g_error_free> { };
template <> struct GPtrDeleter<char> : GPtrFree<char, g_free> { };
template <> struct GPtrDeleter<char*> : GPtrFree<char*, g_strfreev> { };
template <> struct GPtrDeleter<GVariant> : GPtrFree<GVariant, g_variant_unref> { };
template <> struct GPtrDeleter<GVariantIter> : GPtrFree<GVariantIter, g_variant_iter_free> { };
template <> struct GPtrDeleter<GMainLoop> : GPtrFree<GMainLoop, g_main_loop_unref> { };
template <> struct GPtrDeleter<GBytes> : GPtrFree<GBytes, g_bytes_unref> { };
template <> struct GPtrDeleter<GUri> : GPtrFree<GUri, g_uri_unref> { };
template <> struct GPtrDeleter<GList> : GPtrFree<GList, g_list_free> { };
template <> struct GPtrDeleter<GSList> : GPtrFree<GSList, g_slist_free> { };
template <> struct GPtrDeleter<GDir> : GPtrFree<GDir, g_dir_close> { };
template <> struct GPtrDeleter<GKeyFile> : GPtrFree<GKeyFile, g_key_file_unref> { };
template <> struct GPtrDeleter<GDateTime> : GPtrFree<GDateTime, g_date_time_unref> { };
template <> struct GPtrDeleter<GTimeZone> : GPtrFree<GTimeZone, g_time_zone_unref> { };
template <> struct GPtrDeleter<GChecksum> : GPtrFree<GChecksum, g_checksum_free> { };
template <> struct GPtrDeleter<GMainContext> : GPtrFree<GMainContext, g_main_context_unref> { };
template <> struct GPtrDeleter<GSettingsSchema> : GPtrFree<GSettingsSchema, g_settings_schema_unref> { };
template <> struct GPtrDeleter<GSettingsSchemaKey> : GPtrFree<GSettingsSchemaKey, g_settings_schema_key_unref> { };
template <> struct GPtrDeleter<GSettingsSchemaSource> : GPtrFree<GSettingsSchemaSource, g_settings_schema_source_unref> { };
template <> struct GPtrDeleter<GDBusNodeInfo> : GPtrFree<GDBusNodeInfo, g_dbus_node_info_unref> { };
template <> struct GPtrDeleter<SecretValue> : GPtrFree<SecretValue, secret_value_unref> { };
template <> struct GPtrDeleter<cairo_region_t> : GPtrFree<cairo_region_t, cairo_region_destroy> { };
template <> struct GPtrDeleter<cairo_surface_t> : GPtrFree<cairo_surface_t, cairo_surface_destroy> { };
template <> struct GPtrDeleter<cairo_t> : GPtrFree<cairo_t, cairo_destroy> { };
template <> struct GPtrDeleter<cairo_pattern_t> : GPtrFree<cairo_pattern_t, cairo_pattern_destroy> { };
template <> struct GPtrDeleter<xcb_connection_t> : GPtrFree<xcb_connection_t, xcb_disconnect> { };
template <> struct GPtrDeleter<PangoFontDescription> : GPtrFree<PangoFontDescription, pango_font_description_free> { };
template <> struct GPtrDeleter<PangoAttrList> : GPtrFree<PangoAttrList, pango_attr_list_unref> { };
template <> struct GPtrDeleter<WebKitUserContentFilter> : GPtrFree<WebKitUserContentFilter, webkit_user_content_filter_unref> { };
template <> struct GPtrDeleter<curl_slist> : GPtrFree<curl_slist, freeCurlList> { };
template <> struct GPtrDeleter<DIR> : GPtrFree<DIR, closedir> { };
template <> struct GPtrDeleter<archive> : GPtrFree<archive, archive_free> { };
template <> struct GPtrDeleter<archive_entry> : GPtrFree<archive_entry, archive_entry_free> { };
template <> struct GPtrDeleter<ifaddrs> : GPtrFree<ifaddrs, freeifaddrs> { };
template <> struct GPtrDeleter<XRRMonitorInfo> : GPtrFree<XRRMonitorInfo, XRRFreeMonitors> { };
template <> struct GPtrDeleter<icalcomponent> : GPtrFree<icalcomponent, icalcomponent_free> { };
template <> struct GPtrDeleter<icalrecur_iterator> : GPtrFree<icalrecur_iterator, icalrecur_iterator_free> { };
template <> struct GPtrDeleter<pa_context> : GPtrFree<pa_context, pa_context_unref> { };
template <> struct GPtrDeleter<pa_glib_mainloop> : GPtrFree<pa_glib_mainloop, pa_glib_mainloop_free> { };
template <> struct GPtrDeleter<pa_mainloop> : GPtrFree<pa_mainloop, pa_mainloop_free> { };
template <> struct GPtrDeleter<pa_operation> : GPtrFree<pa_operation, pa_operation_unref> { };
// clang-format on

// A source held is one its holder attached: dropping it destroys it, so that it never dispatches again, and
// then drops the reference.
template <> struct GPtrDeleter<GSource> {
    void operator()(GSource* source) const
    {
        if (!source)
            return;
        g_source_destroy(source);
        g_source_unref(source);
    }
};

template <typename T> using GUniquePtr = std::unique_ptr<T, GPtrDeleter<T>>;

// Passed as `error.out()` where a call fills a T** (a GError, a string); whatever a previous call left in
// it is freed first, so one holder serves several calls in turn.
template <typename T> class GUniqueOutPtr {
public:
    GUniqueOutPtr() = default;
    ~GUniqueOutPtr() { GPtrDeleter<T>()(m_pointer); }
    GUniqueOutPtr(const GUniqueOutPtr&) = delete;
    GUniqueOutPtr& operator=(const GUniqueOutPtr&) = delete;

    T** out()
    {
        GPtrDeleter<T>()(std::exchange(m_pointer, nullptr));
        return &m_pointer;
    }

    T* get() const { return m_pointer; }
    T* operator->() const { return m_pointer; }
    explicit operator bool() const { return m_pointer; }

    // Hands what the call left over to a holder of its own, leaving this one empty.
    GUniquePtr<T> release() { return GUniquePtr<T>(std::exchange(m_pointer, nullptr)); }

private:
    T* m_pointer { nullptr };
};

// A shared reference to a GObject: copies add a reference, destruction drops one.
template <typename T> class GObjectPtr {
public:
    GObjectPtr() = default;
    GObjectPtr(const GObjectPtr& other)
        : m_object(other.m_object)
    {
        if (m_object)
            g_object_ref(m_object);
    }
    GObjectPtr(GObjectPtr&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    GObjectPtr& operator=(GObjectPtr other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~GObjectPtr()
    {
        if (m_object)
            g_object_unref(m_object);
    }

    // Takes over the caller's reference; a floating reference (a new GTK widget) is sunk first, so the
    // holder always owns exactly one full reference.
    static GObjectPtr adopt(T* object)
    {
        GObjectPtr holder;
        if (object && g_object_is_floating(object))
            g_object_ref_sink(object);
        holder.m_object = object;
        return holder;
    }
    // Adds a reference of its own to an object the caller does not own.
    static GObjectPtr retain(T* object)
    {
        GObjectPtr holder;
        holder.m_object = object ? static_cast<T*>(g_object_ref(object)) : nullptr;
        return holder;
    }

    T* get() const { return m_object; }
    explicit operator bool() const { return m_object; }

private:
    T* m_object { nullptr };
};

// The id of a source attached to the default main context (g_idle_add, g_unix_fd_add and the like); the
// holder removes the source when it goes or takes another, so that no callback reaches a destroyed owner.
// Its own callback, when it returns G_SOURCE_REMOVE, calls release() first. Made, used and destroyed on the
// main loop's thread.
struct GSourceIdTraits {
    using Handle = guint;
    static constexpr Handle none = 0;
    static void close(Handle id) { g_source_remove(id); }
};

using GSourceId = UniqueHandle<GSourceIdTraits>;

// A bus name owned, or one watched, through g_bus_own_name_on_connection and g_bus_watch_name_on_connection:
// the holder stops owning or watching it, after which none of its callbacks run. Main thread only.
struct GBusNameOwnerTraits {
    using Handle = guint;
    static constexpr Handle none = 0;
    static void close(Handle id) { g_bus_unown_name(id); }
};
using GBusNameOwner = UniqueHandle<GBusNameOwnerTraits>;

struct GBusNameWatchTraits {
    using Handle = guint;
    static constexpr Handle none = 0;
    static void close(Handle id) { g_bus_unwatch_name(id); }
};
using GBusNameWatch = UniqueHandle<GBusNameWatchTraits>;

// A call on the next idle turn of the main loop: calls asked for before then coalesce into that one, and
// none runs once the holder is gone. Made, used and destroyed on the main loop's thread.
class GIdleCall {
public:
    explicit GIdleCall(std::function<void()> callback)
        : m_callback(std::move(callback))
    {
    }
    GIdleCall(const GIdleCall&) = delete;
    GIdleCall& operator=(const GIdleCall&) = delete;

    bool isPending() const { return bool(m_idle); }

    void schedule()
    {
        if (m_idle)
            return;
        m_idle.reset(g_idle_add(
            [](gpointer data) -> gboolean {
                auto* self = static_cast<GIdleCall*>(data);
                self->m_idle.release();
                // A copy: the call may destroy its holder.
                auto callback = self->m_callback;
                callback();
                return G_SOURCE_REMOVE;
            },
            this));
    }

private:
    std::function<void()> m_callback;
    GSourceId m_idle;
};

struct XFreeDeleter {
    void operator()(void* memory) const
    {
        if (memory)
            XFree(memory);
    }
};

template <typename T> using XFreePtr = std::unique_ptr<T, XFreeDeleter>;

struct MallocFreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};

template <typename T> using MallocPtr = std::unique_ptr<T, MallocFreeDeleter>;

} // namespace zembrio
