// Access texts, colour texts, meeting links and the store's change observer.
#include "System/EventStoreValues.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace zembrio {

std::string accessName(ConsentState state)
{
    switch (state) {
    case ConsentState::Granted:
        return "granted";
    case ConsentState::NotDetermined:
        return "notDetermined";
    case ConsentState::Denied:
        return "denied";
    }
    return "denied";
}

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The component written with `digits` hexadecimal digits at `text`, from 0 to 1.
std::optional<double> component(std::string_view text, std::size_t digits)
{
    unsigned value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        int digit = hexDigit(text[i]);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value / (std::pow(16.0, static_cast<double>(digits)) - 1);
}

} // namespace

std::optional<EventColor> parseEventColor(std::string_view text)
{
    if (text.empty() || text.front() != '#')
        return std::nullopt;
    text.remove_prefix(1);
    std::size_t digits = 0;
    std::size_t step = 0;
    switch (text.size()) {
    case 3:
        digits = step = 1;
        break;
    case 6:
        digits = step = 2;
        break;
    case 8:
        digits = step = 2; // the last two are the alpha, which a payload leaves out
        break;
    case 12:
        digits = step = 4;
        break;
    default:
        return std::nullopt;
    }
    std::array<double, 3> components {};
    for (std::size_t i = 0; i < 3; ++i) {
        auto value = component(text.substr(i * step), digits);
        if (!value)
            return std::nullopt;
        components[i] = *value;
    }
    if (text.size() == 8 && !component(text.substr(6), 2))
        return std::nullopt;
    return EventColor { components[0], components[1], components[2] };
}

Json hex(std::optional<EventColor> color)
{
    if (!color)
        return Json(nullptr);
    auto byte = [](double value) {
        if (!std::isfinite(value))
            return 0;
        return static_cast<int>(std::trunc(std::clamp(value, 0.0, 1.0) * 255));
    };
    char text[8];
    std::snprintf(
        text, sizeof text, "#%02x%02x%02x", byte(color->red), byte(color->green), byte(color->blue));
    return Json(text);
}

Json hex(const std::optional<std::string>& colorText)
{
    if (!colorText)
        return Json(nullptr);
    return hex(parseEventColor(*colorText));
}

namespace {

struct MeetingService {
    std::string_view host;
    // What the address's path begins with after the host's "/", any of them; none for any path.
    std::array<std::string_view, 3> paths;
};

// Eight services; four with a fixed beginning of their meeting path, Zoom with three.
constexpr std::array<MeetingService, 8> meetingServices { {
    { "zoom.us", { "j/", "s/", "w/" } },
    { "teams.microsoft.com", { "l/meetup-join/", {}, {} } },
    { "teams.live.com", { "meet/", {}, {} } },
    { "gotomeeting.com", { "join/", {}, {} } },
    { "meet.google.com", {} },
    { "webex.com", {} },
    { "whereby.com", {} },
    { "meet.jit.si", {} },
} };

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalFolded(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

bool startsFolded(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalFolded(text.substr(0, prefix.size()), prefix);
}

bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '<' || c == '>'
        || c == '"';
}

// Whether the host is the service's own host or a subdomain of it.
bool isServiceHost(std::string_view host, std::string_view service)
{
    if (equalFolded(host, service))
        return true;
    return host.size() > service.size() + 1 && host[host.size() - service.size() - 1] == '.'
        && equalFolded(host.substr(host.size() - service.size()), service);
}

// Whether the address after "https://" (up to a separator) is a meeting of one of the services. The host is
// what browsers take it to be: the authority ends at "/", "\", "?" or "#", and anything up to its last "@" is
// user information.
bool isMeetingAddress(std::string_view rest)
{
    std::size_t authorityEnd = rest.find_first_of("/\\?#");
    if (authorityEnd == std::string_view::npos || rest[authorityEnd] != '/')
        return false;
    std::string_view authority = rest.substr(0, authorityEnd);
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority.substr(0, authority.find(':'));
    std::string_view path = rest.substr(authorityEnd + 1);
    for (const MeetingService& service : meetingServices) {
        if (!isServiceHost(host, service.host))
            continue;
        if (service.paths[0].empty())
            return true;
        for (std::string_view prefix : service.paths) {
            if (!prefix.empty() && startsFolded(path, prefix))
                return true;
        }
    }
    return false;
}

std::optional<std::string> meetingLinkIn(std::string_view text)
{
    constexpr std::string_view scheme = "https://";
    // Every address that starts inside one run of non-separators ends where the run ends: found once, so
    // that a note of many "https://" in a row costs no more than its length.
    std::size_t end = 0;
    for (std::size_t at = 0; at + scheme.size() <= text.size(); ++at) {
        if (!startsFolded(text.substr(at), scheme))
            continue;
        if (end <= at) {
            end = at + scheme.size();
            while (end < text.size() && !isSeparator(text[end]))
                ++end;
        }
        if (isMeetingAddress(text.substr(at + scheme.size(), end - at - scheme.size())))
            return std::string(text.substr(at, end - at));
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> meetingURL(const std::optional<std::string>& url,
    const std::optional<std::string>& location, const std::optional<std::string>& notes)
{
    for (const auto* candidate : { &url, &location, &notes }) {
        if (!*candidate)
            continue;
        if (auto link = meetingLinkIn(**candidate))
            return link;
    }
    return std::nullopt;
}

void StoreObserver::start(const ProviderContext& context)
{
    m_changes = m_store.changed.connect([refresh = context.refresh] {
        if (refresh)
            refresh();
    });
}

} // namespace zembrio
