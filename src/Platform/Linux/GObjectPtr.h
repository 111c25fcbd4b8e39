// A shared reference to a GObject: copies add a reference, destruction drops one, so no bare
// g_object_unref is left to remember.
#pragma once

#include <glib-object.h>

#include <utility>

namespace zembrio {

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

} // namespace zembrio
