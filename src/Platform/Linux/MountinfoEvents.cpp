// The mount table watch: poll(2) reports POLLPRI and POLLERR on an open mountinfo file after every change,
// until the file is read again from its start.
#include "Platform/Linux/MountinfoEvents.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>

namespace zembrio {

MountinfoEvents::MountinfoEvents()
    : MountEvents([this](SignalObservers observers) { observersChanged(observers); })
{
}

void MountinfoEvents::observersChanged(SignalObservers observers)
{
    if (observers == SignalObservers::Disconnected) {
        close();
        return;
    }
    if (m_descriptor)
        return;
    m_descriptor.reset(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (!m_descriptor)
        return;
    m_watch.reset(
        g_unix_fd_add(m_descriptor.get(), static_cast<GIOCondition>(G_IO_PRI | G_IO_ERR), readable, this));
}

gboolean MountinfoEvents::readable(gint descriptor, GIOCondition, gpointer data)
{
    auto* events = static_cast<MountinfoEvents*>(data);
    // Reading the table to its end and seeking back clears the flags until the next change.
    char buffer[4096];
    while (::read(descriptor, buffer, sizeof buffer) > 0) { }
    ::lseek(descriptor, 0, SEEK_SET);
    events->changed.emit();
    return G_SOURCE_CONTINUE;
}

void MountinfoEvents::close()
{
    m_watch.reset();
    m_descriptor.reset();
}

} // namespace zembrio
