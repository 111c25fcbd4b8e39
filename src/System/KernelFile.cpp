// Whole-file reads with POSIX calls, and the number and escape forms of /proc and /sys.
#include "System/KernelFile.h"

#include "Support/FileDescriptor.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zembrio::kernelFile {

namespace {

// Both read and readAt pass their open result straight in, so a failed open arrives here as a
// negative descriptor and becomes nothing. The descriptor is taken over from them; neither keeps
// or closes it. The text grows chunk by chunk until a read returns 0 bytes or the limit is
// reached.
std::optional<std::string> readDescriptor(int descriptor, std::size_t limit)
{
    if (descriptor < 0)
        return std::nullopt;
    FileDescriptor owned(descriptor);
    std::string contents;
    // Most files here are far below a page; one read usually ends the loop.
    std::size_t chunk = 4096;
    for (;;) {
        std::size_t used = contents.size();
        // Reaching the limit is not a failure: a longer file comes back cut to its first `limit`
        // bytes, and a limit of 0 gives an empty text without a read.
        if (used >= limit)
            break;
        std::size_t want = std::min(chunk, limit - used);
        contents.resize(used + want);
        ssize_t got = ::read(descriptor, contents.data() + used, want);
        // A signal interrupted the read before it got anything. The room just added must go again,
        // or the next round would count its zero bytes as file contents.
        if (got < 0 && errno == EINTR) {
            contents.resize(used);
            continue;
        }
        // An error drops the chunks already read, so a partial text is not mistaken for the whole
        // file.
        if (got < 0)
            return std::nullopt;
        contents.resize(used + static_cast<std::size_t>(got));
        // Only a read of 0 bytes marks the end, since a short read may be followed by more. A file
        // of 300 bytes takes one read that returns 300 and one that returns 0.
        if (got == 0)
            break;
        chunk = std::min<std::size_t>(chunk * 2, 1 << 16);
    }
    return contents;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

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

template <typename Int> std::optional<Int> parseNumber(std::string_view text)
{
    text = trimmed(text);
    // std::from_chars accepts a leading "-" but no "+", so the plus is removed by hand. A digit
    // must follow it, otherwise "+-5" would pass as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() < '0' || text.front() > '9')
            return std::nullopt;
    }
    Int value {};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text: "12 kB" stops at the blank and gives nothing. A value
    // too large for Int sets the error.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::string> read(const std::filesystem::path& path, std::size_t limit)
{
    return readDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC), limit);
}

std::optional<std::string> readAt(int folder, const char* name, std::size_t limit)
{
    return readDescriptor(::openat(folder, name, O_RDONLY | O_CLOEXEC), limit);
}

std::optional<std::int64_t> parseInteger(std::string_view text)
{
    return parseNumber<std::int64_t>(text);
}

std::optional<std::uint64_t> parseUnsigned(std::string_view text)
{
    if (!trimmed(text).empty() && trimmed(text).front() == '-')
        return std::nullopt;
    return parseNumber<std::uint64_t>(text);
}

// The returned views point into the caller's text, as do those of lines, so that text must outlive
// them.
std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> result;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        std::size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t')
            ++at;
        if (at > start)
            result.push_back(line.substr(start, at - start));
    }
    return result;
}

std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> result;
    // A final line feed adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives
    // "a", "" and "b".
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        result.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return result;
}

std::string unescapeOctal(std::string_view text)
{
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && octal(text[i + 1]) && octal(text[i + 2])
            && octal(text[i + 3])) {
            // For "\040" this is 0 * 64 + 4 * 8 + 0 = 32, a space.
            result.push_back(
                static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
            i += 3;
            continue;
        }
        result.push_back(text[i]);
    }
    return result;
}

std::string unescapeHex(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hexDigit(text[i + 2]) >= 0
            && hexDigit(text[i + 3]) >= 0) {
            result.push_back(static_cast<char>(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3])));
            // Together with the loop's own step this passes all four characters. Decoded
            // characters are not looked at again, so an escaped backslash cannot start a new
            // escape.
            i += 3;
            continue;
        }
        result.push_back(text[i]);
    }
    return result;
}

bool exists(const std::filesystem::path& path)
{
    struct stat status { };
    // lstat does not follow a link, which is why a dangling one counts. Any failure gives false,
    // including a parent folder that may not be searched.
    return ::lstat(path.c_str(), &status) == 0;
}

} // namespace zembrio::kernelFile
