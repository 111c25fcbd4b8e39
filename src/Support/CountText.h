// Texts that carry a count ("3 Copies", "1 other widget"), worded for one and for many as English says them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zembrio {

// The singular for exactly 1, the plural for every other count.
std::string_view countWord(std::int64_t count, std::string_view singular, std::string_view plural);
// The count as a plain decimal integer, a space, and the word for it: "1 Copy", "3 Copies", "0 widgets".
std::string countText(std::int64_t count, std::string_view singular, std::string_view plural);

} // namespace zembrio
