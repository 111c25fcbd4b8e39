// Plain decimal counts, without grouping, so that they read the same in every locale's texts built here.
#include "Support/CountText.h"

namespace zembrio {

std::string_view countWord(std::int64_t count, std::string_view singular, std::string_view plural)
{
    return count == 1 ? singular : plural;
}

std::string countText(std::int64_t count, std::string_view singular, std::string_view plural)
{
    std::string text = std::to_string(count);
    text += ' ';
    text += countWord(count, singular, plural);
    return text;
}

} // namespace zembrio
