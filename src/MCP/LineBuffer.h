// Cuts a byte stream into lines at line feeds, with a bound on a line's length: the agent tool server's
// standard input and both ends of the tool-host socket read their messages through one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zembrio {

class LineBuffer {
public:
    // The longest line taken, without its line feed: far beyond any tool call a person's agent sends, and
    // short enough that a peer writing without end cannot fill the memory.
    static constexpr std::size_t standardLimit = 16 * 1024 * 1024;

    struct Item {
        enum class Kind { Line, TooLong };
        Kind kind;
        std::string text; // the line without its line feed; empty for TooLong
    };

    explicit LineBuffer(std::size_t limit = standardLimit)
        : m_limit(limit)
    {
    }

    // Adds bytes read from the stream.
    void append(std::string_view);
    // The next complete line, or TooLong once a line is longer than the limit (its bytes are dropped, and so
    // is the rest of it up to its line feed, as it comes), or nothing until more bytes come.
    std::optional<Item> take();
    // The bytes after the last line feed, which no line feed has ended yet.
    std::string_view rest() const { return std::string_view(m_buffer).substr(m_start); }

private:
    std::size_t m_limit;
    std::string m_buffer;
    std::size_t m_start { 0 };
    // Where the search for the next line feed goes on, so that a line arriving in many pieces is searched
    // once.
    std::size_t m_searched { 0 };
    // The bytes up to the next line feed belong to a line already reported as too long.
    bool m_skipping { false };
};

} // namespace zembrio
