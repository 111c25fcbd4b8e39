// DisplaysProvider: the payload of a fake display list, and its samples through the hub when screens change.
#include "System/DisplaysProvider.h"

#include "Platform/Linux/XRandRDisplayList.h"
#include "Platform/Testing/FakeDisplayList.h"
#include "Platform/Testing/VirtualMainQueue.h"
#include "System/SourceHub.h"

#include <gtest/gtest.h>
#include <regex>

using namespace zembrio;

namespace {

// The pixel height follows the pixel width: passing no width gives a screen with neither. The 75
// is the maximum refresh rate that the payload falls back to when the current rate is 0.
DisplayInfo screen(std::string key, double refreshRate, std::optional<int> pixelWidth = 3840)
{
    return { std::move(key), "DELL U2720Q", 1920, 1080, pixelWidth,
        pixelWidth ? std::optional<int>(2160) : std::nullopt, 2, refreshRate, 75, false };
}

} // namespace

TEST(DisplaysProvider, Payload)
{
    // No screens still gives the "displays" key with an empty array, so a page can loop over it
    // without a check.
    EXPECT_EQ(DisplaysProvider::payload({}), (Json { { "displays", Json::array() } }));

    auto laptop = screen("0", 60);
    laptop.builtIn = true;
    Json payload = DisplaysProvider::payload(
        { screen("A-1", 59.95), screen("B-2", 0), screen("C-3", 0, std::nullopt), laptop });
    const Json& list = payload["displays"];
    ASSERT_EQ(list.size(), 4u);
    // The whole object is compared, so an added or missing field fails here as well as a wrong
    // value.
    EXPECT_EQ(list[0],
        (Json { { "id", "A-1" }, { "name", "DELL U2720Q" }, { "width", 1920.0 }, { "height", 1080.0 },
            { "pixelWidth", 3840 }, { "pixelHeight", 2160 }, { "scale", 2.0 }, { "refreshRate", 59.95 },
            { "isMain", true }, { "isBuiltIn", false } }));
    EXPECT_EQ(list[1]["refreshRate"], 75.0) << "a mode reporting 0 falls back to the maximum";
    EXPECT_EQ(list[2]["pixelWidth"], nullptr);
    EXPECT_EQ(list[2]["pixelHeight"], nullptr);
    EXPECT_EQ(list[2]["refreshRate"], 75.0);
    EXPECT_EQ(list[3]["isBuiltIn"], true);
    // Each flag adds 0 or 1, so the sum counts the main displays. Together with the check of the
    // first entry, this proves that the first screen is main and the other three are not.
    int mains = 0;
    for (const auto& display : list)
        mains += display["isMain"].get<bool>();
    EXPECT_EQ(mains, 1);
}

TEST(DisplaysProvider, SampledThroughTheHubOnlyWhenScreensChange)
{
    // Keeps each push for the test to inspect. Only one source is subscribed, so each push must
    // hold exactly one payload; a missing "displays" entry would be stored as null.
    class Client final : public SystemClient {
    public:
        void pushSystem(const Json& payloads) override
        {
            EXPECT_EQ(payloads.size(), 1u);
            pushes.push_back(payloads.value("displays", Json()));
        }
        std::vector<Json> pushes;
    };
    // The queue and the display list are declared before the hub, and so outlive it. The provider
    // refers to the list, and the hub takes ownership of the provider.
    VirtualMainQueue queue;
    FakeDisplayList displays;
    displays.screens = { screen("A", 60) };
    std::vector<std::unique_ptr<SystemProvider>> providers;
    providers.push_back(std::make_unique<DisplaysProvider>(displays));
    SourceHub hub(queue, std::move(providers));
    auto client = std::make_shared<Client>();

    // The page asks for an interval of 2.0, and the later advance by 60 spans thirty of those. The
    // count staying at one shows that the interval starts no timer for this source.
    hub.setSubscriptions({ { "displays", 2.0 } }, client);
    queue.runPending();
    ASSERT_EQ(client->pushes.size(), 1u);
    queue.advance(60);
    EXPECT_EQ(client->pushes.size(), 1u) << "no timer, whatever the page asks";

    displays.screens.push_back(screen("B", 60));
    // Adding to the fake's list tells nobody; the announcement is what triggers a new sample, and
    // running the queue delivers it.
    displays.announceChange();
    queue.runPending();
    ASSERT_EQ(client->pushes.size(), 2u);
    EXPECT_EQ(client->pushes[1]["displays"].size(), 2u);

    // An empty subscription set withdraws the last interest in the source, which must then stop
    // observing the display list.
    hub.setSubscriptions({}, client);
    EXPECT_FALSE(displays.observed());
}

TEST(XRandRDisplayList, DisplayKeys)
{
    // An EDID base block is 128 bytes. Bytes 8 and 9 hold the maker's code and byte 12 belongs to
    // the serial number, so the second block stands for another unit of the same model.
    std::string edid(128, '\0');
    edid[8] = 0x10;
    edid[9] = static_cast<char>(0xAC);
    std::string other = edid;
    other[12] = 1;
    // The fixed 5 and the [89AB] digit are the version and variant marks of a name-based UUID,
    // which comes out the same for the same input.
    const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-5[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");

    // With the third argument false, the key depends on the EDID alone: the changed connector and
    // index below make no difference. With it true, identical EDIDs need the connector mixed in to
    // stay distinct. With no EDID, the index itself becomes the key, so 2 gives "2".
    auto key = XRandRDisplayList::displayKey(edid, "DP-1", false, 0);
    EXPECT_TRUE(std::regex_match(key, uuid)) << key;
    EXPECT_EQ(key, XRandRDisplayList::displayKey(edid, "HDMI-1", false, 3))
        << "the same monitor on another port";
    EXPECT_NE(key, XRandRDisplayList::displayKey(other, "DP-1", false, 0));
    auto shared1 = XRandRDisplayList::displayKey(edid, "DP-1", true, 0);
    auto shared2 = XRandRDisplayList::displayKey(edid, "DP-2", true, 1);
    EXPECT_NE(shared1, shared2) << "twins are told apart by their connectors";
    EXPECT_NE(shared1, key);
    EXPECT_TRUE(std::regex_match(shared2, uuid));
    EXPECT_EQ(XRandRDisplayList::displayKey("", "DP-1", false, 2), "2");
}

TEST(XRandRDisplayList, EdidNames)
{
    std::string edid(128, '\0');
    EXPECT_EQ(XRandRDisplayList::edidName(edid), std::nullopt);
    // A serial-number descriptor first, then the display name.
    const std::string serial = std::string("\0\0\0\xFF\0", 5) + "ABC123\n      ";
    const std::string name = std::string("\0\0\0\xFC\0", 5) + "DELL U2720Q\n ";
    // Offsets 54 and 72 are the first two descriptor slots. The reader has to step over the serial
    // number in the first to reach the name in the second.
    edid.replace(54, 18, serial);
    edid.replace(72, 18, name);
    EXPECT_EQ(XRandRDisplayList::edidName(edid), "DELL U2720Q");
    // The name descriptor covers bytes 72 to 89, so a cut at 80 leaves it incomplete and no
    // partial name may be returned.
    EXPECT_EQ(XRandRDisplayList::edidName(edid.substr(0, 80)), std::nullopt) << "a cut EDID";
}

TEST(DisplaysProvider, LeavesTheOtherListenersOfASharedListListening)
{
    // The desktop's screens listen to the same list as the source.
    FakeDisplayList displays;
    int desktopChanges = 0;
    // The returned connection is kept for the whole test, so the desktop's listener stays attached
    // while the provider comes and goes in the inner block.
    auto desktop = displays.changed.connect([&] { ++desktopChanges; });
    {
        DisplaysProvider provider(displays);
        int sourceChanges = 0;
        provider.start({ .refresh = [&] { ++sourceChanges; } });
        displays.announceChange();
        EXPECT_EQ(sourceChanges, 1);
        EXPECT_EQ(desktopChanges, 1) << "the desktop hears changes while the source runs";
        // Stopping must remove the provider's own listener and no other. It also comes before the
        // counter captured by the refresh callback goes out of scope.
        provider.stop();
    }
    displays.announceChange();
    EXPECT_EQ(desktopChanges, 2) << "and after the source stops";
}
