// A GtkMessageDialog per consent question, answered from its response.
#include "UI/GtkConsentPrompt.h"

#include <memory>
#include <utility>

namespace zembrio {

namespace {

using Answered = std::function<void(ConsentPrompt::Answer)>;

// A response other than the two buttons', such as the delete event GTK sends when the dialog is
// closed, comes out as Dismissed, so closing the dialog doesn't count as permission.
ConsentPrompt::Answer answerOf(int response)
{
    switch (response) {
    case GTK_RESPONSE_ACCEPT:
        return ConsentPrompt::Answer::Allow;
    case GTK_RESPONSE_REJECT:
        return ConsentPrompt::Answer::DontAllow;
    default:
        return ConsentPrompt::Answer::Dismissed;
    }
}

} // namespace

GtkWidget* GtkConsentPrompt::makeDialog(const Consent::Request& request, Answered answered)
{
    // The question is passed through "%s", so a percent sign in it is printed as it stands instead
    // of being read as a conversion.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
        GTK_BUTTONS_NONE, "%s", consentQuestion(request).c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", consentExplanation());
    gtk_window_set_title(GTK_WINDOW(dialog), "Zembrio");
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Don\u2019t Allow", GTK_RESPONSE_REJECT);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Allow", GTK_RESPONSE_ACCEPT);
    // Refusing is what a stray Return does.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);

    // Held by the dialog; answers once, from the first response, and goes with the dialog.
    auto* held = new Answered(std::move(answered));
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, int response, gpointer data) {
            auto* answered = static_cast<Answered*>(data);
            // std::exchange empties the held function before the call runs, so a second response
            // arriving meanwhile finds nothing left to answer.
            if (*answered)
                std::exchange(*answered, nullptr)(answerOf(response));
            // Destroying the dialog drops the signal connection, whose destroy notify deletes the
            // held function, so this comes after the answer.
            gtk_widget_destroy(GTK_WIDGET(dialog));
        }),
        held, +[](gpointer data, GClosure*) { delete static_cast<Answered*>(data); }, GConnectFlags(0));
    return dialog;
}

void GtkConsentPrompt::ask(const Consent::Request& request, Answered answered)
{
    GtkWidget* dialog = makeDialog(request, std::move(answered));
    // Returns at once; the answer comes later, from the main loop, through the response signal.
    gtk_window_present(GTK_WINDOW(dialog));
}

} // namespace zembrio
