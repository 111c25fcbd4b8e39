// Cuts a byte stream into bounded lines.
#include "MCP/LineBuffer.h"

namespace zembrio {

void LineBuffer::append(std::string_view bytes)
{
    // The buffer was emptied when skipping began, so these bytes are the rest of the overlong
    // line; whatever follows its line feed starts a fresh one.
    if (m_skipping) {
        auto end = bytes.find('\n');
        if (end == std::string_view::npos)
            return;
        m_skipping = false;
        bytes.remove_prefix(end + 1);
    }
    // Drop the lines already taken before the buffer grows.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        // Waiting until half the buffer is taken keeps small reads from shifting the remainder
        // each time. Both positions move back together.
        m_buffer.erase(0, m_start);
        m_searched -= m_start;
        m_start = 0;
    }
    m_buffer.append(bytes);
}

std::optional<LineBuffer::Item> LineBuffer::take()
{
    auto end = m_buffer.find('\n', m_searched);
    if (end == std::string::npos) {
        m_searched = m_buffer.size();
        if (m_buffer.size() - m_start <= m_limit)
            return std::nullopt;
        m_buffer.clear();
        m_start = m_searched = 0;
        m_skipping = true;
        return Item { Item::Kind::TooLong, {} };
    }
    std::size_t length = end - m_start;
    std::size_t start = m_start;
    m_start = m_searched = end + 1;
    // This line feed is already in the buffer, so moving past it is enough and skipping stays off.
    if (length > m_limit)
        return Item { Item::Kind::TooLong, {} };
    return Item { Item::Kind::Line, m_buffer.substr(start, length) };
}

} // namespace zembrio
