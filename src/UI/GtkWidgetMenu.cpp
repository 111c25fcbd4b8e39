// The GTK form of the widget context menu. While it is open the desktop hears "menuDidBeginTracking" and,
// once it closes, "menuDidEndTracking"; it is destroyed on the main loop after it closed, once the chosen
// row (whose "activate" GTK emits after "deactivate") has been handled.
#include "UI/GtkWidgetMenu.h"

#include "Desktop/MenuTrackingGate.h"
#include "Support/GLibPtr.h"

#include <atk/atk.h>
#include <cmath>

namespace zembrio {

namespace {

// What one row does when chosen, with the queue that runs it.
struct RowAction {
    MainQueue& queue;
    std::function<void()> action;
};

void rowActivated(GtkMenuItem*, gpointer data)
{
    auto* row = static_cast<RowAction*>(data);
    if (row->action)
        row->queue.post(row->action);
}

void freeRowAction(gpointer data, GClosure*)
{
    delete static_cast<RowAction*>(data);
}

// An open menu: it holds a reference to the menu until it is destroyed, and is freed with the menu's signal
// handlers.
struct OpenMenu {
    MainQueue& queue;
    NotificationCenter& notifications;
    GObjectPtr<GtkWidget> menu;
    bool closed { false };
};

void close(OpenMenu& open)
{
    if (open.closed)
        return;
    open.closed = true;
    open.notifications.post(MenuTrackingGate::didEndTrackingNotification);
    open.queue.post([menu = open.menu] { gtk_widget_destroy(menu.get()); });
}

void menuDeactivated(GtkMenuShell*, gpointer data)
{
    close(*static_cast<OpenMenu*>(data));
}

void freeOpenMenu(gpointer data, GClosure*)
{
    delete static_cast<OpenMenu*>(data);
}

class GtkPopupMenu final : public PopupMenu {
public:
    GtkPopupMenu(StatusMenu rows, std::string title, MainQueue& queue, NotificationCenter& notifications)
        : m_rows(std::move(rows))
        , m_title(std::move(title))
        , m_queue(queue)
        , m_notifications(notifications)
    {
    }

    StatusMenu& rows() override { return m_rows; }

    void popUp(ScreenPoint point) override
    {
        if (m_menu || !std::isfinite(point.x) || !std::isfinite(point.y))
            return;
        m_menu = GObjectPtr<GtkWidget>::adopt(GtkWidgetMenu::build(m_rows, m_queue));
        GtkWidget* menu = m_menu.get();
        atk_object_set_name(gtk_widget_get_accessible(menu), m_title.c_str());
        auto* open = new OpenMenu { m_queue, m_notifications, m_menu };
        g_signal_connect_data(
            menu, "deactivate", G_CALLBACK(menuDeactivated), open, freeOpenMenu, GConnectFlags(0));
        m_notifications.post(MenuTrackingGate::didBeginTrackingNotification);
        gtk_widget_show_all(menu);
        GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(menu));
        GdkRectangle at { static_cast<int>(std::lround(point.x)), static_cast<int>(std::lround(point.y)), 1,
            1 };
        gtk_menu_popup_at_rect(
            GTK_MENU(menu), root, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
        // GTK gives up without a word when it cannot grab the pointer: the menu is closed at once then.
        if (!gtk_widget_get_visible(menu))
            close(*open);
    }

private:
    StatusMenu m_rows;
    std::string m_title;
    MainQueue& m_queue;
    NotificationCenter& m_notifications;
    // Built when it pops up, once.
    GObjectPtr<GtkWidget> m_menu;
};

} // namespace

GtkWidgetMenu::GtkWidgetMenu(MainQueue& queue, NotificationCenter& notifications, WidgetMenuServices services)
    : m_queue(queue)
    , m_notifications(notifications)
    , m_services(std::move(services))
{
}

std::shared_ptr<PopupMenu> GtkWidgetMenu::make(
    const WidgetCopy& copy, const std::string& displayID, WidgetStore& store, Actions actions)
{
    WidgetMenuContent content = WidgetMenuContent::make(copy, displayID, store, actions, m_services);
    return std::make_shared<GtkPopupMenu>(
        std::move(content.items), std::move(content.title), m_queue, m_notifications);
}

GtkWidget* GtkWidgetMenu::build(const StatusMenu& rows, MainQueue& queue)
{
    GtkWidget* menu = gtk_menu_new();
    for (const StatusMenuItem& row : rows) {
        GtkWidget* item = nullptr;
        if (row.kind == StatusMenuItem::Kind::Separator) {
            item = gtk_separator_menu_item_new();
        } else if (row.tick == StatusMenuItem::Tick::On) {
            item = gtk_check_menu_item_new_with_label(row.title.c_str());
            // Before the handler is connected: setting the tick emits "activate".
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
        } else {
            item = gtk_menu_item_new_with_label(row.title.c_str());
        }
        if (row.kind == StatusMenuItem::Kind::Entry) {
            gtk_widget_set_sensitive(item, row.enabled == StatusMenuItem::Enabled::Yes);
            if (!row.submenu.empty()) {
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build(row.submenu, queue));
            } else if (row.enabled == StatusMenuItem::Enabled::Yes && row.action) {
                g_signal_connect_data(item, "activate", G_CALLBACK(rowActivated),
                    new RowAction { queue, row.action }, freeRowAction, GConnectFlags(0));
            }
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    return menu;
}

} // namespace zembrio
