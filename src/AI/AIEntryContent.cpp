// The conversation rows' rules.
#include "AI/AIEntryContent.h"

#include "Support/Text.h"

#include <cmath>

namespace zembrio::AIEntryContent {

const char* lineSymbol(Entry::Kind kind)
{
    switch (kind) {
    case Entry::Kind::Status:
        return "sparkle";
    case Entry::Kind::Error:
        return "exclamationmark.triangle.fill";
    case Entry::Kind::User:
    case Entry::Kind::Assistant:
    case Entry::Kind::Step:
        break;
    }
    return nullptr;
}

Mark stepMark(Entry::State state)
{
    switch (state) {
    case Entry::State::Running:
        break;
    case Entry::State::Done:
        return { "checkmark.circle.fill", Tone::Success };
    case Entry::State::Warning:
        return { "exclamationmark.circle.fill", Tone::Warning };
    case Entry::State::Failed:
        return { "xmark.circle.fill", Tone::Error };
    }
    return { nullptr, Tone::Plain };
}

bool showsClock(const Entry& entry)
{
    return entry.kind == Entry::Kind::Step && entry.state == Entry::State::Running;
}

bool opens(const Entry& entry)
{
    return entry.kind == Entry::Kind::Step && entry.detail.has_value();
}

std::string elapsed(double from, double to)
{
    double difference = std::trunc(to - from);
    // Bounded, so that a clock far off still gives a number.
    long long seconds = difference > 0 ? static_cast<long long>(std::fmin(difference, 1e12)) : 0;
    if (seconds < 60)
        return std::to_string(seconds) + "s";
    return std::to_string(seconds / 60) + "m " + std::to_string(seconds % 60) + "s";
}

double untilNextTick(double started, double now)
{
    // A start a little ahead of the clock shows 0s until its first whole second.
    if (now < started)
        return started + 1 - now;
    double since = now - started;
    double next = std::floor(since) + 1;
    return next - since;
}

std::string shownText(std::string_view text)
{
    // No character is shorter than a byte.
    if (text.size() <= longestShownText)
        return std::string(text);
    std::string shown = firstGraphemes(text, longestShownText);
    if (shown.size() < text.size())
        shown += "\u2026";
    return shown;
}

} // namespace zembrio::AIEntryContent
