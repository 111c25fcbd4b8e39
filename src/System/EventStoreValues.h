// What the calendar and reminders sources share: the text of an access state, the text of a calendar's
// colour, the meeting link of an event, and the observer that has the hub sample a running source again
// whenever the event store reports a change.
#pragma once

#include "Platform/Consent.h"
#include "Platform/EventStore.h"
#include "Support/Json.h"
#include "Support/Signal.h"
#include "System/SystemProvider.h"

#include <optional>
#include <string>
#include <string_view>

namespace zembrio {

// "granted", "notDetermined" or "denied", as a payload's "access" carries it.
std::string accessName(ConsentState);

// A colour's red, green and blue, each from 0 to 1.
struct EventColor {
    double red { 0 };
    double green { 0 };
    double blue { 0 };
};

// The colour of a colour text: "#rgb", "#rrggbb", "#rrggbbaa" or "#rrrrggggbbbb" (upper or lower case);
// nothing for any other text.
std::optional<EventColor> parseEventColor(std::string_view);

// "#" and six lower-case hexadecimal digits, each component times 255 cut towards zero; null without a
// colour.
Json hex(std::optional<EventColor>);
Json hex(const std::optional<std::string>& colorText);

// The video-meeting link among an event's address, location and notes, in that order: the first that holds
// one decides. A link is an "https://" address, up to white space, "<", ">" or a double quote, whose own
// host is one of the meeting services' hosts or a subdomain of one, with that service's meeting path; it is
// returned exactly as written.
std::optional<std::string> meetingURL(const std::optional<std::string>& url,
    const std::optional<std::string>& location, const std::optional<std::string>& notes);

// Registered while its source runs: each change of the store asks the hub for a sample. Main thread only.
class StoreObserver {
public:
    explicit StoreObserver(EventStore& store)
        : m_store(store)
    {
    }

    void start(const ProviderContext&);
    // Harmless when not started.
    void stop() { m_changes = {}; }

private:
    EventStore& m_store;
    Connection m_changes;
};

} // namespace zembrio
