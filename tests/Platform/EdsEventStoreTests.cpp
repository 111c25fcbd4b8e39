// The data server's store where no data server can be reached: on a private bus that has none, every
// request goes to the .ics folder, and the folder's changes are the store's. (With a data server it is
// tested through the sources, in tests/System under with-data-server.sh.)
#include "Platform/Linux/EdsEventStore.h"

#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/SerialWorkQueue.h"
#include "System/PrivateBus.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

TEST(EdsEventStore, WithoutADataServerTheFolderIsRead)
{
    testing::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    testing::ScopedEnvironment environment;
    environment.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
    testing::TemporaryFolder folder;
    testing::writeText(folder.path() / "home.ics",
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Zembrio tests//EN\r\nBEGIN:VEVENT\r\nUID:walk\r\n"
        "DTSTART:20260310T090000Z\r\nDTEND:20260310T100000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    GLibMainQueue queue;
    testing::LogCapture log;
    EdsEventStore store(queue, std::make_shared<SerialWorkQueue>("zembrio-test-eds"), folder.path());
    int changes = 0;
    auto connection = store.changed.connect([&] { ++changes; });
    EXPECT_EQ(store.backend(), EdsEventStore::Backend::Unknown);

    std::optional<std::vector<std::string>> ids;
    auto from = std::chrono::system_clock::from_time_t(1773100800); // 2026-03-10 00:00 UTC
    store.events(from, from + std::chrono::hours(24), [&](Result<std::vector<CalendarEvent>> events) {
        ids.emplace();
        for (const auto& event : events.valueOr({}))
            ids->push_back(event.id);
    });
    testing::runUntil([&] { return ids.has_value(); });
    EXPECT_EQ(ids, std::vector<std::string> { "walk" });
    EXPECT_EQ(store.backend(), EdsEventStore::Backend::Folder);
    EXPECT_EQ(log.lines().size(), 1u);

    testing::writeText(folder.path() / "work.ics", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
    testing::runUntil([&] { return changes > 0; });
}

} // namespace
} // namespace zembrio
