// The request a user pastes into an AI chat to have a broken widget repaired: the widget's name, its errors
// and its source, with the answer asked for. The install sheet and the widget list both copy it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio {

class Pasteboard;

namespace AIFixReport {

// The errors follow one another with an empty line between them; the code, when given and not empty, comes
// in a "jsx" block. The text ends with the pointer to the widget guide, without a line feed.
std::string text(
    std::string_view name, const std::vector<std::string>& errors, const std::optional<std::string>& code);

// Puts text(name, errors, code) on the pasteboard, in place of what it held. Main thread only.
void copy(Pasteboard&, std::string_view name, const std::vector<std::string>& errors,
    const std::optional<std::string>& code);

} // namespace AIFixReport

} // namespace zembrio
