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

MountinfoEvents::~MountinfoEvents()
{
    close();
}

void MountinfoEvents::observersChanged(SignalObservers observers)
{
    if (observers == SignalObservers::Disconnected) {
        close();
        return;
    }
    if (m_descriptor >= 0)
        return;
    m_descriptor = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (m_descriptor < 0)
        return;
    m_watch = g_unix_fd_add(m_descriptor, static_cast<GIOCondition>(G_IO_PRI | G_IO_ERR), readable, this);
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
    if (m_watch)
        g_source_remove(m_watch);
    m_watch = 0;
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

} // namespace zembrio
