// The consent question's texts, in one place for the dialog and the settings list.
#include "App/ConsentPrompt.h"

namespace zembrio {

namespace {

// What the source gives the widget, as the question's end says it.
const char* wanted(ConsentSource source)
{
    switch (source) {
    case ConsentSource::Photos:
        return "access your photos";
    case ConsentSource::Calendar:
        return "access your calendar";
    case ConsentSource::Reminders:
        return "access your reminders";
    case ConsentSource::ScreenCapture:
        return "record this computer's screen";
    }
    return "access your photos";
}

} // namespace

const char* consentSourceTitle(ConsentSource source)
{
    switch (source) {
    case ConsentSource::Photos:
        return "Photos";
    case ConsentSource::Calendar:
        return "Calendar";
    case ConsentSource::Reminders:
        return "Reminders";
    case ConsentSource::ScreenCapture:
        return "Screen Recording";
    }
    return "Photos";
}

std::string consentQuestion(const Consent::Request& request)
{
    std::string asker = request.asker.empty() ? "A widget" : "\u201C" + request.asker + "\u201D";
    return asker + " would like to " + wanted(request.source) + ".";
}

const char* consentExplanation()
{
    return "Zembrio keeps your answer for every widget. You can take it back in Zembrio Settings \u203A "
           "General \u203A Privacy.";
}

} // namespace zembrio
