// Whether the user lets widgets read a personal source. Nothing on Linux asks before a program reads photos
// or calendars, so Zembrio asks once per source and keeps the answer until the user takes it back.
#pragma once

#include "Support/Signal.h"

#include <functional>
#include <string>
#include <string_view>

namespace zembrio {

enum class ConsentSource { Photos, Calendar, Reminders, ScreenCapture };
enum class ConsentState { NotDetermined, Granted, Denied };

// The names stored in the answers' file: "photos", "calendar", "reminders", "screenCapture".
constexpr std::string_view rawValue(ConsentSource source)
{
    switch (source) {
    case ConsentSource::Photos:
        return "photos";
    case ConsentSource::Calendar:
        return "calendar";
    case ConsentSource::Reminders:
        return "reminders";
    case ConsentSource::ScreenCapture:
        return "screenCapture";
    }
    return "photos";
}

// Main thread only; answers come on the main loop, never inside a call.
class Consent {
public:
    struct Request {
        ConsentSource source { ConsentSource::Photos };
        // The widget that asks, as the user knows it ("Weather"); empty when the page cannot say.
        std::string asker;
    };

    virtual ~Consent() = default;

    virtual ConsentState state(ConsentSource) const = 0;
    // Asks the user when the source is not determined yet, once: requests made while the question is open
    // get the same answer. Answers with the kept state when it is determined.
    virtual void request(const Request&, std::function<void(ConsentState)>) = 0;
    // Forgets the answer, so the next request asks again.
    virtual void reset(ConsentSource) = 0;

    // A source was answered or taken back.
    Signal<ConsentSource> changed;
};

} // namespace zembrio
