// The process list: one pass over /proc with openat reads into one buffer, parsing by hand, since the list
// is read every few seconds and should cost less than running ps.
#include "System/ProcessReader.h"

#include "Support/FileDescriptor.h"
#include "Support/GLibPtr.h"
#include "Support/Text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <memory>
#include <unistd.h>

namespace zembrio {

namespace {

// Reads a whole small file relative to the folder into the buffer; the text read, or nothing.
std::optional<std::string_view> readInto(int folder, const char* name, std::array<char, 4096>& buffer)
{
    FileDescriptor descriptor(::openat(folder, name, O_RDONLY | O_CLOEXEC));
    if (!descriptor)
        return std::nullopt;
    std::size_t used = 0;
    while (used < buffer.size()) {
        ssize_t got = ::read(descriptor.get(), buffer.data() + used, buffer.size() - used);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    return std::string_view(buffer.data(), used);
}

std::optional<std::uint64_t> number(std::string_view text)
{
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The next space-separated field of the text, which it consumes.
std::string_view nextField(std::string_view& text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n'))
        text.remove_prefix(1);
    std::size_t end = text.find_first_of(" \n");
    std::string_view field = text.substr(0, end);
    text.remove_prefix(field.size());
    return field;
}

std::string validName(std::string_view name)
{
    if (g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
        return std::string(name);
    return validUTF8(name);
}

} // namespace

ProcessReader::ProcessReader(Sysctl system)
    : m_system(std::move(system))
{
    long ticks = ::sysconf(_SC_CLK_TCK);
    m_nanosecondsPerTick = ticks > 0 ? 1'000'000'000ULL / static_cast<std::uint64_t>(ticks) : 10'000'000ULL;
    long page = ::sysconf(_SC_PAGESIZE);
    m_pageSize = page > 0 ? static_cast<std::uint64_t>(page) : 4096;
}

std::optional<ProcessSample> ProcessReader::parse(
    std::int32_t pid, std::string_view stat, std::string_view statm) const
{
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses, so it ends at the last ")".
    std::size_t open = stat.find('(');
    std::size_t close = stat.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    std::string_view rest = stat.substr(close + 1);
    // After the name: state (3), ppid, pgrp, session, tty_nr, tpgid, flags, minflt, cminflt, majflt, cmajflt,
    // utime (14), stime (15).
    std::string_view field;
    for (int index = 3; index <= 13; ++index)
        field = nextField(rest);
    auto user = number(nextField(rest));
    auto system = number(nextField(rest));
    if (field.empty() || !user || !system)
        return std::nullopt;

    // "size resident shared text lib data dirty", in pages.
    nextField(statm);
    auto resident = number(nextField(statm));
    auto shared = number(nextField(statm));
    if (!resident || !shared)
        return std::nullopt;

    ProcessSample sample;
    sample.pid = pid;
    sample.name = validName(stat.substr(open + 1, close - open - 1));
    sample.cpuTime = (*user + *system) * m_nanosecondsPerTick;
    sample.memory = (*resident > *shared ? *resident - *shared : 0) * m_pageSize;
    return sample;
}

std::vector<ProcessSample> ProcessReader::readProcesses() const
{
    GUniquePtr<DIR> directory(::opendir(m_system.path("/proc").c_str()));
    if (!directory)
        return {};
    int folder = ::dirfd(directory.get());

    std::vector<ProcessSample> processes;
    processes.reserve(512);
    std::array<char, 4096> statBuffer;
    std::array<char, 4096> statmBuffer;
    char name[32];
    while (dirent* entry = ::readdir(directory.get())) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        std::int32_t pid = 0;
        std::string_view digits(entry->d_name);
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        if (error != std::errc() || end != digits.data() + digits.size() || pid < 1)
            continue;
        auto length = static_cast<std::size_t>(end - digits.data());
        if (length + 7 > sizeof name)
            continue;
        std::copy(digits.begin(), digits.end(), name);
        std::copy_n("/stat", 6, name + length);
        auto stat = readInto(folder, name, statBuffer);
        std::copy_n("/statm", 7, name + length);
        auto statm = stat ? readInto(folder, name, statmBuffer) : std::nullopt;
        if (!stat || !statm)
            continue;
        if (auto sample = parse(pid, *stat, *statm))
            processes.push_back(std::move(*sample));
    }
    return processes;
}

} // namespace zembrio
