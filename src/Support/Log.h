// Log lines on standard error (and so in the journal), each with the "[Zembrio] " prefix.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zembrio {

// Writes "[Zembrio] " + context + description as one line. Texts are arguments, never format strings.
void logLine(std::string_view context, std::string_view description = {});

// Tests capture the lines instead of writing them; an empty sink restores standard error.
using LogSink = std::function<void(const std::string& line)>;
void setLogSink(LogSink);

} // namespace zembrio
