// Grouped settings forms from GTK 3 list boxes, in the desktop's own theme.
#include "UI/SettingsForm.h"

#include "UI/ScreenStyle.h"

namespace zembrio::form {

namespace {

// Builds GTK 3 widget trees for a form: a page box holds section boxes, and each section's list
// box holds the rows. Callers start with a page, pass it to section(), then hand the returned
// Section to the row functions, which all end in addRow. Looks come from the style sheet below,
// matched by the class names the functions put on their widgets, so a name changed in one place
// must change in the other. Nothing here shows a widget, which is left to the caller.
constexpr const char* appStyle = R"css(
.zembrio-caption { font-size: smaller; }
.zembrio-heading { font-weight: bold; }
.zembrio-error { color: @error_color; }
.zembrio-accent { color: @theme_selected_bg_color; }
.zembrio-warning { color: @warning_color; }
.zembrio-success { color: @success_color; }
.zembrio-monospace { font-family: monospace; }
.zembrio-medium { font-weight: 500; }
.zembrio-large { font-size: larger; }
.zembrio-digits { font-feature-settings: "tnum"; }
button.zembrio-small-button { padding: 2px 8px; min-height: 20px; font-size: smaller; }
list.zembrio-form row { padding: 6px 12px; min-height: 32px; }
.zembrio-success { color: @success_color; }
.zembrio-code { font-family: monospace; }
.zembrio-code-box { padding: 10px; border-radius: 8px; background-color: alpha(@theme_fg_color, 0.05); }
)css";

GtkWidget* rowBox()
{
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    return box;
}

} // namespace

void installAppStyle()
{
    installScreenStyle(appStyle);
}

GtkBox* page(int width)
{
    installAppStyle();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    // The size request is a minimum, so wide content can still stretch the page; -1 leaves the
    // height to the content.
    if (width > 0)
        gtk_widget_set_size_request(box, width, -1);
    return GTK_BOX(box);
}

Section section(GtkBox* page, const char* heading, const char* footer)
{
    Section section;
    section.box = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 6));
    if (heading) {
        GtkWidget* label = gtk_label_new(heading);
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_style_context_add_class(gtk_widget_get_style_context(label), "zembrio-heading");
        gtk_box_pack_start(section.box, label, FALSE, FALSE, 0);
    }
    GtkWidget* list = gtk_list_box_new();
    section.list = GTK_LIST_BOX(list);
    // A list box selects single rows by default, which would highlight a settings row when it is
    // clicked.
    gtk_list_box_set_selection_mode(section.list, GTK_SELECTION_NONE);
    gtk_style_context_add_class(gtk_widget_get_style_context(list), "frame");
    // The padding and minimum height of rows in the style sheet apply only to lists with this
    // class.
    gtk_style_context_add_class(gtk_widget_get_style_context(list), "zembrio-form");
    gtk_box_pack_start(section.box, list, FALSE, FALSE, 0);
    if (footer)
        gtk_box_pack_start(section.box, caption(footer), FALSE, FALSE, 0);
    gtk_box_pack_start(page, GTK_WIDGET(section.box), FALSE, FALSE, 0);
    return section;
}

// Makes the row explicitly, since a list box given a bare widget wraps it in a row of its own. The
// containers own the widgets, so the returned pointer is borrowed and lasts only as long as the
// row does.
GtkListBoxRow* addRow(const Section& section, GtkWidget* content)
{
    GtkWidget* row = gtk_list_box_row_new();
    gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), FALSE);
    gtk_container_add(GTK_CONTAINER(row), content);
    gtk_container_add(GTK_CONTAINER(section.list), row);
    return GTK_LIST_BOX_ROW(row);
}

GtkListBoxRow* addLabelledRow(const Section& section, const char* title, GtkWidget* value)
{
    GtkWidget* box = rowBox();
    GtkWidget* label = gtk_label_new(title);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    // Without this the value would be stretched to the row's full height.
    gtk_widget_set_valign(value, GTK_ALIGN_CENTER);
    gtk_box_pack_end(GTK_BOX(box), value, FALSE, FALSE, 0);
    return addRow(section, box);
}

ToggleRow addToggleRow(const Section& section, const char* title, const char* captionText)
{
    GtkWidget* box = rowBox();
    GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 3);
    GtkWidget* label = gtk_label_new(title);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_box_pack_start(GTK_BOX(texts), label, FALSE, FALSE, 0);
    if (captionText)
        gtk_box_pack_start(GTK_BOX(texts), caption(captionText), FALSE, FALSE, 0);
    // A lone title sits on the switch's middle line, as a title with a caption does.
    gtk_widget_set_valign(texts, GTK_ALIGN_CENTER);
    // The texts take all the spare width, which pushes the switch to the far end.
    gtk_box_pack_start(GTK_BOX(box), texts, TRUE, TRUE, 0);
    GtkWidget* toggle = gtk_switch_new();
    gtk_widget_set_valign(toggle, GTK_ALIGN_CENTER);
    gtk_box_pack_end(GTK_BOX(box), toggle, FALSE, FALSE, 0);
    return { addRow(section, box), GTK_SWITCH(toggle) };
}

GtkWidget* caption(const char* text)
{
    // A caption may be made before any page, so it loads the style itself.
    installAppStyle();
    GtkWidget* label = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    // Caps the natural width at about 60 characters; otherwise a long text would ask for its full
    // length on one line before wrapping.
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
    GtkStyleContext* style = gtk_widget_get_style_context(label);
    gtk_style_context_add_class(style, "dim-label");
    gtk_style_context_add_class(style, "zembrio-caption");
    return label;
}

GtkWidget* errorCaption(const char* text)
{
    GtkWidget* label = caption(text);
    GtkStyleContext* style = gtk_widget_get_style_context(label);
    // The dimming would fade the error colour; the smaller font class stays.
    gtk_style_context_remove_class(style, "dim-label");
    gtk_style_context_add_class(style, "zembrio-error");
    return label;
}

} // namespace zembrio::form
