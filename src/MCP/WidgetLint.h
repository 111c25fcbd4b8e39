// Advice drawn from a widget's code alone: where it keeps the card themes or resizing from reaching it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zembrio::WidgetLint {

// Codes longer than this are judged on their first so many bytes, so a huge file cannot hold up the answer.
inline constexpr std::size_t maximumCode = 1024 * 1024;

inline constexpr const char* heading = "Heads up (fix with update_widget; read_docs › “Follow the themes and "
                                       "resizing”, and copy the Minimal Calendar example):";

// None when no rule fires; else the heading and one "- " line per rule that fired, in the rules' order.
std::vector<std::string> notes(std::string_view code);

// How many times the ICU pattern matches the code, without overlaps; 0 for a pattern that does not compile.
std::size_t count(std::string_view pattern, std::string_view code);

} // namespace zembrio::WidgetLint
