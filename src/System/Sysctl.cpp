// File reads under the root, done with plain POSIX calls: /proc files report a size of 0 and must be read to
// their end.
#include "System/Sysctl.h"

#include "Support/FileDescriptor.h"
#include "Support/Text.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zembrio {

namespace {

// A fixed ASCII set, independent of the locale. Bytes of multi-byte UTF-8 characters never match,
// so trimming can't cut into one.
bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

Sysctl::Sysctl(std::filesystem::path root)
    : m_root(std::move(root))
{
}

std::filesystem::path Sysctl::path(std::string_view systemPath) const
{
    // Joining an absolute path would replace the root. Without its slash, "/proc/stat" under
    // "/tmp/fake" becomes "/tmp/fake/proc/stat".
    while (!systemPath.empty() && systemPath.front() == '/')
        systemPath.remove_prefix(1);
    return m_root / std::filesystem::path(systemPath);
}

std::optional<std::string> Sysctl::bytes(std::string_view systemPath) const
{
    FileDescriptor file(::open(path(systemPath).c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return std::nullopt;
    std::string contents;
    char buffer[8192];
    while (true) {
        ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            // A read interrupted by a signal is retried; any other error discards what was read so
            // far.
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        // Only a count of 0 marks the end, as a read may return less than the buffer holds. An
        // empty file gives an empty string, not nothing.
        if (count == 0)
            break;
        contents.append(buffer, static_cast<std::size_t>(count));
    }
    return contents;
}

std::optional<std::string> Sysctl::string(std::string_view systemPath) const
{
    auto contents = bytes(systemPath);
    if (!contents)
        return std::nullopt;
    std::string_view text = *contents;
    // Cut at the first NUL before trimming, so that whitespace just before it goes too:
    // "abc\n\0def" gives "abc". Without a NUL the whole text stays.
    text = text.substr(0, text.find('\0'));
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    // A blank file counts the same as an unreadable one.
    if (text.empty())
        return std::nullopt;
    return validUTF8(text);
}

std::vector<std::string> Sysctl::entries(std::string_view systemFolder) const
{
    std::vector<std::string> names;
    std::error_code error;
    // The error_code forms don't throw: a missing folder gives an empty list, and a failure midway
    // keeps the names found so far.
    for (std::filesystem::directory_iterator it(path(systemFolder), error), end; !error && it != end;
         it.increment(error))
        names.push_back(it->path().filename().string());
    // Directory order is unspecified. This is byte order, so "cpu10" comes before "cpu2".
    std::sort(names.begin(), names.end());
    return names;
}

// The result is a view into the caller's text and must not outlive it.
std::string_view Sysctl::trimmedStart(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    return text;
}

} // namespace zembrio
