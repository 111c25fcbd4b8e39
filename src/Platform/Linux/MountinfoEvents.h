// Mount events from the kernel's mount table: /proc/self/mountinfo becomes readable with an error flag
// whenever a mount is added or removed, and a GLib watch on it wakes the main loop.
#pragma once

#include "Platform/MountEvents.h"
#include "Support/FileDescriptor.h"
#include "Support/GLibPtr.h"

#include <glib.h>

namespace zembrio {

// Made, used and destroyed on the main loop's thread (the default GLib main context).
class MountinfoEvents final : public MountEvents {
public:
    MountinfoEvents() = default;
    MountinfoEvents(const MountinfoEvents&) = delete;
    MountinfoEvents& operator=(const MountinfoEvents&) = delete;

    // Opens the table when a handler is set and closes it when the handler is removed.
    void setChangeHandler(std::function<void()>) override;

private:
    static gboolean changed(gint descriptor, GIOCondition, gpointer events);
    void close();

    std::function<void()> m_handler;
    FileDescriptor m_descriptor;
    GSourceId m_watch; // after the descriptor, so that it goes first
};

} // namespace zembrio
