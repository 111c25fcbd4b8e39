// A modal GTK message dialog per alert.
#include "UI/GtkAlertPresenter.h"

#include <gtk/gtk.h>

#include <memory>

namespace zembrio {

namespace {

// GTK keeps its own reference to a toplevel window, so the dialog goes away only through
// gtk_widget_destroy.
struct WidgetDestroy {
    void operator()(GtkWidget* widget) const { gtk_widget_destroy(widget); }
};

} // namespace

std::size_t GtkAlertPresenter::runModal(const Alert& alert)
{
    // The texts are passed as arguments to "%s", so a percent sign in them is not read as a
    // format.
    std::unique_ptr<GtkWidget, WidgetDestroy> dialog(gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL,
        alert.buttons.empty() || alert.style == Alert::Style::Warning ? GTK_MESSAGE_WARNING
                                                                      : GTK_MESSAGE_QUESTION,
        GTK_BUTTONS_NONE, "%s", alert.message.c_str()));
    if (!alert.informativeText.empty())
        gtk_message_dialog_format_secondary_text(
            GTK_MESSAGE_DIALOG(dialog.get()), "%s", alert.informativeText.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog.get()), "Zembrio");
    gtk_window_set_keep_above(GTK_WINDOW(dialog.get()), TRUE);

    auto buttons = alert.buttons.empty() ? std::vector<std::string> { "OK" } : alert.buttons;
    // Each button's index is its response id, which lets the result be returned without a lookup.
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        GtkWidget* button
            = gtk_dialog_add_button(GTK_DIALOG(dialog.get()), buttons[i].c_str(), static_cast<int>(i));
        if (alert.destructiveButton == i)
            gtk_style_context_add_class(gtk_widget_get_style_context(button), "destructive-action");
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog.get()), 0);

    gtk_window_present(GTK_WINDOW(dialog.get()));
    int response = gtk_dialog_run(GTK_DIALOG(dialog.get()));
    // Closing the dialog gives a negative response, reported as the number of buttons: with two
    // buttons the results are 0, 1, or 2 for closed. With an empty list the added OK answers 0,
    // which is also the list's size.
    if (response < 0 || static_cast<std::size_t>(response) >= alert.buttons.size())
        return alert.buttons.size();
    return static_cast<std::size_t>(response);
}

} // namespace zembrio
