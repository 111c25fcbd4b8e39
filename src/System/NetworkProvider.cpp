// The network source: counters and rates, the path from the monitor, the link kind from sysfs (or
// NetworkManager), and the Wi-Fi object from /proc/net/wireless and NetworkManager.
#include "System/NetworkProvider.h"

#include "System/PayloadValues.h"

#include <algorithm>
#include <cmath>

namespace zembrio {

namespace {

// Turns pairs of counter readings into the network payload. sample gets an earlier and a current
// reading from the sampler, and measure computes the rates, builds the traffic part at once, then
// fills in "wifi" and "type", which may each wait for a NetworkManager reply. The payload is moved
// from step to step and reaches done only at the end of that chain. The monitor's callback,
// connected in start, keeps m_path up to date; until it has a path, the keys that depend on it are
// null.
std::int64_t whole(double rate)
{
    // Rounds before converting, so 1499.6 becomes 1500; a rate that wholeNumber does not accept is
    // sent as 0.
    return wholeNumber(std::round(rate)).value_or(0);
}

} // namespace

NetworkProvider::NetworkProvider(MainQueue& queue, NetworkReader reader, NetworkPathMonitor& monitor,
    SystemBus& bus, std::function<Addresses()> readAddresses)
    : m_reader(std::move(reader))
    , m_monitor(monitor)
    , m_networkManager(bus)
    , m_readAddresses(std::move(readAddresses))
    , m_sampler(queue, baselineDelay,
          [this](SampleReading, Sampler::Deliver deliver) { deliver(m_reader.readCounters()); })
{
}

NetworkProvider::~NetworkProvider() = default;

void NetworkProvider::start(ProviderContext context)
{
    m_pathChanged = m_monitor.pathChanged.connect(
        [self = m_weakFactory.handle(), refresh = std::move(context.refresh)](NetworkPath path) {
            auto* provider = self.get();
            if (!provider)
                return;
            auto& stored = provider->m_path;
            // The first path counts as a change. Afterwards only a flip of satisfied asks for a
            // sample; a change of expensive alone is stored and shows up in the next regular one.
            bool changed = !stored || stored->satisfied != path.satisfied;
            // Stored before the refresh, so that a sample made by it already sees the new path.
            stored = path;
            if (changed && refresh)
                refresh();
        });
}

void NetworkProvider::stop()
{
    m_pathChanged.reset();
    // With no stored path, the first one after a new start counts as a change again.
    m_path.reset();
    m_sampler.forget();
}

void NetworkProvider::sample(SampleCallback done)
{
    m_sampler.sample(
        [this, done = std::move(done)](const Sampler::Stamped& earlier,
            const Sampler::Stamped& current) mutable { measure(earlier, current, std::move(done)); });
}

void NetworkProvider::measure(
    const Sampler::Stamped& earlier, const Sampler::Stamped& now, SampleCallback done)
{
    const std::vector<InterfaceCounters>& current = now.reading;
    // Divides by the time that really passed between the two readings, so a late sample does not
    // inflate the rates.
    Rates currentRates = rates(index(earlier.reading), current, now.at - earlier.at);

    std::set<std::string> counted;
    std::vector<std::string> names;
    for (const auto& interface : current) {
        names.push_back(interface.name);
        // Traffic through a tunnel also passes the card beneath it; counting only interfaces with
        // a device keeps those bytes from entering the totals twice.
        if (interface.name != "lo" && m_reader.hasDevice(interface.name))
            counted.insert(interface.name);
    }
    Json payload = traffic(current, currentRates, m_readAddresses(), counted);

    std::optional<std::string> primary = m_path ? m_reader.primaryInterface() : std::nullopt;
    payload["online"] = m_path ? Json(m_path->satisfied) : Json();
    payload["interface"] = js(primary);
    payload["expensive"] = m_path ? Json(m_path->expensive) : Json();
    // Linux has no low-data mode for a connection to report.
    payload["constrained"] = nullptr;
    // Set to null up front, so both keys are present whichever way the steps below end.
    payload["type"] = nullptr;
    payload["wifi"] = nullptr;

    // The last step, run directly or after the Wi-Fi reply. It holds a copy of the path, so that
    // "type" is judged by the same path as "online" even if m_path changes during the wait.
    auto withType = [self = m_weakFactory.handle(), path = m_path, primary, done = std::move(done)](
                        Json payload) mutable {
        auto* provider = self.get();
        if (!provider)
            return;
        if (!path)
            return done(std::move(payload));
        std::optional<std::string> kind = primary ? provider->m_reader.linkType(*primary) : std::nullopt;
        // NetworkManager is asked only when the path is satisfied and there is a primary interface
        // whose kind sysfs does not tell. Otherwise the type is settled here, for example "none"
        // when offline with no primary interface.
        if (kind || !primary || !path->satisfied) {
            payload["type"] = typeName(*path, kind);
            return done(std::move(payload));
        }
        // A modem's point-to-point link or a tunnel says nothing of its kind in sysfs.
        provider->m_networkManager.primaryLinkType(
            [path = *path, payload = std::move(payload), done = std::move(done)](
                std::optional<std::string> kind) mutable {
                // The path is satisfied at this point, so no answer from NetworkManager gives
                // "other". Only captured values are used, so no provider pointer is needed.
                payload["type"] = typeName(path, kind);
                done(std::move(payload));
            });
    };

    // By name, so that the same card is reported every time.
    std::sort(names.begin(), names.end());
    std::optional<std::string> wireless = m_reader.wirelessInterface(names);
    // Without a wireless interface, or with its radio off, "wifi" stays null and no details are
    // requested.
    if (!wireless || !m_reader.radioOn(*wireless))
        return withType(std::move(payload));
    WirelessSignal signal = m_reader.wirelessSignal(*wireless);
    m_networkManager.wifiDetails(*wireless,
        [interface = *wireless, signal, payload = std::move(payload), withType = std::move(withType)](
            WifiDetails details) mutable {
            // Must come before withType, which hands the payload on.
            payload["wifi"] = wifiObject(interface, signal, details);
            withType(std::move(payload));
        });
}

NetworkProvider::Counters NetworkProvider::index(const std::vector<InterfaceCounters>& list)
{
    Counters counters;
    for (const auto& interface : list)
        counters.emplace(interface.name, interface);
    return counters;
}

NetworkProvider::Rates NetworkProvider::rates(
    const Counters& previous, const std::vector<InterfaceCounters>& current, double seconds)
{
    Rates result;
    auto rate = [seconds](std::uint64_t now, std::uint64_t before) {
        // The counters are unsigned, so a counter that restarted lower would otherwise wrap to a
        // huge difference. The negated test also catches a time that is not a number. From 1000 to
        // 6000 bytes in 2 seconds gives 2500.
        if (!(seconds > 0) || now < before)
            return 0.0;
        return static_cast<double>(now - before) / seconds;
    };
    for (const auto& interface : current) {
        auto before = previous.find(interface.name);
        // Without this, the whole count of a new interface would pass for the traffic of one
        // interval. traffic shows such an interface with rates of 0.
        if (before == previous.end())
            continue;
        result[interface.name] = { rate(interface.bytesIn, before->second.bytesIn),
            rate(interface.bytesOut, before->second.bytesOut) };
    }
    return result;
}

Json NetworkProvider::traffic(const std::vector<InterfaceCounters>& current, const Rates& rates,
    const Addresses& addresses, const std::set<std::string>& counted)
{
    Json interfaces = Json::array();
    double download = 0;
    double upload = 0;
    std::uint64_t downloaded = 0;
    std::uint64_t uploaded = 0;
    for (const auto& interface : current) {
        auto rate = rates.find(interface.name);
        double in = rate == rates.end() ? 0 : rate->second.first;
        double out = rate == rates.end() ? 0 : rate->second.second;
        if (counted.count(interface.name)) {
            // Summed unrounded and rounded once at the end, so the total can differ from the sum
            // of the listed rates: two interfaces at 0.4 are each listed as 0 but total 1.
            download += in;
            upload += out;
            downloaded += interface.bytesIn;
            uploaded += interface.bytesOut;
        }
        // Looks at the counters, not the rates: an interface that is idle now but has carried
        // traffic stays in the list, with rates of 0.
        if (interface.name.starts_with("lo") || (interface.bytesIn == 0 && interface.bytesOut == 0))
            continue;
        auto found = addresses.find(interface.name);
        interfaces.push_back(Json {
            { "name", interface.name },
            { "download", whole(in) },
            { "upload", whole(out) },
            { "totalDownloaded", interface.bytesIn },
            { "totalUploaded", interface.bytesOut },
            { "addresses", found == addresses.end() ? Json::array() : Json(found->second) },
        });
    }
    return Json {
        { "download", whole(download) },
        { "upload", whole(upload) },
        { "totalDownloaded", downloaded },
        { "totalUploaded", uploaded },
        { "interfaces", std::move(interfaces) },
    };
}

std::string NetworkProvider::typeName(const NetworkPath& path, const std::optional<std::string>& linkType)
{
    // A known kind wins even when the path is not satisfied, so an offline computer can still
    // report "wifi"; "online" tells whether it is connected.
    if (linkType)
        return *linkType;
    return path.satisfied ? "other" : "none";
}

Json NetworkProvider::wifiObject(
    const std::string& interface, const WirelessSignal& signal, const WifiDetails& details)
{
    // A missing level or noise is sent as 0, like an unknown transmit rate, so readers of the
    // payload must take 0 as no reading.
    return Json {
        { "interface", interface },
        { "ssid", js(details.ssid) },
        { "rssi", signal.level.value_or(0) },
        { "noise", signal.noise.value_or(0) },
        { "transmitRate", details.transmitRate },
        { "channel", js(details.channel) },
    };
}

} // namespace zembrio
