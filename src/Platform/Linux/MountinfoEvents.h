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
    MountinfoEvents();
    MountinfoEvents(const MountinfoEvents&) = delete;
    MountinfoEvents& operator=(const MountinfoEvents&) = delete;

private:
    // Opens the table when changed gets its first listener and closes it when the last one leaves.
    void observersChanged(SignalObservers);
    static gboolean readable(gint descriptor, GIOCondition, gpointer events);
    void close();

    FileDescriptor m_descriptor;
    GSourceId m_watch; // after the descriptor, so that it goes first
};

} // namespace zembrio
