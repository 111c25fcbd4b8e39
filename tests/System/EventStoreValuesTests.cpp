// The values the calendar and reminders sources share: access texts, colour texts and meeting links.
#include "System/EventStoreValues.h"

#include <gtest/gtest.h>

using namespace zembrio;

TEST(EventStoreValues, AccessNames)
{
    EXPECT_EQ(accessName(ConsentState::NotDetermined), "notDetermined");
    EXPECT_EQ(accessName(ConsentState::Granted), "granted");
    EXPECT_EQ(accessName(ConsentState::Denied), "denied");
}

TEST(EventStoreValues, ColoursAreSixLowerCaseDigitsCutTowardsZero)
{
    // Half of 255 is 127.5, which is cut to 127, or 7f; rounding would give 80.
    EXPECT_EQ(hex(EventColor { 1.0, 0.5, 0.0 }), "#ff7f00");
    EXPECT_EQ(hex(std::optional<EventColor>()), nullptr);
    struct Case {
        std::optional<std::string> text;
        Json expected;
    };
    // Three digits are doubled, so #abc becomes #aabbcc, and the last pair of eight digits is
    // dropped. Twelve digits are four per channel and are scaled, not shortened: 8000 is 32768 /
    // 65535 * 255, about 127.502, cut to 7f, where taking the first two digits would give 80.
    // Other lengths, non-hex digits and names give null.
    for (const Case& c : std::vector<Case> {
             { "#FF8000", "#ff8000" },
             { "#1badf8", "#1badf8" },
             { "#abc", "#aabbcc" },
             { "#ff800080", "#ff8000" },
             { "#ffff80000000", "#ff7f00" },
             { "orange", nullptr },
             { "#ff80", nullptr },
             { "#gg8000", nullptr },
             { "", nullptr },
             { std::nullopt, nullptr },
         }) {
        EXPECT_EQ(hex(c.text), c.expected) << c.text.value_or("(none)");
    }
}

TEST(EventStoreValues, MeetingLinks)
{
    struct Case {
        const char* text;
        std::optional<std::string> link;
    };
    // A link needs https in any letter case, a known service host or a subdomain of one, and a
    // path that fits a meeting: acme.zoom.us/j/123 passes, zoom.us/profile does not. The link ends
    // before a space, an angle bracket or a quote, and keeps its original spelling. In evilzoom.us
    // no dot precedes the service name, so a plain suffix comparison would wrongly accept it.
    for (const Case& c : std::vector<Case> {
             { "https://zoom.us/j/123", "https://zoom.us/j/123" },
             { "Join: https://acme.zoom.us/j/123?pwd=x now", "https://acme.zoom.us/j/123?pwd=x" },
             { "<https://meet.google.com/abc-defg-hij>", "https://meet.google.com/abc-defg-hij" },
             { "\"https://whereby.com/room\"", "https://whereby.com/room" },
             { "HTTPS://Meet.Jit.Si/Standup", "HTTPS://Meet.Jit.Si/Standup" },
             { "https://company.webex.com/meet/pr123", "https://company.webex.com/meet/pr123" },
             { "https://teams.microsoft.com/l/meetup-join/19%3a",
                 "https://teams.microsoft.com/l/meetup-join/19%3a" },
             { "https://teams.live.com/meet/9876", "https://teams.live.com/meet/9876" },
             { "https://global.gotomeeting.com/join/123", "https://global.gotomeeting.com/join/123" },
             { "http://zoom.us/j/123", std::nullopt },
             { "https://zoom.us/profile", std::nullopt },
             { "https://zoom.us", std::nullopt },
             { "https://teams.microsoft.com/l/chat/1", std::nullopt },
             // The service host only in the query, the path, the user name or as a prefix of another host.
             { "https://evil.example/?u=zoom.us/j/1", std::nullopt },
             { "https://evil.example/zoom.us/j/1", std::nullopt },
             { "https://zoom.us@evil.example/j/1", std::nullopt },
             { "https://zoom.us.evil.example/j/1", std::nullopt },
             { "https://evilzoom.us/j/1", std::nullopt },
             { "https://evil.example\\@zoom.us/j/1", std::nullopt },
             { "https://evil.example#zoom.us/j/1", std::nullopt },
             // A later address in the text still counts; one inside a query starts its own address.
             { "https://evil.example/?u=meet.google.com/x https://meet.google.com/real",
                 "https://meet.google.com/real" },
             { "https://evil.example/?next=https://zoom.us/j/5", "https://zoom.us/j/5" },
             { "https://user@zoom.us:443/j/7", "https://user@zoom.us:443/j/7" },
         }) {
        // The text goes in as the last candidate with the first two absent, so the result comes
        // from this text alone.
        EXPECT_EQ(meetingURL(std::nullopt, std::nullopt, std::string(c.text)), c.link) << c.text;
    }
}

TEST(EventStoreValues, TheFirstCandidateWithALinkDecides)
{
    std::optional<std::string> none;
    // The first candidate holds an address, but not a meeting link, so the search goes on. A
    // candidate wins by containing a link, not merely by being present.
    EXPECT_EQ(
        meetingURL("https://wiki.example/page", none, "call https://zoom.us/j/1"), "https://zoom.us/j/1");
    // All three candidates hold a link here, so the result depends on their order alone.
    EXPECT_EQ(meetingURL("https://zoom.us/j/1", "https://meet.google.com/b", "https://meet.jit.si/c"),
        "https://zoom.us/j/1");
    EXPECT_EQ(
        meetingURL(none, "https://meet.google.com/b", "https://zoom.us/j/1"), "https://meet.google.com/b");
    EXPECT_EQ(meetingURL(none, none, none), std::nullopt);
}

TEST(EventStoreValues, ALinkAtTheEndOfALongRunOfAddressesIsFound)
{
    std::string notes;
    // This makes 1.6 million characters with 200000 places where an address could start. Scanning
    // from each start to the end of the text would take on the order of 10^11 steps, so the search
    // must not go over the rest again for each one.
    for (int i = 0; i < 200000; ++i)
        notes += "https://";
    notes += "zoom.us/j/1";
    auto link = meetingURL(std::nullopt, std::nullopt, notes);
    ASSERT_TRUE(link);
    EXPECT_EQ(*link, "https://zoom.us/j/1");
}
