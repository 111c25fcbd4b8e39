// The memory breakdown and the memory payload.
#include "System/MemoryProvider.h"

#include "System/PayloadValues.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <sstream>

namespace zembrio {

namespace {

// The "kB" of /proc/meminfo means 1024 bytes. Parsed fields stay in that unit until bytes converts
// them.
constexpr std::uint64_t kibibyte = 1024;

// The fields the payload is made of; the kernel reports some fifty more.
constexpr std::array<std::string_view, 11> payloadFields { "MemTotal", "AnonPages", "SUnreclaim",
    "KernelStack", "PageTables", "Zswap", "Cached", "Buffers", "SReclaimable", "SwapTotal", "SwapFree" };

// Keeps a missing field apart from one that is 0, which the map's [] operator would not.
std::optional<std::uint64_t> field(const std::map<std::string, std::uint64_t>& fields, const std::string& key)
{
    auto it = fields.find(key);
    if (it == fields.end())
        return std::nullopt;
    return it->second;
}

// The limit is divided rather than the product tested, so the check itself cannot overflow; a unit
// of 0 is excluded before that division. 16384 units of 1024 give 16777216.
std::uint64_t bytes(std::uint64_t units, std::uint64_t unit)
{
    // Saturates instead of wrapping on a nonsensical count.
    if (unit != 0 && units > UINT64_MAX / unit)
        return UINT64_MAX;
    return units * unit;
}

} // namespace

MemoryProvider::MemoryProvider(Sysctl system)
    : m_system(std::move(system))
{
}

std::map<std::string, std::uint64_t> MemoryProvider::parseMeminfo(std::string_view text)
{
    std::map<std::string, std::uint64_t> fields;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The text moves on before any test, because each `continue` below would otherwise meet
        // the same line forever.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view rest = line.substr(colon + 1);
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
        std::uint64_t value = 0;
        // Only the error is checked, not where the number ended, so the " kB" after it is allowed.
        // "MemTotal:   16384 kB" gives 16384.
        if (std::from_chars(rest.data(), rest.data() + rest.size(), value).ec != std::errc())
            continue;
        std::string_view key = line.substr(0, colon);
        // Names are compared whole, so "SwapCached" is not taken for "Cached". If a name occurs
        // twice, the first value stays.
        if (std::find(payloadFields.begin(), payloadFields.end(), key) != payloadFields.end())
            fields.emplace(key, value);
    }
    return fields;
}

// Cached memory is reported but not counted as used, so it is part of free. With unit 1, total
// 16000, app 6000, wired 1000 and compressed 500, used is 7500 and free 8500, whatever cached is.
MemoryProvider::Breakdown MemoryProvider::breakdown(
    const Statistics& statistics, std::uint64_t unit, std::uint64_t total)
{
    Breakdown result;
    result.app = bytes(statistics.anonPages, unit);
    result.wired = bytes(statistics.sUnreclaim + statistics.kernelStack + statistics.pageTables, unit);
    result.compressed = bytes(statistics.zswap, unit);
    result.cached = bytes(statistics.cached + statistics.buffers + statistics.sReclaimable, unit);
    result.used = result.app + result.wired + result.compressed;
    // The values are unsigned, so a used sum above the total must be caught here or free would
    // wrap to a huge number.
    result.free = total > result.used ? total - result.used : 0;
    return result;
}

// Knows just the levels pressureLevel returns. Any other number, or no level, becomes null.
Json MemoryProvider::pressureName(std::optional<std::int32_t> level)
{
    if (level == 1)
        return "normal";
    if (level == 2)
        return "warning";
    if (level == 4)
        return "critical";
    return nullptr;
}

std::optional<std::int32_t> MemoryProvider::pressureLevel(std::string_view text)
{
    // "some avg10=0.00 avg60=0.00 avg300=0.00 total=0"
    std::istringstream lines { std::string(text) };
    std::string line;
    while (std::getline(lines, line)) {
        // Only the "some" line counts; others, such as "full", are passed over.
        if (line.rfind("some ", 0) != 0)
            continue;
        auto at = line.find("avg10=");
        if (at == std::string::npos)
            return std::nullopt;
        std::istringstream number(line.substr(at + 6));
        double share = 0;
        if (!(number >> share))
            return std::nullopt;
        // The ten-second average in percent picks the level: 9.99 gives 1, 10 gives 2, 29.9 gives
        // 2 and 30 gives 4.
        return share < 10 ? 1 : share < 30 ? 2 : 4;
    }
    return std::nullopt;
}

// Calls `done` once on either path, before returning. The total is kept in m_total and reused by
// later samples.
void MemoryProvider::sample(SampleCallback done)
{
    auto text = m_system.bytes("/proc/meminfo");
    auto fields = text ? parseMeminfo(*text) : std::map<std::string, std::uint64_t> {};
    if (!m_total)
        m_total = bytes(field(fields, "MemTotal").value_or(0), kibibyte);
    std::uint64_t total = *m_total;

    // Without this field no breakdown is possible. The short payload then says null instead of a
    // misleading 0, and has no swap or pressure keys.
    if (!fields.count("AnonPages")) {
        done(Json { { "total", total }, { "used", nullptr }, { "free", nullptr }, { "usage", nullptr } });
        return;
    }
    // The values are matched by position, so their order must follow the members of Statistics. A
    // field the kernel does not report, such as Zswap, counts as 0 here.
    Statistics statistics {
        fields["AnonPages"],
        fields["SUnreclaim"],
        fields["KernelStack"],
        fields["PageTables"],
        fields["Zswap"],
        fields["Cached"],
        fields["Buffers"],
        fields["SReclaimable"],
    };
    Breakdown parts = breakdown(statistics, kibibyte, total);
    std::optional<std::uint64_t> swapTotal, swapUsed;
    auto swapFree = field(fields, "SwapFree");
    // Swap needs both numbers. The total may already be set when the free count is missing, so the
    // else branch clears it and both are reported as null.
    if ((swapTotal = field(fields, "SwapTotal")) && swapFree) {
        *swapTotal = bytes(*swapTotal, kibibyte);
        std::uint64_t freeBytes = bytes(*swapFree, kibibyte);
        swapUsed = *swapTotal > freeBytes ? *swapTotal - freeBytes : 0;
    } else {
        swapTotal.reset();
    }
    // Stays empty when the pressure file cannot be read, which makes "pressure" null.
    std::optional<std::int32_t> level;
    if (auto pressure = m_system.string("/proc/pressure/memory"))
        level = pressureLevel(*pressure);

    // An unknown total of 0 would divide by zero. Otherwise 7500 used of 16000 gives 46.875 before
    // rounding.
    double usage = total == 0 ? 0 : static_cast<double>(parts.used) / static_cast<double>(total) * 100;
    done(Json {
        { "total", total },
        { "used", parts.used },
        { "free", parts.free },
        { "app", parts.app },
        { "wired", parts.wired },
        { "compressed", parts.compressed },
        { "cached", parts.cached },
        { "usage", rounded(usage, 1) },
        { "swapUsed", js(swapUsed) },
        { "swapTotal", js(swapTotal) },
        { "pressure", pressureName(level) },
    });
}

} // namespace zembrio
