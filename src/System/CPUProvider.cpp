// Tick counters, their deltas and the cpu payload.
#include "System/CPUProvider.h"

#include "System/PayloadValues.h"

#include <charconv>
#include <sstream>

namespace zembrio {

namespace {

// The wait between the two readings of a run's first sample, in seconds.
constexpr double firstSampleWait = 0.25;

// Each share is taken of the sum of all four counters, and nice time counts as user time. Changes
// of user 20, system 10, idle 60 and nice 10 give usage 40, user 30, system 10 and idle 60. The
// early return keeps a zero sum out of the division.
CPUUsage percentages(const CPUTicks& ticks)
{
    double total = ticks.total();
    if (total <= 0)
        return { 0, 0, 0, 100 };
    return {
        (ticks.user + ticks.system + ticks.nice) / total * 100,
        (ticks.user + ticks.nice) / total * 100,
        ticks.system / total * 100,
        ticks.idle / total * 100,
    };
}

// Clamping each counter on its own keeps negative changes out of the sums, so the shares in
// percentages stay between 0 and 100.
double delta(double current, double earlier)
{
    return current > earlier ? current - earlier : 0;
}

// Returns a view into the caller's text, not a copy, so a result that must outlive that text has
// to be copied into a string, as readModel does.
std::string_view trimmed(std::string_view text)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

// The sampler's callback ignores which kind of reading is wanted, since both kinds need the same
// counters, and delivers at once on the calling thread.
CPUProvider::CPUProvider(MainQueue& queue, Sysctl system)
    : m_system(std::move(system))
    , m_sampler(queue, firstSampleWait,
          [this](SampleReading, Sampler::Deliver deliver) { deliver(readTicks(m_system)); })
{
}

CPUProvider::~CPUProvider() = default;

std::vector<CPUTicks> CPUProvider::readTicks(const Sysctl& system)
{
    std::vector<CPUTicks> ticks;
    auto contents = system.bytes("/proc/stat");
    if (!contents)
        return ticks;
    std::string_view text = *contents;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The rest is cut off before the line is examined, so the continues below cannot loop on
        // the same line. A last line without a newline is still read.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.substr(0, 3) != "cpu") {
            // The processor lines come first; the long interrupt lines after them need no reading.
            if (!ticks.empty())
                break;
            continue;
        }
        // The "cpu" line that totals all processors has no digit after the prefix and is skipped
        // here; usage adds the processors up itself.
        if (line.size() < 4 || line[3] < '0' || line[3] > '9')
            continue;
        // "cpuN user nice system idle iowait irq softirq steal guest guest_nice": steal is time the processor
        // was not ours, and guest time is already inside user time.
        std::uint64_t fields[7] = {};
        std::size_t count = 0;
        const char* at = line.data() + line.find(' ');
        const char* stop = line.data() + line.size();
        while (count < 7 && at < stop) {
            // from_chars does not skip leading blanks, so they are stepped over first.
            while (at < stop && *at == ' ')
                ++at;
            auto parsed = std::from_chars(at, stop, fields[count]);
            if (parsed.ec != std::errc())
                break;
            at = parsed.ptr;
            ++count;
        }
        // User, nice, system and idle must be there. Later fields a line does not have stay 0 and
        // add nothing below.
        if (count < 4)
            continue;
        auto value = [&](std::size_t i) { return static_cast<double>(fields[i]); };
        // CPUTicks is ordered user, system, idle, nice, unlike the line. "cpu0 100 5 30 800 20 3
        // 2" gives user 100, system 30 + 3 + 2 = 35, idle 800 + 20 = 820 and nice 5.
        ticks.push_back({ value(0), value(2) + value(5) + value(6), value(3) + value(4), value(1) });
    }
    return ticks;
}

// Pairs the readings by position and follows the current one, so a processor found only in the
// previous reading gets no entry.
CPUProvider::Usage CPUProvider::usage(
    const std::vector<CPUTicks>& previous, const std::vector<CPUTicks>& current)
{
    Usage result;
    CPUTicks overall;
    for (std::size_t i = 0; i < current.size(); ++i) {
        CPUTicks earlier = i < previous.size() ? previous[i] : CPUTicks {};
        CPUTicks change {
            delta(current[i].user, earlier.user),
            delta(current[i].system, earlier.system),
            delta(current[i].idle, earlier.idle),
            delta(current[i].nice, earlier.nice),
        };
        overall.user += change.user;
        overall.system += change.system;
        overall.idle += change.idle;
        overall.nice += change.nice;
        result.cores.push_back(percentages(change));
    }
    // Taken from the summed ticks, not as the mean of the cores: 25 busy ticks on one processor
    // and 75 idle ones on another make 25 %, where the mean would say 50.
    result.overall = percentages(overall);
    return result;
}

std::optional<std::string> CPUProvider::readModel(const Sysctl& system)
{
    auto text = system.string("/proc/cpuinfo");
    if (!text)
        return std::nullopt;
    // x86 names the processor under "model name"; some ARM kernels only under "Hardware".
    std::optional<std::string> hardware;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        auto key = trimmed(std::string_view(line).substr(0, colon));
        auto value = trimmed(std::string_view(line).substr(colon + 1));
        if (value.empty())
            continue;
        // A model name ends the search at once, while a Hardware line is only remembered, the
        // first one winning, and used when the whole text had no model name.
        if (key == "model name")
            return std::string(value);
        if (key == "Hardware" && !hardware)
            hardware = std::string(value);
    }
    return hardware;
}

// Adds up the comma-separated parts, both ends of a range included: "0-7,16,18-19" is 8 + 1 + 2 =
// 11. One malformed part makes the whole list nothing, as does an empty part between commas, but a
// comma at the very end is accepted.
std::optional<int> CPUProvider::countCPUList(std::string_view list)
{
    list = trimmed(list);
    if (list.empty())
        return std::nullopt;
    int count = 0;
    while (!list.empty()) {
        auto comma = list.find(',');
        auto range = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        auto dash = range.find('-');
        int first = 0, last = 0;
        auto firstText = range.substr(0, dash);
        auto parsed = std::from_chars(firstText.data(), firstText.data() + firstText.size(), first);
        // The parse must also reach the end of the text, or "3x" would pass as 3. A part that
        // starts with a dash fails too, because nothing stands before the dash.
        if (parsed.ec != std::errc() || parsed.ptr != firstText.data() + firstText.size())
            return std::nullopt;
        last = first;
        if (dash != std::string_view::npos) {
            auto lastText = range.substr(dash + 1);
            parsed = std::from_chars(lastText.data(), lastText.data() + lastText.size(), last);
            if (parsed.ec != std::errc() || parsed.ptr != lastText.data() + lastText.size() || last < first)
                return std::nullopt;
        }
        count += last - first + 1;
    }
    return count;
}

void CPUProvider::stop()
{
    // Only the sampler's readings are dropped. The model and core counts stay, so a later run does
    // not read them again.
    m_sampler.forget();
}

void CPUProvider::sample(SampleCallback done)
{
    // The first sample of a run reads twice, a quarter second apart, so that it already carries usage.
    m_sampler.sample([this, done = std::move(done)](const Sampler::Stamped& earlier,
                         const Sampler::Stamped& current) { finishSample(earlier, current, done); });
}

void CPUProvider::finishSample(
    const Sampler::Stamped& earlier, const Sampler::Stamped& current, const SampleCallback& done)
{
    // Usage comes from the two stamped readings, whereas the load averages below are read at this
    // moment.
    Usage result = usage(earlier.reading, current.reading);
    readConstantsOnce();

    Json cores = Json::array();
    for (const auto& core : result.cores)
        cores.push_back({ { "usage", rounded(core.usage, 1) } });
    Json loadAverage = Json::array();
    if (auto text = m_system.string("/proc/loadavg")) {
        std::istringstream fields(*text);
        double one = 0, five = 0, fifteen = 0;
        // All three numbers must parse; otherwise the array stays empty instead of carrying a
        // partial set.
        if (fields >> one >> five >> fifteen)
            loadAverage = { rounded(one, 2), rounded(five, 2), rounded(fifteen, 2) };
    }
    done(Json {
        { "usage", rounded(result.overall.usage, 1) },
        { "user", rounded(result.overall.user, 1) },
        { "system", rounded(result.overall.system, 1) },
        { "idle", rounded(result.overall.idle, 1) },
        { "cores", cores },
        { "coreCount", cores.size() },
        { "performanceCores", js(m_performanceCores) },
        { "efficiencyCores", js(m_efficiencyCores) },
        { "loadAverage", loadAverage },
        { "model", js(m_model) },
    });
}

void CPUProvider::readConstantsOnce()
{
    if (m_constantsRead)
        return;
    // Set before the reads and whatever they give, so a file that could not be read is not tried
    // again and its value stays empty for the provider's life.
    m_constantsRead = true;
    m_model = readModel(m_system);
    // Hybrid processors list their performance and efficiency cores as two kernel CPU types.
    if (auto list = m_system.string("/sys/devices/cpu_core/cpus"))
        m_performanceCores = countCPUList(*list);
    if (auto list = m_system.string("/sys/devices/cpu_atom/cpus"))
        m_efficiencyCores = countCPUList(*list);
}

} // namespace zembrio
