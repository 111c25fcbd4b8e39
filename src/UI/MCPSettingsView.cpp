// The MCP tab in GTK, binding MCPSettingsContent to a grouped form. The page owns the content; the controls'
// handlers find it through the page, so none runs after the page is gone.
#include "UI/MCPSettingsView.h"

#include "Support/PlatformTexts.h"
#include "UI/SettingsForm.h"
#include "UI/SymbolImage.h"

#include <string>
#include <vector>

namespace zembrio {

namespace {

// Builds the settings page and hangs on it one state object holding the content model and pointers
// to the controls that change. The switch, the configuration buttons and the copy button pass the
// user's action to the content and then call refresh(), which writes the content's values back
// into the widgets. That write-back makes GTK emit the same signals as a click, so the updating
// flag tells the handlers to ignore it. Pasting finishes on a later turn of the main loop and
// finds the state again through the page's object data.
constexpr const char* pageKey = "zembrio-mcp-settings";
constexpr const char* clientKey = "zembrio-mcp-client";
constexpr int pageWidth = 580;
constexpr int minimumHeight = 420;

class MCPSettingsPage {
public:
    MCPSettingsPage(MCPSettingsServices& services, GtkBox* page);

    MCPSettingsContent content;
    // Uses the control pointers below, which are null until makeMCPSettingsView fills them in, so
    // the first call has to wait until the whole form is built.
    void refresh();

    // A plain pointer with no reference held. The page owns this object, so a counted reference
    // back would keep both alive for good.
    GtkBox* page {};
    GtkSwitch* toggle {};
    GtkWidget* statusBox {};
    GtkLabel* setupText {};
    GtkButton* copyButton {};
    GtkLabel* clientCaption {};
    // Kept in the order of MCPSettingsContent::clients, because refresh() pairs segments[i] with
    // clients[i]. Adding a button out of that order would light the wrong one.
    std::vector<GtkToggleButton*> segments;
    bool updating { false };
};

MCPSettingsPage::MCPSettingsPage(MCPSettingsServices& services, GtkBox* page)
    : content(services)
    , page(page)
{
}

void MCPSettingsPage::refresh()
{
    // Set before the first control is touched and cleared after the last. Without it, setting the
    // switch here would run its handler, which would call setEnabled() and then refresh() again
    // from inside this call.
    updating = true;
    gtk_switch_set_active(toggle, content.enabled());
    // The segments are independent toggle buttons, not a radio group, so exclusivity comes from
    // this loop. Clicking the segment that is already pressed releases it, its handler chooses the
    // same client, and the loop presses it again.
    for (std::size_t i = 0; i < segments.size(); ++i)
        gtk_toggle_button_set_active(segments[i], MCPSettingsContent::clients[i] == content.client());
    gtk_label_set_text(setupText, content.text().c_str());
    gtk_button_set_label(copyButton, content.copied() ? "Copied" : "Copy");
    gtk_label_set_text(clientCaption, std::string(MCPSettingsContent::caption(content.client())).c_str());

    // The status row is emptied and refilled on each refresh, so icon, text and style class change
    // together: a running server gives the checkmark, "Running" and zembrio-success, a stopped one
    // the cross, "Stopped" and dim-label.
    gtk_container_foreach(
        GTK_CONTAINER(statusBox), [](GtkWidget* child, gpointer) { gtk_widget_destroy(child); }, nullptr);
    bool running = content.running();
    auto* icon = symbolImage(running ? "checkmark.circle.fill" : "xmark.circle.fill", GTK_ICON_SIZE_BUTTON);
    auto* label = gtk_label_new(running ? "Running" : "Stopped");
    for (auto* part : { icon, label })
        gtk_style_context_add_class(
            gtk_widget_get_style_context(part), running ? "zembrio-success" : "dim-label");
    gtk_box_pack_start(GTK_BOX(statusBox), icon, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(statusBox), label, FALSE, FALSE, 0);
    gtk_widget_show_all(statusBox);
    updating = false;
}

GtkWidget* wrappingLabel(const char* text)
{
    auto* label = gtk_label_new(text);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_set_halign(label, GTK_ALIGN_FILL);
    return label;
}

GtkWidget* dimText(const char* text)
{
    auto* label = wrappingLabel(text);
    gtk_style_context_add_class(gtk_widget_get_style_context(label), "dim-label");
    return label;
}

} // namespace

GtkWidget* makeMCPSettingsView(MCPSettingsServices& services)
{
    form::installAppStyle();
    GtkBox* page = form::page(pageWidth);
    gtk_widget_set_size_request(GTK_WIDGET(page), pageWidth, minimumHeight);
    auto* state = new MCPSettingsPage(services, page);
    // Hands ownership to the page: the state is deleted when the page's object data is cleared.
    // The handlers below receive the raw state pointer and depend on this lifetime.
    g_object_set_data_full(
        G_OBJECT(page), pageKey, state, [](gpointer data) { delete static_cast<MCPSettingsPage*>(data); });

    auto server = form::section(page, "MCP Server");
    auto toggle = form::addToggleRow(server, "Allow AI apps to control Zembrio");
    state->toggle = toggle.toggle;
    g_signal_connect(toggle.toggle, "notify::active",
        G_CALLBACK(+[](GtkSwitch* button, GParamSpec*, gpointer data) {
            auto* state = static_cast<MCPSettingsPage*>(data);
            if (state->updating)
                return;
            // The switch's new position is only a request. The refresh that follows sets the
            // switch to what content.enabled() reports, so the two can't drift apart.
            state->content.setEnabled(gtk_switch_get_active(button));
            state->refresh();
        }),
        state);

    state->statusBox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    form::addRow(server, state->statusBox);
    // The temporary string lives until the end of the whole statement, and GTK copies label text,
    // so passing c_str() through dimText() leaves no dangling pointer.
    form::addRow(server,
        dimText(std::string(
            platformText("Let AI apps like Claude build and manage your widgets. They connect through "
                         "a private socket that only your Mac user can open. Turn this off to close "
                         "it."))
                    .c_str()));

    auto* picker = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_box_pack_start(GTK_BOX(picker), gtk_label_new("Configuration"), FALSE, FALSE, 0);
    auto* segments = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(segments), "linked");
    for (auto client : MCPSettingsContent::clients) {
        auto* segment
            = gtk_toggle_button_new_with_label(std::string(MCPSettingsContent::label(client)).c_str());
        // The enum value is packed into the pointer itself, so there is nothing to free. A client
        // with value 0 is stored as null and still reads back as 0.
        g_object_set_data(G_OBJECT(segment), clientKey, GINT_TO_POINTER(static_cast<int>(client)));
        g_signal_connect(segment, "toggled", G_CALLBACK(+[](GtkToggleButton* button, gpointer data) {
            auto* state = static_cast<MCPSettingsPage*>(data);
            if (state->updating)
                return;
            auto client = static_cast<MCPSettingsContent::Client>(
                GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), clientKey)));
            state->content.choose(client);
            state->refresh();
        }),
            state);
        state->segments.push_back(GTK_TOGGLE_BUTTON(segment));
        gtk_box_pack_start(GTK_BOX(segments), segment, TRUE, TRUE, 0);
    }
    gtk_box_pack_end(GTK_BOX(picker), segments, FALSE, FALSE, 0);
    form::addRow(server, picker);

    auto* setup = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    auto* codeBox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
    gtk_style_context_add_class(gtk_widget_get_style_context(codeBox), "zembrio-code-box");
    auto* code = gtk_label_new("");
    state->setupText = GTK_LABEL(code);
    gtk_label_set_selectable(GTK_LABEL(code), TRUE);
    gtk_label_set_line_wrap(GTK_LABEL(code), TRUE);
    // Breaks the setup text at any character, so a long run without spaces wraps inside the box
    // instead of widening the page.
    gtk_label_set_line_wrap_mode(GTK_LABEL(code), PANGO_WRAP_CHAR);
    gtk_label_set_xalign(GTK_LABEL(code), 0);
    gtk_label_set_yalign(GTK_LABEL(code), 0);
    gtk_label_set_max_width_chars(GTK_LABEL(code), 50);
    gtk_style_context_add_class(gtk_widget_get_style_context(code), "zembrio-code");
    gtk_box_pack_start(GTK_BOX(codeBox), code, TRUE, TRUE, 0);
    auto* copy = gtk_button_new_with_label("Copy");
    state->copyButton = GTK_BUTTON(copy);
    gtk_widget_set_valign(copy, GTK_ALIGN_START);
    g_signal_connect(copy, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
        auto* state = static_cast<MCPSettingsPage*>(data);
        // The refresh is what changes the button to "Copied". It stays so until a later refresh
        // finds content.copied() false.
        state->content.copy();
        state->refresh();
    }),
        state);
    gtk_box_pack_end(GTK_BOX(codeBox), copy, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(setup), codeBox, FALSE, FALSE, 0);
    auto* caption = form::caption("");
    state->clientCaption = GTK_LABEL(caption);
    gtk_box_pack_start(GTK_BOX(setup), caption, FALSE, FALSE, 0);
    form::addRow(server, setup);

    auto privacy = form::section(page, "Privacy");
    form::addRow(privacy,
        dimText(std::string(
            platformText("The AI app only talks to Zembrio on this Mac. Widgets made over MCP are saved "
                         "in “AI Widgets” in your widgets folder, and Zembrio asks you before adding "
                         "one that runs commands."))
                    .c_str()));

    auto others = form::section(page, "Other AI Apps");
    auto* other = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    auto* explanation = wrappingLabel("");
    // The text is set here and not passed to wrappingLabel(), which takes plain text and would
    // show the tt tags as typed.
    gtk_label_set_markup(GTK_LABEL(explanation),
        "Any AI can make a widget from the widget guide. Save its reply as a <tt>.zbwidget</tt> file and "
        "double-click it, or copy the reply and paste it here.");
    gtk_box_pack_start(GTK_BOX(other), explanation, FALSE, FALSE, 0);
    auto* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    auto* guide = gtk_button_new_with_label("Show Widget Guide for AI");
    g_signal_connect(guide, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
        static_cast<MCPSettingsPage*>(data)->content.showGuide();
    }),
        state);
    auto* paste = gtk_button_new_with_label("Paste Widget");
    g_signal_connect(paste, "clicked", G_CALLBACK(+[](GtkButton* button, gpointer data) {
        auto* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(button), GDK_SELECTION_CLIPBOARD);
        // Asked, not waited for: the text arrives on a later turn of the main loop, when the page may be
        // gone.
        auto* page = new GWeakRef;
        // The weak reference is on the heap because it must outlive this handler. The clipboard
        // callback becomes its owner and deletes it on both paths, with or without a page.
        g_weak_ref_init(page, static_cast<MCPSettingsPage*>(data)->page);
        gtk_clipboard_request_text(
            clipboard,
            [](GtkClipboard*, const gchar* text, gpointer data) {
                auto* ref = static_cast<GWeakRef*>(data);
                // Gives a strong reference, or null if the page has gone. The reference keeps the
                // page, and the state attached to it, from being finalized while pasteWidget()
                // runs, and is released at the end.
                auto* page = g_weak_ref_get(ref);
                g_weak_ref_clear(ref);
                delete ref;
                if (!page)
                    return;
                // GTK passes null when the clipboard holds no text. That reaches pasteWidget() as
                // an empty string, so the content decides how to answer it.
                if (auto* state = static_cast<MCPSettingsPage*>(g_object_get_data(G_OBJECT(page), pageKey)))
                    state->content.pasteWidget(text ? text : "");
                g_object_unref(page);
            },
            page);
    }),
        state);
    gtk_box_pack_start(GTK_BOX(buttons), guide, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(buttons), paste, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(other), buttons, FALSE, FALSE, 0);
    form::addRow(others, other);

    // Fills the controls for the first time, now that each pointer is set. The handlers are
    // already connected, and the updating flag keeps this from counting as user input.
    state->refresh();
    return GTK_WIDGET(page);
}

} // namespace zembrio
