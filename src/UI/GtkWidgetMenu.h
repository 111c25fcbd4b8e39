// The widget context menu as a GTK menu: the rows of WidgetMenuContent, popped up at a point of the screen
// and kept until it closes.
#pragma once

#include "Desktop/DesktopSurfaceServices.h"
#include "Desktop/WidgetMenuContent.h"
#include "Platform/MainQueue.h"
#include "Platform/StatusItem.h"
#include "Support/NotificationCenter.h"

#include <gtk/gtk.h>

namespace zembrio {

// Main thread only; the queue, the notification centre and the services outlive every menu.
class GtkWidgetMenu final : public WidgetMenu {
public:
    GtkWidgetMenu(MainQueue&, NotificationCenter&, WidgetMenuServices);

    std::shared_ptr<PopupMenu> make(
        const WidgetCopy&, const std::string& displayID, WidgetStore&, Actions) override;

    // A GtkMenu of the rows, not shown, as a floating reference; a chosen row's action runs afterwards on the
    // main queue.
    static GtkWidget* build(const StatusMenu&, MainQueue&);

private:
    MainQueue& m_queue;
    NotificationCenter& m_notifications;
    WidgetMenuServices m_services;
};

} // namespace zembrio
