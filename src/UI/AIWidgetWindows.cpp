// The builder windows in GTK 3: a window with a header bar whose content is the conversation column, a
// divider and the preview column, side by side.
#include "UI/AIWidgetWindows.h"

#include "AI/AIChatContent.h"
#include "UI/AIConversationPane.h"
#include "UI/AIPreviewPane.h"
#include "Widgets/WidgetStore.h"

#include <algorithm>

namespace zembrio {

namespace {

namespace content = AIChatContent;

// A horizontal box of the conversation column, the divider and the preview column, in that order: the
// column takes its share of the width (AIChatContent::columnWidth), the divider its own, the preview the
// rest.
struct ZembrioBuilderColumns {
    GtkBox parent;
};
struct ZembrioBuilderColumnsClass {
    GtkBoxClass parent;
};

G_DEFINE_TYPE(ZembrioBuilderColumns, builder_columns, GTK_TYPE_BOX)

void allocateColumns(GtkWidget* widget, GtkAllocation* allocation)
{
    // The box places its own parts and its children first; the children are then placed again here.
    GTK_WIDGET_CLASS(builder_columns_parent_class)->size_allocate(widget, allocation);
    GUniquePtr<GList> children(gtk_container_get_children(GTK_CONTAINER(widget)));
    int x = allocation->x;
    int left = allocation->width;
    int index = 0;
    for (GList* item = children.get(); item; item = item->next, ++index) {
        auto* child = GTK_WIDGET(item->data);
        if (!gtk_widget_get_visible(child))
            continue;
        // GTK wants both sizes asked for before a child is placed.
        int minimum = 0;
        gtk_widget_get_preferred_width(child, &minimum, nullptr);
        int height = 0;
        gtk_widget_get_preferred_height(child, &height, nullptr);
        int width = left;
        if (index == 0)
            width = content::columnWidth(allocation->width);
        else if (item->next)
            width = minimum;
        width = std::max({ 0, minimum, std::min(width, left) });
        GtkAllocation place { x, allocation->y, width, allocation->height };
        gtk_widget_size_allocate(child, &place);
        x += width;
        left = std::max(0, left - width);
    }
}

void builder_columns_class_init(ZembrioBuilderColumnsClass* type)
{
    GTK_WIDGET_CLASS(type)->size_allocate = allocateColumns;
}

void builder_columns_init(ZembrioBuilderColumns*)
{
}

GtkWidget* builderColumns()
{
    return GTK_WIDGET(
        g_object_new(builder_columns_get_type(), "orientation", GTK_ORIENTATION_HORIZONTAL, nullptr));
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
    m_content = builderColumns();
    gtk_widget_set_size_request(m_content, content::minimumWidth, content::minimumHeight);
    GtkWidget* column = m_conversation->widget();
    gtk_widget_set_size_request(column, content::minimumColumn, -1);
    gtk_container_add(GTK_CONTAINER(m_content), column);
    gtk_container_add(GTK_CONTAINER(m_content), gtk_separator_new(GTK_ORIENTATION_VERTICAL));
    m_preview = std::make_unique<AIPreviewPane>(*m_session, services.pasteboard);
    GtkWidget* preview = m_preview->widget();
    gtk_widget_set_size_request(preview, content::minimumPreview, -1);
    gtk_widget_set_hexpand(preview, TRUE);
    gtk_container_add(GTK_CONTAINER(m_content), preview);
    gtk_container_add(GTK_CONTAINER(m_window), m_content);
    // Ctrl+Return sends from anywhere in the window, while the send button is there and enabled.
    auto accelerators = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
    gtk_window_add_accel_group(m_window, accelerators.get());
    gtk_widget_add_accelerator(m_conversation->sendButton(), "clicked", accelerators.get(), GDK_KEY_Return,
        GDK_CONTROL_MASK, GtkAccelFlags(0));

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
    m_preview.reset();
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
        // The app comes forward first, with every window of it, and this one above them.
        if (m_services.activateApp)
            m_services.activateApp();
        gtk_window_present(window->window());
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
