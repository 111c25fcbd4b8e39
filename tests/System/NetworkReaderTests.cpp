// The network reader over fixture /proc and /sys trees, and the address list of this machine.
#include "System/NetworkReader.h"

#include "System/KernelTree.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

using testing::KernelTree;

// Feeds the reader small copies of the kernel's tables and sysfs folders, then checks what it
// makes of them: counters, hardware and link kinds, the radio switches, the default route and the
// wireless signal. The reader finds its files through a Sysctl rooted at the fixture, so a root
// that does not exist stands for missing files. The address list is the exception, being read from
// the running machine and therefore checked by its form. The table below mixes well-formed rows
// with odd ones: a count directly after the colon, the largest 64-bit value, a row cut short and a
// line without a colon.
const char* const netDev = "Inter-|   Receive                                                |  Transmit\n"
                           " face |bytes    packets errs drop fifo frame compressed multicast|bytes    "
                           "packets errs drop fifo colls carrier compressed\n"
                           "    lo: 2428574   21863    0    0    0     0          0         0  2428574   "
                           "21863    0    0    0     0       0          0\n"
                           "  eth0:451719427   14410    0    0    0     0          0         0  1278955   "
                           "10849    0    0    0     0       0          0\n"
                           "wlan0: 18446744073709551615 1 0 0 0 0 0 0 7 1 0 0 0 0 0 0\n"
                           " tun0: 12 1 0 0 0 0 0 0\n"
                           "broken line\n";

TEST(NetworkReaderTest, ReadsTheCountersOfEveryInterfaceInOrder)
{
    KernelTree tree;
    tree.file("proc/net/dev", netDev);
    // The tun0 row ends after its eight receive columns, so there is no sent count and the row is
    // dropped instead of being given a 0. The largest 64-bit value must arrive unchanged, which a
    // signed or floating-point step would spoil.
    EXPECT_EQ(NetworkReader(Sysctl(tree.root())).readCounters(),
        (std::vector<InterfaceCounters> { { "lo", 2428574, 2428574 }, { "eth0", 451719427, 1278955 },
            { "wlan0", 18446744073709551615ULL, 7 } }));
    // A missing table gives an empty list, not an error.
    EXPECT_TRUE(NetworkReader(Sysctl(tree.root() / "none")).readCounters().empty());
}

// A wired and a Wi-Fi card, a modem, a bridge and the loopback interface as sysfs shows them.
void addInterfaces(KernelTree& tree)
{
    tree.folder("sys/class/net/lo");
    tree.file("sys/class/net/lo/type", "772\n");
    tree.folder("sys/class/net/enp3s0/device");
    tree.file("sys/class/net/enp3s0/type", "1\n");
    tree.file("sys/class/net/enp3s0/uevent", "INTERFACE=enp3s0\nIFINDEX=2\n");
    tree.folder("sys/class/net/wlp2s0/device");
    // The Wi-Fi card has the same type number, 1, as the wired one, so the type file alone cannot
    // tell them apart; the wireless folder and the DEVTYPE line can.
    tree.folder("sys/class/net/wlp2s0/wireless");
    tree.file("sys/class/net/wlp2s0/type", "1\n");
    tree.file("sys/class/net/wlp2s0/uevent", "DEVTYPE=wlan\nINTERFACE=wlp2s0\n");
    tree.file("sys/class/net/wlp2s0/phy80211/rfkill1/soft", "0\n");
    tree.file("sys/class/net/wlp2s0/phy80211/rfkill1/hard", "0\n");
    tree.folder("sys/class/net/wwan0/device");
    tree.file("sys/class/net/wwan0/type", "519\n");
    tree.file("sys/class/net/wwan0/uevent", "DEVTYPE=wwan\nINTERFACE=wwan0\n");
    // The bridge also has type 1 but no device folder. It must not pass for a wired card, or its
    // traffic would be counted on top of that of the cards behind it.
    tree.folder("sys/class/net/br0/bridge");
    tree.file("sys/class/net/br0/type", "1\n");
}

TEST(NetworkReaderTest, TellsHardwareAndTheKindOfLink)
{
    KernelTree tree;
    addInterfaces(tree);
    NetworkReader reader { Sysctl(tree.root()) };
    struct Case {
        const char* name;
        bool device;
        std::optional<std::string> type;
    };
    // The link kind is given for hardware alone: lo and br0 exist without a device folder and have
    // none, exactly like an interface that does not exist.
    const Case cases[] = {
        { "lo", false, std::nullopt },
        { "enp3s0", true, "ethernet" },
        { "wlp2s0", true, "wifi" },
        { "wwan0", true, "cellular" },
        { "br0", false, std::nullopt },
        { "missing0", false, std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reader.hasDevice(c.name), c.device) << c.name;
        EXPECT_EQ(reader.linkType(c.name), c.type) << c.name;
    }
    // The caller supplies the candidate names and the reader picks the wireless one among them.
    EXPECT_EQ(reader.wirelessInterface({ "lo", "enp3s0", "wlp2s0", "wwan0" }), "wlp2s0");
    EXPECT_EQ(reader.wirelessInterface({ "lo", "enp3s0" }), std::nullopt);
    // The name alone is not enough: without the sysfs entries, even wlp2s0 is not taken for a
    // wireless card.
    EXPECT_EQ(NetworkReader(Sysctl(tree.root() / "none")).wirelessInterface({ "wlp2s0" }), std::nullopt);
}

TEST(NetworkReaderTest, TheRadioIsOffWhenAnyOfItsSwitchesIsBlocked)
{
    KernelTree tree;
    addInterfaces(tree);
    NetworkReader reader { Sysctl(tree.root()) };
    EXPECT_TRUE(reader.radioOn("wlp2s0"));
    tree.file("sys/class/net/wlp2s0/phy80211/rfkill1/soft", "1\n");
    EXPECT_FALSE(reader.radioOn("wlp2s0"));
    // The soft switch is released first, so that the next check depends on the hard switch alone.
    tree.file("sys/class/net/wlp2s0/phy80211/rfkill1/soft", "0\n");
    tree.file("sys/class/net/wlp2s0/phy80211/rfkill1/hard", "1\n");
    EXPECT_FALSE(reader.radioOn("wlp2s0"));
    // Without a switch, nothing turns the radio off.
    EXPECT_TRUE(reader.radioOn("enp3s0"));
}

TEST(NetworkReaderTest, ThePrimaryInterfaceIsTheDefaultRouteWithTheLowestMetric)
{
    struct Case {
        const char* what;
        std::string ipv4;
        std::string ipv6;
        std::optional<std::string> expected;
    };
    // The rows below follow the kernel's format: tab-separated columns, with addresses, masks and
    // flags in hexadecimal. A destination and mask of zeros mean the default route, and the lowest
    // bit of the flags means that the route is up.
    const std::string header
        = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    // An IPv6 address is written as 32 hexadecimal digits without colons; all zeros with prefix
    // length 00 is the default destination.
    const std::string zeros(32, '0');
    // In the first case enp3s0 wins with metric 100 over 600 although its row comes later. In the
    // second, the flags 0002 have the gateway bit without the up bit. In the IPv6 case just the
    // middle row is a default route, since the others have prefix lengths 40 and 80. The
    // unreachable default on lo has the flags 00200200, whose lowest bit is clear, so it does not
    // count either.
    const Case cases[] = {
        { "the lowest metric",
            header + "wlp2s0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                + "enp3s0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                + "enp3s0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
            "", "enp3s0" },
        { "a route that is not up",
            header + "enp3s0\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n", "", std::nullopt },
        { "IPv6 when IPv4 has none", header,
            "fd000000000000000000000000000000 40 " + zeros + " 00 " + zeros
                + " 00000100 00000001 00000000 00000001     wlp2s0\n" + zeros + " 00 " + zeros
                + " 00 fd000000000000000000000000000001 00000400 00000010 00000000 00000003     wlp2s0\n"
                + "00000000000000000000000000000001 80 " + zeros + " 00 " + zeros
                + " 00000000 00000002 00000000 80200001       lo\n",
            "wlp2s0" },
        { "unreachable IPv6 defaults do not count", header,
            zeros + " 00 " + zeros + " 00 " + zeros + " ffffffff 00000001 00000000 00200200       lo\n",
            std::nullopt },
        { "no routes", "", "", std::nullopt },
    };
    for (const auto& c : cases) {
        // A new tree for each case keeps one case's routes from reaching the next.
        KernelTree tree;
        tree.file("proc/net/route", c.ipv4);
        tree.file("proc/net/ipv6_route", c.ipv6);
        EXPECT_EQ(NetworkReader(Sysctl(tree.root())).primaryInterface(), c.expected) << c.what;
    }
}

TEST(NetworkReaderTest, ReadsTheWirelessSignal)
{
    KernelTree tree;
    // Drivers write the values with or without a trailing dot, so both "-56." and "-40" must
    // parse. The two heading lines must not be taken for interfaces.
    tree.file("proc/net/wireless",
        "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
        " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n"
        "wlp2s0: 0000   54.  -56.  -256        0      0      0      0      0        0\n"
        " wlan1: 0000   70   -40   -92         0      0      0      0      0        0\n");
    NetworkReader reader { Sysctl(tree.root()) };
    // A noise of -256 is the kernel's mark for a value that was not measured; it is reported as
    // missing, not as a very quiet channel.
    EXPECT_EQ(reader.wirelessSignal("wlp2s0"), (WirelessSignal { -56, std::nullopt }));
    EXPECT_EQ(reader.wirelessSignal("wlan1"), (WirelessSignal { -40, -92 }));
    EXPECT_EQ(reader.wirelessSignal("wlan9"), WirelessSignal {});
}

TEST(NetworkReaderTest, AddressesOfThisMachineAreNumericAndNeverLinkLocal)
{
    // The addresses come from the system running the test, so the checks cover just what holds on
    // a usual Linux machine.
    auto addresses = NetworkReader::readAddresses();
    // Stops the test if the loopback interface is missing, since the indexing below would
    // otherwise insert an empty entry for it.
    ASSERT_TRUE(addresses.count("lo"));
    EXPECT_NE(std::find(addresses["lo"].begin(), addresses["lo"].end(), "127.0.0.1"), addresses["lo"].end());
    for (const auto& [name, list] : addresses) {
        for (const auto& address : list) {
            EXPECT_FALSE(address.starts_with("fe80")) << name << " " << address;
            // The allowed characters leave out "%", so an address with a zone suffix such as
            // "%eth0" fails, as would a host name with other letters.
            EXPECT_TRUE(address.find_first_not_of("0123456789abcdef.:") == std::string::npos) << address;
        }
    }
}

} // namespace
} // namespace zembrio
