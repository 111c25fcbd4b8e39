// The question the consent layer puts to the user, and its texts: which widget asks, and for what. The GTK
// dialog is GtkConsentPrompt; tests answer with a script.
#pragma once

#include "Platform/Consent.h"

#include <functional>
#include <string>

namespace zembrio {

class ConsentPrompt {
public:
    enum class Answer {
        Allow,
        DontAllow,
        Dismissed, // closed without an answer: nothing is kept, and the next request asks again
    };

    virtual ~ConsentPrompt() = default;

    // Shows the question without waiting for it; `answered` is called once, on the main loop, never inside
    // the call. Main thread.
    virtual void ask(const Consent::Request&, std::function<void(Answer)> answered) = 0;
};

// The source as the settings list names it: "Photos", "Calendar", "Reminders", "Screen Recording".
const char* consentSourceTitle(ConsentSource);
// The question's headline: "“Weather” would like to access your photos.", with "A widget" when the request
// names none.
std::string consentQuestion(const Consent::Request&);
// The line under it, which says where the answer can be changed.
const char* consentExplanation();

} // namespace zembrio
