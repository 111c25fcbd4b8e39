// Finding the widgets of a GTK screen by what a person sees: a label's text, a button's tooltip.
#pragma once

#include "Support/GLibPtr.h"

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace zembrio::testing {

// The widget and everything inside it, internal children included, in tree order.
inline std::vector<GtkWidget*> descendants(GtkWidget* root)
{
    std::vector<GtkWidget*> found { root };
    for (std::size_t next = 0; next < found.size(); ++next) {
        if (GTK_IS_CONTAINER(found[next])) {
            gtk_container_forall(
                GTK_CONTAINER(found[next]),
                [](GtkWidget* child, gpointer list) {
                    static_cast<std::vector<GtkWidget*>*>(list)->push_back(child);
                },
                &found);
        }
    }
    return found;
}

// The labels under the root that show exactly the text.
inline std::vector<GtkWidget*> labelsWithText(GtkWidget* root, const std::string& text)
{
    std::vector<GtkWidget*> labels;
    for (auto* widget : descendants(root)) {
        if (GTK_IS_LABEL(widget) && text == gtk_label_get_text(GTK_LABEL(widget)))
            labels.push_back(widget);
    }
    return labels;
}

// The first widget of the type under the root whose label (of itself, or of a label inside it) is the text.
inline GtkWidget* findWithLabel(GtkWidget* root, GType type, const std::string& text)
{
    for (auto* widget : descendants(root)) {
        if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type) && !labelsWithText(widget, text).empty())
            return widget;
    }
    return nullptr;
}

inline std::vector<GtkWidget*> withTooltip(GtkWidget* root, const std::string& text)
{
    std::vector<GtkWidget*> widgets;
    for (auto* widget : descendants(root)) {
        GUniquePtr<char> tooltip(gtk_widget_get_tooltip_text(widget));
        if (tooltip && text == tooltip.get())
            widgets.push_back(widget);
    }
    return widgets;
}

} // namespace zembrio::testing
