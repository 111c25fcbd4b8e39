// The data source "network": whether the computer is online and over what kind of link, each interface's
// traffic and addresses, the totals over the hardware interfaces, and the Wi-Fi link.
#pragma once

#include "Platform/MainQueue.h"
#include "Platform/NetworkPathMonitor.h"
#include "Platform/SystemBus.h"
#include "Support/WeakHandle.h"
#include "System/NetworkManagerReader.h"
#include "System/NetworkReader.h"
#include "System/RateSampler.h"
#include "System/SystemProvider.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zembrio {

// Main thread only; the readings are quick and made on the main thread, NetworkManager's answers come
// through the system bus.
class NetworkProvider final : public SystemProvider {
public:
    using Counters = std::map<std::string, InterfaceCounters>;
    // Interface name to its (download, upload) bytes per second.
    using Rates = std::map<std::string, std::pair<double, double>>;
    using Addresses = std::map<std::string, std::vector<std::string>>;

    static constexpr double baselineDelay = 0.25;

    // The monitor and the system bus outlive the source.
    NetworkProvider(MainQueue&, NetworkReader, NetworkPathMonitor&, SystemBus&,
        std::function<Addresses()> readAddresses = NetworkReader::readAddresses);
    ~NetworkProvider() override;
    NetworkProvider(const NetworkProvider&) = delete;
    NetworkProvider& operator=(const NetworkProvider&) = delete;

    std::string name() const override { return "network"; }
    std::optional<double> defaultInterval() const override { return 1; }
    double minimumInterval() const override { return 0.5; }

    // Watches the network path; a change of its status asks the hub for a sample.
    void start(ProviderContext) override;
    void stop() override;
    // {"online", "interface", "type", "expensive", "constrained", "download", "upload", "totalDownloaded",
    // "totalUploaded", "interfaces", "wifi"}.
    void sample(SampleCallback) override;

    // By name; the first entry for a name wins.
    static Counters index(const std::vector<InterfaceCounters>&);

    // The rates of every current interface that has previous counters: 0 when no time passed or a counter
    // went backwards; none for an interface new since the previous reading.
    static Rates rates(
        const Counters& previous, const std::vector<InterfaceCounters>& current, double seconds);

    // Everything but the path keys and "wifi": the interfaces that carry traffic (not loopback), and the
    // totals over the counted interfaces (hardware ones), traffic or not.
    static Json traffic(const std::vector<InterfaceCounters>&, const Rates&, const Addresses&,
        const std::set<std::string>& counted);

    // The link's kind: the interface's own kind, else "other" when the path is satisfied, else "none".
    static std::string typeName(const NetworkPath&, const std::optional<std::string>& linkType);

    // The Wi-Fi object: "interface", "ssid", "rssi", "noise", "transmitRate", "channel".
    static Json wifiObject(const std::string& interface, const WirelessSignal&, const WifiDetails&);

private:
    using Sampler = RateSampler<std::vector<InterfaceCounters>>;

    void measure(const Sampler::Stamped& earlier, const Sampler::Stamped& current, SampleCallback);

    NetworkReader m_reader;
    NetworkPathMonitor& m_monitor;
    Connection m_pathChanged;
    NetworkManagerReader m_networkManager;
    std::function<Addresses()> m_readAddresses;
    std::optional<NetworkPath> m_path;
    Sampler m_sampler;
    WeakHandleFactory<NetworkProvider> m_weakFactory { *this };
};

} // namespace zembrio
