// The settings panel's window: a header bar with the copy's title and a close button over the form.
#include "UI/GtkWidgetSettingsPanel.h"

#include "App/WidgetSettingsContent.h"
#include "Desktop/HiddenElements.h"
#include "Widgets/WidgetStore.h"

#include <cmath>

namespace zembrio {

namespace {

namespace content = WidgetSettingsContent;

ScreenRect rectOf(const GdkRectangle& rectangle)
{
    return { double(rectangle.x), double(rectangle.y), double(rectangle.width), double(rectangle.height) };
}

} // namespace

// Fills the list in GDK's monitor order, so primary is an index into the returned vector. Pass
// primary in empty: it is written when a monitor matches, and otherwise falls back to 0 only if it
// holds nothing. With no display or no monitors it is left as it was.
std::vector<content::PanelScreen> panelScreens(GdkDisplay* display, std::optional<std::size_t>& primary)
{
    std::vector<content::PanelScreen> screens;
    if (!display)
        return screens;
    GdkMonitor* main = gdk_display_get_primary_monitor(display);
    for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, index);
        GdkRectangle frame;
        GdkRectangle work;
        gdk_monitor_get_geometry(monitor, &frame);
        gdk_monitor_get_workarea(monitor, &work);
        // The size before the push is the index this monitor is about to get: for the second
        // monitor the list holds one entry, so primary becomes 1. When GDK knows no primary
        // monitor, main is null and nothing matches.
        if (monitor == main)
            primary = screens.size();
        screens.push_back({ rectOf(frame), rectOf(work) });
    }
    if (!primary && !screens.empty())
        primary = 0;
    return screens;
}

GtkWidgetSettingsPanel::GtkWidgetSettingsPanel(WidgetSettingsFormServices services)
    : m_services(std::move(services))
{
}

// Destroying the window runs the "destroy" handler below, which still writes to m_panel; that
// works because members live on until the destructor's body has ended.
GtkWidgetSettingsPanel::~GtkWidgetSettingsPanel()
{
    if (m_panel)
        gtk_widget_destroy(m_panel);
}

void GtkWidgetSettingsPanel::show(const WidgetCopy& copy, WidgetStore& store, ScreenPoint near)
{
    // The old window's "destroy" handler clears m_panel here, before the new window is stored in
    // it.
    if (m_panel)
        gtk_widget_destroy(m_panel);
    // Static so that the reference below has an empty list to bind to when the store has no schema
    // for the widget.
    static const std::vector<SettingField> noFields;
    auto found = store.schemas().find(copy.widget.id);
    const auto& schema = found == store.schemas().end() ? noFields : found->second;
    double height = content::panelHeight(schema, store, copy, m_services.hiddenElements.widgetSites());

    GtkWidget* panel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    m_panel = panel;
    gtk_window_set_type_hint(GTK_WINDOW(panel), GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_keep_above(GTK_WINDOW(panel), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(panel), TRUE);
    std::string title = content::panelTitle(store, copy);
    gtk_window_set_title(GTK_WINDOW(panel), title.c_str());
    GtkWidget* header = gtk_header_bar_new();
    gtk_header_bar_set_title(GTK_HEADER_BAR(header), title.c_str());
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
    // Nothing before the colon and "close" after it: a close button at the end, whatever buttons
    // the desktop's own layout asks for.
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(header), ":close");
    gtk_window_set_titlebar(GTK_WINDOW(panel), header);

    GtkWidget* form = makeWidgetSettingsForm(copy, store, m_services);
    // The request is a lower bound: the user can resize the window, but not below the form's
    // minimum.
    gtk_widget_set_size_request(
        form, static_cast<int>(content::panelMinimumWidth), static_cast<int>(content::panelMinimumHeight));
    gtk_container_add(GTK_CONTAINER(panel), form);
    int contentHeight = static_cast<int>(std::lround(height));
    gtk_window_set_default_size(GTK_WINDOW(panel), static_cast<int>(content::panelWidth), contentHeight);

    // The frame: the content and the header bar above it.
    gtk_widget_show_all(header);
    int headerHeight = 0;
    // Measured after the header's children are shown, since hidden children add nothing to its
    // height. A content height of 412.6 rounds to 413, and with a header of 47 the panel is placed
    // as 460 high.
    gtk_widget_get_preferred_height(header, nullptr, &headerHeight);
    std::optional<std::size_t> primary;
    auto screens = panelScreens(gtk_widget_get_display(panel), primary);
    auto origin
        = content::panelOrigin(near, content::panelWidth, contentHeight + headerHeight, screens, primary);
    // Moved before it is shown, so that it doesn't first appear somewhere else.
    gtk_window_move(
        GTK_WINDOW(panel), static_cast<int>(std::lround(origin.x)), static_cast<int>(std::lround(origin.y)));

    // Also runs when the user closes the panel, after which window() gives null. The comparison
    // keeps a window that is no longer the current one from clearing the pointer to its successor.
    g_signal_connect(panel, "destroy", G_CALLBACK(+[](GtkWidget* closed, GtkWidgetSettingsPanel* owner) {
        if (owner->m_panel == closed)
            owner->m_panel = nullptr;
    }),
        this);
    gtk_widget_show_all(panel);
    gtk_window_present(GTK_WINDOW(panel));
}

} // namespace zembrio
