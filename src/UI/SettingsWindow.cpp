// The settings window and its table of tabs.
#include "UI/SettingsWindow.h"

#include "Support/GLibPtr.h"
#include "UI/AISettingsView.h"
#include "UI/AppearanceSettingsView.h"
#include "UI/GeneralSettingsView.h"
#include "UI/GtkFolderChooser.h"
#include "UI/MCPSettingsView.h"
#include "UI/MoodsSettingsView.h"
#include "UI/NotchSettingsView.h"
#include "UI/SettingsForm.h"

#include <algorithm>
#include <string>

namespace zembrio {

namespace {

constexpr int minimumPageHeight = 240;
constexpr int screenMargin = 96;

// What a tab's page is made from.
struct PageServices {
    AppModel& model;
    LoginItem& loginItem;
    UpdateManager& updates;
    FolderChooser& chooser;
    Consent& consent;
    MoodController& moods;
    const WidgetListServices& widgetList;
    MCPSettingsServices* mcp;
    AISettingsServices* ai;
};

// One tab of the window: its value, the page's name in the stack, its title and its page. In the window's
// order; tabs whose page is not built are not in it. The header's switcher shows the titles: a row of bare
// symbols says less than the words a GNOME settings window shows there.
struct TabRow {
    SettingsTab tab;
    const char* name;
    const char* title;
    GtkWidget* (*make)(const PageServices&);
};

// The Updates section stands in the General tab. On screen the tabs go General, Widgets, Moods, Appearance,
// Notch, AI, MCP: Moods before Appearance, unlike SettingsTab's order.
const TabRow tabRows[] = {
    { SettingsTab::General, "general", "General",
        [](const PageServices& services) {
            return makeGeneralSettingsView(
                { services.model, services.loginItem, services.updates, services.chooser, services.consent });
        } },
    { SettingsTab::Widgets, "widgets", "Widgets",
        [](const PageServices& services) {
            return makeWidgetListView(services.model, services.widgetList);
        } },
    { SettingsTab::Moods, "moods", "Moods",
        [](const PageServices& services) {
            return makeMoodsSettingsView(services.moods, services.model.store());
        } },
    { SettingsTab::Appearance, "appearance", "Appearance",
        [](const PageServices& services) { return makeAppearanceSettingsView(services.model.store()); } },
    { SettingsTab::Notch, "notch", "Notch",
        [](const PageServices& services) { return makeNotchSettingsView(services.model.store()); } },
    { SettingsTab::AI, "ai", "AI",
        [](const PageServices& services) {
            return services.ai ? makeAISettingsView(*services.ai)
                               : form::caption("The AI widget builder is not part of this app.");
        } },
    { SettingsTab::MCP, "mcp", "MCP",
        [](const PageServices& services) {
            return services.mcp ? makeMCPSettingsView(*services.mcp)
                                : form::caption("The agent tool server is not part of this app.");
        } },
};

const TabRow* rowForTab(SettingsTab tab)
{
    for (const auto& row : tabRows) {
        if (row.tab == tab)
            return &row;
    }
    return nullptr;
}

const TabRow* rowForName(const char* name)
{
    if (!name)
        return nullptr;
    for (const auto& row : tabRows) {
        if (std::string_view(row.name) == name)
            return &row;
    }
    return nullptr;
}

} // namespace

SettingsWindow::SettingsWindow(SettingsWindowServices services)
    : m_model(services.model)
    , m_widgetList(std::move(services.widgetList))
{
    form::installAppStyle();
    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(m_window, title);
    // The window takes the size of the visible page.
    gtk_window_set_resizable(m_window, FALSE);
    m_chooser = std::make_unique<GtkFolderChooser>(m_window);

    m_stack = GTK_STACK(gtk_stack_new());
    gtk_stack_set_homogeneous(m_stack, FALSE);
    gtk_stack_set_transition_type(m_stack, GTK_STACK_TRANSITION_TYPE_NONE);
    PageServices pageServices { services.model, services.loginItem, services.updates, *m_chooser,
        services.consent, services.moods, m_widgetList, services.mcp, services.ai };
    for (const auto& row : tabRows) {
        // Each page scrolls only where the screen is too short for it; otherwise the window takes its size.
        GtkWidget* page = gtk_scrolled_window_new(nullptr, nullptr);
        GtkScrolledWindow* scrolled = GTK_SCROLLED_WINDOW(page);
        gtk_scrolled_window_set_policy(scrolled, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_set_propagate_natural_width(scrolled, TRUE);
        gtk_scrolled_window_set_propagate_natural_height(scrolled, TRUE);
        gtk_container_add(GTK_CONTAINER(page), row.make(pageServices));
        gtk_stack_add_titled(m_stack, page, row.name, row.title);
    }
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_stack));

    GtkWidget* header = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
    gtk_header_bar_set_title(GTK_HEADER_BAR(header), title);
    GtkWidget* switcher = gtk_stack_switcher_new();
    gtk_stack_switcher_set_stack(GTK_STACK_SWITCHER(switcher), m_stack);
    gtk_header_bar_set_custom_title(GTK_HEADER_BAR(header), switcher);
    gtk_window_set_titlebar(m_window, header);
    gtk_widget_show_all(header);
    gtk_widget_show_all(GTK_WIDGET(m_stack));

    showModelTab();
    // A click on a tab writes the model; the model's tab, set from anywhere, shows its page.
    g_signal_connect(m_stack, "notify::visible-child-name",
        G_CALLBACK(+[](GtkStack* stack, GParamSpec*, gpointer data) {
            if (auto* row = rowForName(gtk_stack_get_visible_child_name(stack)))
                static_cast<SettingsWindow*>(data)->m_model.setSettingsTab(row->tab);
        }),
        this);
    m_modelConnection = m_model.observe([this](AppModel::Property property) {
        if (property == AppModel::Property::SettingsTab)
            showModelTab();
    });
    // Closing hides the window, to be shown again as it was.
    g_signal_connect(m_window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
}

SettingsWindow::~SettingsWindow()
{
    m_modelConnection.reset();
    g_signal_handlers_disconnect_by_data(m_stack, this);
    gtk_widget_destroy(GTK_WIDGET(m_window));
}

void SettingsWindow::present()
{
    showModelTab();
    fitToScreen();
    gtk_window_present(m_window);
}

void SettingsWindow::fitToScreen()
{
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
    GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(m_window));
    GdkMonitor* monitor = shown ? gdk_display_get_monitor_at_window(display, shown) : nullptr;
    if (!monitor)
        monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    // Room for the header bar and the window's frame.
    int height = std::max(minimumPageHeight, area.height - screenMargin);
    GUniquePtr<GList> pages(gtk_container_get_children(GTK_CONTAINER(m_stack)));
    for (GList* page = pages.get(); page; page = page->next)
        gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(page->data), height);
}

std::vector<SettingsTab> SettingsWindow::tabs() const
{
    std::vector<SettingsTab> tabs;
    for (const auto& row : tabRows)
        tabs.push_back(row.tab);
    return tabs;
}

std::optional<SettingsTab> SettingsWindow::visibleTab() const
{
    if (auto* row = rowForName(gtk_stack_get_visible_child_name(m_stack)))
        return row->tab;
    return std::nullopt;
}

void SettingsWindow::chooseTab(SettingsTab tab)
{
    if (auto* row = rowForTab(tab))
        gtk_stack_set_visible_child_name(m_stack, row->name);
}

void SettingsWindow::showModelTab()
{
    if (auto* row = rowForTab(m_model.settingsTab())) {
        gtk_stack_set_visible_child_name(m_stack, row->name);
        return;
    }
    // A tab whose page is not built is not there to show: the model learns which one is.
    if (auto tab = visibleTab())
        m_model.setSettingsTab(*tab);
}

} // namespace zembrio
