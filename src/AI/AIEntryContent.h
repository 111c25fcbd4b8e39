// What a row of the builder's conversation shows for one session entry, apart from how GTK draws it: the
// symbol and tone of each kind, a step's mark for its state, when its clock runs and whether it opens, and
// the running time's text. Main thread.
#pragma once

#include "AI/AIWidgetSession.h"

#include <string>
#include <string_view>

namespace zembrio::AIEntryContent {

using Entry = AIWidgetSession::Entry;

// The colour a mark or a line is drawn in; Plain is the text's own.
enum class Tone { Plain, Dim, Success, Warning, Error };

struct Mark {
    const char* symbol; // null while the step runs: a spinner stands there
    Tone tone;
};

// The symbol of a status line ("sparkle", whatever the entry's own symbol holds) and of an error line; none
// for the other kinds.
const char* lineSymbol(Entry::Kind);
// A step's mark: a spinner while running, then a green tick, an orange circle or a red cross.
Mark stepMark(Entry::State);

// A step shows its clock only while it runs; no other row has one.
bool showsClock(const Entry&);
// A step opens to show its detail only when it has one.
bool opens(const Entry&);

// Seconds of the running time cut toward zero, negative ones as 0: "42s" up to 59, then "1m 5s", minutes not
// carried into hours ("62m 5s").
std::string elapsed(double from, double to);
// How long until the clock's next whole second since `started`, from `now`: the clock keeps to the seconds
// of the step's own start.
double untilNextTick(double started, double now);

// What a row shows of an entry's text or a step's detail: a model may write megabytes, which a label would
// lay out on the main thread. Longer texts end after this many characters with "…".
inline constexpr std::size_t longestShownText = 20000;
std::string shownText(std::string_view);

} // namespace zembrio::AIEntryContent
