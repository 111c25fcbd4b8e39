// The "memory" source: installed, used and free memory with the parts that make up "used", cached files,
// swap and the memory-pressure level, from /proc/meminfo and /proc/pressure/memory.
#pragma once

#include "System/Sysctl.h"
#include "System/SystemProvider.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zembrio {

class MemoryProvider final : public SystemProvider {
public:
    // The /proc/meminfo fields the breakdown is made of, in kibibytes; a field the kernel does not report
    // is 0.
    struct Statistics {
        std::uint64_t anonPages { 0 };
        std::uint64_t sUnreclaim { 0 };
        std::uint64_t kernelStack { 0 };
        std::uint64_t pageTables { 0 };
        std::uint64_t zswap { 0 };
        std::uint64_t cached { 0 };
        std::uint64_t buffers { 0 };
        std::uint64_t sReclaimable { 0 };
    };

    // Byte counts.
    struct Breakdown {
        std::uint64_t app { 0 };
        std::uint64_t wired { 0 };
        std::uint64_t compressed { 0 };
        std::uint64_t cached { 0 };
        std::uint64_t used { 0 };
        std::uint64_t free { 0 };

        bool operator==(const Breakdown&) const = default;
    };

    explicit MemoryProvider(Sysctl);

    std::string name() const override { return "memory"; }
    std::optional<double> defaultInterval() const override { return 2.0; }
    double minimumInterval() const override { return 1.0; }
    void sample(SampleCallback) override;

    // app = anonymous pages, wired = unreclaimable slab + kernel stacks + page tables, compressed = zswap,
    // cached = page cache + buffers + reclaimable slab; used = app + wired + compressed; free = total − used,
    // 0 when used is not below total. `unit` is the size of one counted unit in bytes.
    static Breakdown breakdown(const Statistics&, std::uint64_t unit, std::uint64_t total);
    // "normal" for level 1, "warning" for 2, "critical" for 4; null for anything else or nothing.
    static Json pressureName(std::optional<std::int32_t> level);
    // The level of a /proc/pressure/memory text from its "some avg10" share: below 10 → 1, below 30 → 2,
    // else 4; nothing when the text has no such share.
    static std::optional<std::int32_t> pressureLevel(std::string_view pressureText);
    // The fields of the payload from the "Key: value kB" lines of /proc/meminfo, values as written
    // (kibibytes); other fields are left out.
    static std::map<std::string, std::uint64_t> parseMeminfo(std::string_view text);

private:
    Sysctl m_system;
    // The installed memory in bytes, read once; 0 when it cannot be read.
    std::optional<std::uint64_t> m_total;
};

} // namespace zembrio
