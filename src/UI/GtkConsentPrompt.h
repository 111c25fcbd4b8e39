// The consent question as a GTK message dialog: the widget and what it wants, "Don't Allow" and "Allow".
#pragma once

#include "App/ConsentPrompt.h"

#include <gtk/gtk.h>

namespace zembrio {

class GtkConsentPrompt final : public ConsentPrompt {
public:
    // One dialog per question, kept above the desktop's windows and not modal, so the rest of the app goes
    // on; it goes when answered.
    void ask(const Consent::Request&, std::function<void(Answer)> answered) override;

    // The dialog of the question, not shown yet, answering through `answered` when the user responds.
    static GtkWidget* makeDialog(const Consent::Request&, std::function<void(Answer)> answered);
};

} // namespace zembrio
