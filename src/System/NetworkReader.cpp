// The network readers: /proc/net files parsed by hand, sysfs folders tested for their entries.
#include "System/NetworkReader.h"

#include "Support/GLibPtr.h"
#include "System/KernelFile.h"

#include <charconv>
#include <ifaddrs.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace zembrio {

namespace {

// The kernel's marker for a figure a Wi-Fi driver does not give.
constexpr int noSignal = -256;
// ARPHRD_ETHER, the hardware type of Ethernet and Wi-Fi interfaces.
constexpr int etherType = 1;
// RTF_UP and RTF_REJECT of the route flags.
constexpr std::uint64_t routeUp = 0x1;
constexpr std::uint64_t routeReject = 0x200;

// The whole text has to be hex digits. from_chars stops at the first character that is not one, so
// "12g" leaves end short of the text's end and gives nothing; "0x1" stops at the x and fails the
// same way.
std::optional<std::uint64_t> hexNumber(std::string_view text)
{
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A /proc/net/wireless figure such as "-56." (the dot marks an updated value).
std::optional<int> signalFigure(std::string_view text)
{
    while (!text.empty() && text.back() == '.')
        text.remove_suffix(1);
    auto value = kernelFile::parseInteger(text);
    // The range is tested before the cast to int. "-256" equals noSignal and gives nothing, while
    // "-56." has lost its dot by now and passes as -56.
    if (!value || *value <= noSignal || *value > 1000)
        return std::nullopt;
    return static_cast<int>(*value);
}

} // namespace

NetworkReader::NetworkReader(Sysctl system)
    : m_system(std::move(system))
{
}

std::vector<InterfaceCounters> NetworkReader::readCounters() const
{
    auto text = m_system.bytes("/proc/net/dev");
    if (!text)
        return {};
    std::vector<InterfaceCounters> counters;
    for (std::string_view line : kernelFile::lines(*text)) {
        // "  eth0: rx-bytes rx-packets ... (8 receive fields) tx-bytes ..."; the two header lines have no
        // ":".
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        auto name = kernelFile::fields(line.substr(0, colon));
        auto values = kernelFile::fields(line.substr(colon + 1));
        // The ninth field, values[8], is the last one read, so nine are enough. "eth0: 1500 10 0 0
        // 0 0 0 0 900" gives 1500 bytes in and 900 out. A line that does not fit is passed over
        // and the others are kept.
        if (name.size() != 1 || values.size() < 9)
            continue;
        auto in = kernelFile::parseUnsigned(values[0]);
        auto out = kernelFile::parseUnsigned(values[8]);
        if (!in || !out)
            continue;
        counters.push_back({ std::string(name[0]), *in, *out });
    }
    return counters;
}

bool NetworkReader::hasDevice(const std::string& name) const
{
    return kernelFile::exists(m_system.path("/sys/class/net/" + name + "/device"));
}

std::optional<std::string> NetworkReader::primaryInterface() const
{
    std::optional<std::string> best;
    std::uint64_t bestMetric = 0;
    // Keeps the candidate with the lowest metric. The comparison is >=, so of two equal metrics
    // the earlier line wins: 600, 100, 100 ends with the second route. Loopback is refused
    // whatever its metric.
    auto consider = [&](std::string_view name, std::uint64_t metric) {
        if (name == "lo" || (best && metric >= bestMetric))
            return;
        best = std::string(name);
        bestMetric = metric;
    };
    if (auto routes = m_system.bytes("/proc/net/route")) {
        // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
        for (std::string_view line : kernelFile::lines(*routes)) {
            auto fields = kernelFile::fields(line);
            if (fields.size() < 8 || fields[1] != "00000000" || fields[7] != "00000000")
                continue;
            // Flags are hex in this file but the metric is decimal. Flags "0003" have routeUp and
            // lack routeReject, so they pass; "0203" is refused for the 0x200 bit.
            auto flags = hexNumber(fields[3]);
            auto metric = kernelFile::parseUnsigned(fields[6]);
            if (flags && metric && (*flags & routeUp) && !(*flags & routeReject))
                consider(fields[0], *metric);
        }
    }
    // Any usable IPv4 default route ends the search, so metrics of the two families are not
    // compared. Past this point best is still empty and the first IPv6 candidate is taken whatever
    // its metric.
    if (best)
        return best;
    if (auto routes = m_system.bytes("/proc/net/ipv6_route")) {
        // destination prefix-length source source-length next-hop metric refcount use flags interface
        for (std::string_view line : kernelFile::lines(*routes)) {
            auto fields = kernelFile::fields(line);
            if (fields.size() < 10 || fields[1] != "00" || fields[0] != std::string(32, '0'))
                continue;
            auto flags = hexNumber(fields[8]);
            // Unlike the IPv4 table, this one writes the metric in hex: "00000400" is 1024.
            auto metric = hexNumber(fields[5]);
            if (flags && metric && (*flags & routeUp) && !(*flags & routeReject))
                consider(fields[9], *metric);
        }
    }
    return best;
}

std::optional<std::string> NetworkReader::linkType(const std::string& name) const
{
    std::string folder = "/sys/class/net/" + name;
    // Wi-Fi has to be ruled out before the hardware type is read, because Wi-Fi interfaces report
    // etherType as well and would end up as "ethernet".
    if (kernelFile::exists(m_system.path(folder + "/wireless"))
        || kernelFile::exists(m_system.path(folder + "/phy80211")))
        return "wifi";
    // A uevent that cannot be read counts as empty text, so the decision falls to the hardware
    // test below.
    auto uevent = m_system.bytes(folder + "/uevent").value_or("");
    for (std::string_view line : kernelFile::lines(uevent)) {
        if (line == "DEVTYPE=wlan")
            return "wifi";
        if (line == "DEVTYPE=wwan")
            return "cellular";
    }
    // Software interfaces such as bridges also report etherType; asking for a device behind the
    // interface keeps them out.
    if (hasDevice(name) && m_system.value<int>(folder + "/type") == etherType)
        return "ethernet";
    return std::nullopt;
}

std::optional<std::string> NetworkReader::wirelessInterface(const std::vector<std::string>& names) const
{
    for (const auto& name : names) {
        std::string folder = "/sys/class/net/" + name;
        if (kernelFile::exists(m_system.path(folder + "/wireless"))
            || kernelFile::exists(m_system.path(folder + "/phy80211")))
            return name;
    }
    return std::nullopt;
}

bool NetworkReader::radioOn(const std::string& name) const
{
    std::string phy = "/sys/class/net/" + name + "/phy80211";
    // The switches are the rfkill entries in the wireless device's folder. Either kind of block,
    // soft (by software) or hard (by a physical switch), is enough to call the radio off. Without
    // an rfkill entry the loop finds no block and the radio counts as on.
    for (const auto& entry : m_system.entries(phy)) {
        if (!entry.starts_with("rfkill"))
            continue;
        if (m_system.value<int>(phy + "/" + entry + "/soft") == 1
            || m_system.value<int>(phy + "/" + entry + "/hard") == 1)
            return false;
    }
    return true;
}

WirelessSignal NetworkReader::wirelessSignal(const std::string& name) const
{
    auto text = m_system.bytes("/proc/net/wireless");
    if (!text)
        return {};
    for (std::string_view line : kernelFile::lines(*text)) {
        // "wlan0: 0000   54.  -56.  -256        0      0      0      0      0        0"
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        auto interface = kernelFile::fields(line.substr(0, colon));
        // The name is compared whole, so asking for "wlan1" does not stop at the line of "wlan10".
        if (interface.size() != 1 || interface[0] != name)
            continue;
        auto values = kernelFile::fields(line.substr(colon + 1));
        if (values.size() < 4)
            return {};
        // The fields after the colon are status, link quality, level and noise. The sample line
        // above gives level -56 and no noise, as its fourth field is -256.
        return { signalFigure(values[2]), signalFigure(values[3]) };
    }
    return {};
}

std::map<std::string, std::vector<std::string>> NetworkReader::readAddresses()
{
    GUniqueOutPtr<ifaddrs> list;
    if (::getifaddrs(list.out()) != 0)
        return {};
    std::map<std::string, std::vector<std::string>> addresses;
    for (ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
        // getifaddrs also lists interfaces that have no address, with a null ifa_addr, which must
        // not be read for its family.
        if (!entry->ifa_addr || !entry->ifa_name)
            continue;
        int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        // getnameinfo wants the length of the actual address structure, which differs between the
        // two families.
        socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        char host[NI_MAXHOST];
        if (::getnameinfo(entry->ifa_addr, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        std::string text(host);
        if (text.starts_with("fe80"))
            continue;
        // An interface has one entry for each address, so they gather under its name. Name and
        // address are copied into strings and do not depend on the list afterwards.
        addresses[entry->ifa_name].push_back(std::move(text));
    }
    return addresses;
}

} // namespace zembrio
