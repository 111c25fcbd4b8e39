// The builder windows in GTK 3: a window with a header bar whose content is the conversation column, a
// divider and the preview column, side by side.
#include "UI/AIWidgetWindows.h"

#include "AI/AIChatContent.h"
#include "UI/AIConversationPane.h"
#include "Widgets/WidgetStore.h"

#include <algorithm>

namespace zembrio {

namespace {

namespace content = AIChatContent;

// Keeps the column's share of the width as the window's content changes size.
void followWidth(GtkWidget* content, GtkWidget* column)
{
    g_signal_connect(content, "size-allocate",
        G_CALLBACK(+[](GtkWidget*, GdkRectangle* allocation, gpointer data) {
            auto* column = static_cast<GtkWidget*>(data);
            int width = content::columnWidth(allocation->width);
            int current = 0;
            gtk_widget_get_size_request(column, &current, nullptr);
            if (current == width)
                return;
            // Not inside this allocation: the next layout takes it.
            g_idle_add_full(
                G_PRIORITY_HIGH_IDLE,
                +[](gpointer data) -> gboolean {
                    auto* column = static_cast<GtkWidget*>(data);
                    GtkWidget* content = gtk_widget_get_parent(column);
                    if (content)
                        gtk_widget_set_size_request(
                            column, content::columnWidth(gtk_widget_get_allocated_width(content)), -1);
                    g_object_unref(column);
                    return G_SOURCE_REMOVE;
                },
                g_object_ref(column), nullptr);
        }),
        column);
}

} // namespace

AIWidgetWindow::AIWidgetWindow(
    AIWidgetSession::Mode mode, const std::string& title, const AIWidgetWindowsServices& services)
    : m_session(std::make_unique<AIWidgetSession>(std::move(mode), services.session))
{
    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_role(m_window, "ai-builder");
    if (services.application)
        gtk_window_set_application(m_window, services.application);
    // Set once: a later rename of the widget leaves it.
    GtkWidget* header = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
    gtk_header_bar_set_title(GTK_HEADER_BAR(header), title.c_str());
    gtk_window_set_titlebar(m_window, header);
    gtk_window_set_title(m_window, title.c_str());

    m_conversation = std::make_unique<AIConversationPane>(*m_session,
        AIConversationPaneServices {
            services.session.queue, services.session.config, services.openAISettings });
    m_content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_size_request(m_content, content::minimumWidth, content::minimumHeight);
    GtkWidget* column = m_conversation->widget();
    gtk_widget_set_size_request(column, content::columnWidth(content::windowWidth), -1);
    gtk_container_add(GTK_CONTAINER(m_content), column);
    gtk_container_add(GTK_CONTAINER(m_content), gtk_separator_new(GTK_ORIENTATION_VERTICAL));
    GtkWidget* preview = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_size_request(preview, content::minimumPreview, -1);
    gtk_widget_set_hexpand(preview, TRUE);
    gtk_container_add(GTK_CONTAINER(m_content), preview);
    followWidth(m_content, column);
    gtk_container_add(GTK_CONTAINER(m_window), m_content);

    gtk_window_set_default_size(m_window, content::windowWidth, content::windowHeight);
    gtk_window_set_position(m_window, GTK_WIN_POS_CENTER);
    gtk_widget_show_all(m_content);
    gtk_widget_show_all(header);
    m_conversation->focusComposer();
}

AIWidgetWindow::~AIWidgetWindow()
{
    // The column's widgets go with the window, the column's own state after them.
    gtk_widget_destroy(GTK_WIDGET(m_window));
    m_conversation.reset();
}

std::string AIWidgetWindows::editTitle(const std::string& displayName)
{
    return "Change \u201c" + displayName + "\u201d with AI";
}

AIWidgetWindows::AIWidgetWindows(AIWidgetWindowsServices services)
    : m_services(std::move(services))
{
}

AIWidgetWindows::~AIWidgetWindows() = default;

void AIWidgetWindows::edit(const WidgetCopy& copy, const std::optional<std::string>& prompt)
{
    for (auto& window : m_windows) {
        const auto& mode = window->session().mode();
        if (!mode.isEdit() || !(*mode.edit == copy))
            continue;
        gtk_window_present(window->window());
        if (m_services.activateApp)
            m_services.activateApp();
        if (prompt)
            window->session().send(*prompt);
        return;
    }
    open(AIWidgetSession::Mode::editing(copy), prompt);
}

void AIWidgetWindows::create(const std::optional<std::string>& prompt)
{
    open(AIWidgetSession::Mode::create(), prompt);
}

void AIWidgetWindows::open(AIWidgetSession::Mode mode, const std::optional<std::string>& prompt)
{
    std::string title
        = mode.isEdit() ? editTitle(m_services.session.store.displayName(mode.edit->widget)) : createTitle;
    auto window = std::make_unique<AIWidgetWindow>(std::move(mode), title, m_services);
    g_signal_connect(window->window(), "delete-event",
        G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
            static_cast<AIWidgetWindows*>(data)->close(GTK_WINDOW(widget));
            return TRUE;
        }),
        this);
    auto& opened = *m_windows.emplace_back(std::move(window));
    if (m_services.activateApp)
        m_services.activateApp();
    gtk_window_present(opened.window());
    if (prompt)
        opened.session().send(*prompt);
}

void AIWidgetWindows::close(GtkWindow* closing)
{
    auto found = std::find_if(m_windows.begin(), m_windows.end(),
        [closing](const std::unique_ptr<AIWidgetWindow>& window) { return window->window() == closing; });
    if (found == m_windows.end())
        return;
    (*found)->session().discard();
    // Taken out of the list before it goes, so that nothing it calls finds it there.
    auto window = std::move(*found);
    m_windows.erase(found);
}

} // namespace zembrio
