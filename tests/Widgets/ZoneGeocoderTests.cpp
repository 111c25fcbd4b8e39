// The offline geocoder over a small table and over the system's own zone1970.tab.
#include "Widgets/ZoneGeocoder.h"

#include "Platform/Testing/InlineWorkQueue.h"
#include "Platform/Testing/VirtualMainQueue.h"

#include <gtest/gtest.h>

using namespace zembrio;

namespace {

// The layout of tzdata's table: codes, coordinates, zone, comments.
constexpr std::string_view table = "# tzdb timezone descriptions\n"
                                   "FR,MC\t+4852+00220\tEurope/Paris\n"
                                   "AR\t-3436-05827\tAmerica/Argentina/Buenos_Aires\tBuenos Aires (BA, CF)\n"
                                   "US\t+404251-0740023\tAmerica/New_York\tEastern (most areas)\n"
                                   "XX\t+1000+01000\tMars/Parisville\n"
                                   "broken line without tabs\n"
                                   "YY\tnorth\tEurope/Nowhere\n"
                                   "ZZ\t+9100+00000\tEurope/Pole\n";

} // namespace

TEST(ZoneGeocoder, FindsCitiesOfTheTableBestFirst)
{
    // Parisville comes back as well, so the text after the comma does not rule out rows from
    // elsewhere.
    auto places = ZoneGeocoder::lookUp(table, "paris, France");
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0].locality, "Paris");
    // Digits are degrees then minutes: +4852 is 48 + 52/60, about 48.867, and +00220 is 2 + 20/60,
    // about 2.333.
    EXPECT_NEAR(places[0].latitude, 48 + 52 / 60.0, 1e-9);
    EXPECT_NEAR(places[0].longitude, 2 + 20 / 60.0, 1e-9);
    EXPECT_EQ(places[0].timeZone, "Europe/Paris");
    // A zone ICU does not know gives a place without one.
    EXPECT_EQ(places[1].locality, "Parisville");
    EXPECT_EQ(places[1].timeZone, std::nullopt);

    auto york = ZoneGeocoder::lookUp(table, "new york");
    ASSERT_EQ(york.size(), 1u);
    // The longer form adds seconds. The sign covers the whole value, so -0740023 is -(74 + 0/60 +
    // 23/3600), about -74.006, not -74 plus a fraction.
    EXPECT_NEAR(york[0].latitude, 40 + 42 / 60.0 + 51 / 3600.0, 1e-9);
    EXPECT_NEAR(york[0].longitude, -(74 + 0 / 60.0 + 23 / 3600.0), 1e-9);
    // The city is the last part of a zone with three parts, and an underscore in the query matches
    // as well as a space does in "new york".
    EXPECT_EQ(ZoneGeocoder::lookUp(table, "Buenos_Aires")[0].latitude, -(34 + 36 / 60.0));
    EXPECT_TRUE(ZoneGeocoder::lookUp(table, "pa").empty() == false);
    // Three letters may match inside a name, but two match only at its start: "ris" finds Paris
    // and Parisville, "pa" finds something, and "ri" finds nothing.
    EXPECT_TRUE(ZoneGeocoder::lookUp(table, "ris").size() == 2);
    EXPECT_TRUE(ZoneGeocoder::lookUp(table, "ri").empty());
    // Rows with unusable coordinates are left out: "north" cannot be read, and +9100 lies beyond
    // the 90 degrees a latitude can have.
    EXPECT_TRUE(ZoneGeocoder::lookUp(table, "Nowhere").empty());
    EXPECT_TRUE(ZoneGeocoder::lookUp(table, "Pole").empty());
    EXPECT_TRUE(ZoneGeocoder::lookUp(table, "  ").empty());
    EXPECT_TRUE(ZoneGeocoder::lookUp("", "Paris").empty());
}

TEST(ZoneGeocoder, ReadsCoordinatesOfBothLengths)
{
    // Zero for both is a real position, so failure has to be an empty optional and not a pair of
    // zeros.
    EXPECT_EQ(ZoneGeocoder::coordinates("+0000+00000"), (std::pair { 0.0, 0.0 }));
    // Longitude needs three degree digits, so 0022 is one digit short.
    EXPECT_FALSE(ZoneGeocoder::coordinates("+4852+0022"));
    EXPECT_FALSE(ZoneGeocoder::coordinates("4852+00220"));
    EXPECT_FALSE(ZoneGeocoder::coordinates("+48a2+00220"));
    EXPECT_FALSE(ZoneGeocoder::coordinates(""));
}

TEST(ZoneGeocoder, AnswersOnTheMainQueueFromTheSystemTable)
{
    // Both queues are declared before the geocoder that uses them, so they are destroyed after it.
    InlineWorkQueue work;
    VirtualMainQueue main;
    ZoneGeocoder geocoder(ZoneGeocoder::systemTable(), work, main);
    std::optional<std::vector<Place>> answer;
    geocoder.geocode("Tokyo", [&](std::vector<Place> places) { answer = std::move(places); });
    // The answer takes two steps, work queue then main queue. The optional stays empty until the
    // callback runs, which tells "not answered yet" from "answered with no places".
    EXPECT_FALSE(answer);
    work.runPending();
    EXPECT_FALSE(answer);
    main.runPending();
    ASSERT_TRUE(answer);
    ASSERT_FALSE(answer->empty());
    EXPECT_EQ((*answer)[0].timeZone, "Asia/Tokyo");
    EXPECT_NEAR((*answer)[0].latitude, 35.65, 0.01);

    ZoneGeocoder missing("/nonexistent/zone1970.tab", work, main);
    // Clearing the earlier answer makes the next check prove that the callback ran again: an
    // unreadable table still answers, with an empty list.
    answer.reset();
    missing.geocode("Tokyo", [&](std::vector<Place> places) { answer = std::move(places); });
    work.runPending();
    main.runPending();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->empty());
}
