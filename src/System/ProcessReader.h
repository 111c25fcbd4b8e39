// Reads the running processes from /proc under a root folder: each one's identifier, name, CPU time and the
// memory it holds of its own.
#pragma once

#include "System/Sysctl.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zembrio {

struct ProcessSample {
    std::int32_t pid { 0 };
    std::string name; // the kernel's short command name (comm), invalid UTF-8 replaced
    std::uint64_t cpuTime { 0 }; // user plus system time since the process started, in nanoseconds
    std::uint64_t memory { 0 }; // resident pages minus those shared with other processes, in bytes

    bool operator==(const ProcessSample&) const = default;
};

// Safe to use from any thread; it keeps no state beyond its root and the system's clock-tick and page sizes.
class ProcessReader {
public:
    explicit ProcessReader(Sysctl system = Sysctl());

    // Every numbered folder of root/proc, in the order the folder lists them, read from its "stat" and
    // "statm" files. A process whose files cannot be read or parsed (it may have ended meanwhile) is left
    // out; nothing readable gives an empty list.
    std::vector<ProcessSample> readProcesses() const;

    // One process from the text of its stat and statm files, or nothing when either does not parse.
    std::optional<ProcessSample> parse(std::int32_t pid, std::string_view stat, std::string_view statm) const;

private:
    Sysctl m_system;
    std::uint64_t m_nanosecondsPerTick;
    std::uint64_t m_pageSize;
};

} // namespace zembrio
