// The source registry's rows and the widget runtime's table of them, and the built sources on this machine:
// intervals, actions and the exact payload keys of each with live values.
#include "System/SourceRegistry.h"

#include "Platform/Linux/GLibSourcePlatform.h"
#include "Platform/Linux/X11DesktopSession.h"
#include "Platform/Linux/XRandRDisplayList.h"
#include "Platform/Testing/FakeConsent.h"
#include "Platform/Testing/FakeDesktopSession.h"
#include "Platform/Testing/FakeDisplayList.h"
#include "Platform/Testing/FakeSourcePlatform.h"
#include "Platform/Testing/FakeSystemIcons.h"
#include "Platform/Testing/VirtualMainQueue.h"
#include "System/KernelTree.h"
#include "System/PhotoFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

using namespace zembrio;

namespace {

// Holds the source registry to a table written out here, to the widget runtime's own copy of it,
// and to the providers that defaultProviders builds. The registry tests compare rows by position,
// so an added, dropped or moved source has to change in the registry, the runtime's table and the
// rows below together. Two tests build the providers on fakes over a fixture tree, to see which
// ones are made and which platform services they reach. The LiveSources tests build them on the
// real kernel files, X display and GLib platform, where values differ between machines, so they
// check key sets exactly and values only loosely.
struct Row {
    const char* name;
    std::optional<double> defaultInterval;
    double minimumInterval;
};

// Intervals are in seconds, and nullopt means the source has no default interval. The order
// counts, since the first test matches these rows to the registry by index.
const Row rows[] = {
    { "system", 5, 1 },
    { "cpu", 1, 0.5 },
    { "memory", 2, 1 },
    { "disk", 5, 1 },
    { "battery", 60, 10 },
    { "network", 1, 0.5 },
    { "audio", std::nullopt, 1 },
    { "displays", std::nullopt, 1 },
    { "apps", std::nullopt, 1 },
    { "processes", 3, 1 },
    { "nowPlaying", std::nullopt, 1 },
    { "calendar", 300, 60 },
    { "reminders", 300, 60 },
    { "photos", 3600, 60 },
    { "screenCapture", std::nullopt, 1 },
    { "files", std::nullopt, 1 },
    { "bluetooth", 60, 15 },
    { "activity", 2, 1 },
    { "textCapture", std::nullopt, 1 },
};

// Collects the names into a set, so that a comparison fails on a missing key and on an extra one
// alike, whatever order the payload has them in.
std::set<std::string> keysOf(const Json& object)
{
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.insert(key);
    return keys;
}

class LiveSources : public ::testing::Test {
protected:
    // The providers are built once per test from the real root "/", with no fixture files between
    // them and the machine.
    LiveSources()
        : services { queue, Sysctl("/"), displays, session, platform.platform() }
        , providers(defaultProviders(services))
    {
    }

    // Looks a built provider up by name. It gives nullptr when no such source was built; otherwise
    // the pointer stays owned by the vector and lives as long as the fixture.
    SystemProvider* provider(const std::string& name)
    {
        for (auto& provider : providers) {
            if (provider->name() == name)
                return provider.get();
        }
        return nullptr;
    }

    // Takes one payload from the named source. The result is a null Json both when the source was
    // not built and when no answer came in time, so a key comparison on it then fails.
    Json sample(const std::string& name)
    {
        std::optional<Json> payload;
        auto* source = provider(name);
        if (!source)
            return Json();
        source->sample([&](Json value) { payload = std::move(value); });
        // Gives a source that answers through the queue a quarter of a second of the queue's own
        // time before the payload is read.
        queue.advance(0.25);
        return payload.value_or(Json());
    }

    // Declaration order matters: members are constructed from top to bottom, and services and
    // providers are made from the ones above them. Destruction runs the other way, so the
    // providers go first, while the queue, displays, session and platform still exist.
    VirtualMainQueue queue;
    XRandRDisplayList displays;
    X11DesktopSession session;
    FakeSystemIcons platformIcons;
    FakeConsent consent;
    GLibSourcePlatform platform { queue, platformIcons, consent };
    SourceServices services;
    std::vector<std::unique_ptr<SystemProvider>> providers;
};

} // namespace

// Owns its name, unlike Row, because the text comes from a file read at run time rather than from
// a literal.
struct RuntimeRow {
    std::string name; // empty for a line of the table that is no row
    std::optional<double> defaultInterval;
    double minimumInterval { 0 };
};

// The rows of the runtime's table ("name: [default or null, minimum]," in milliseconds), in its order, in
// seconds.
std::vector<RuntimeRow> runtimeRows()
{
    // The macro has to be a string literal, as it is joined to the file name at compile time. A
    // file that can't be opened leaves the text empty, which ends in the empty result below.
    std::ifstream file(ZEMBRIO_RUNTIME_SOURCES "/subscriptions.js");
    std::stringstream text;
    text << file.rdbuf();
    const std::string source = text.str();
    const std::string opening = "export const sources = {\n";
    auto begin = source.find(opening);
    // The search starts at the table's opening, so an earlier "};" in the script is not taken for
    // its end. If the opening was not found, begin is npos and this search finds nothing either.
    auto end = source.find("\n};", begin);
    // An empty result fails the caller's size check, so a renamed or reshaped table can't pass as
    // a matching one.
    if (begin == std::string::npos || end == std::string::npos)
        return {};
    begin += opening.size();
    // Strict about the layout: two spaces of indent, whole milliseconds, and a comma at the end,
    // on the last row too. For example "  cpu: [1000, 500]," gives cpu with 1 and 0.5 seconds.
    static const std::regex row(R"(^  (\w+): \[(null|\d+), (\d+)\],$)");
    std::vector<RuntimeRow> found;
    std::istringstream lines(source.substr(begin, end - begin));
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch match;
        if (!std::regex_match(line, match, row)) {
            // A line that doesn't match, a blank one included, still takes its place as a row
            // without a name. Later rows keep their index, and the test can name the line at
            // fault.
            found.push_back({});
            continue;
        }
        std::optional<double> interval;
        // "null" leaves the optional empty, to equal the registry's nullopt; a number such as
        // 300000 becomes 300 seconds.
        if (match[2] != "null")
            interval = std::stod(match[2]) / 1000;
        found.push_back({ match[1], interval, std::stod(match[3]) / 1000 });
    }
    return found;
}

TEST(SourceRegistry, NineteenNamesInOrderWithTheirIntervals)
{
    const auto& registry = sourceRegistry();
    // Stops the test here on a difference, since the loop indexes both tables by the registry's
    // size.
    ASSERT_EQ(registry.size(), std::size(rows));
    std::set<std::string> names;
    for (std::size_t i = 0; i < registry.size(); ++i) {
        EXPECT_EQ(registry[i].name, rows[i].name);
        EXPECT_EQ(registry[i].defaultInterval, rows[i].defaultInterval) << rows[i].name;
        EXPECT_EQ(registry[i].minimumInterval, rows[i].minimumInterval) << rows[i].name;
        names.insert(registry[i].name);
    }
    // The set drops duplicates, so equal sizes mean that no name occurs twice.
    EXPECT_EQ(names.size(), registry.size());
}

// The widget runtime merges the pages' requests with its own copy of the intervals.
TEST(SourceRegistry, TheRuntimeTableHasTheRegistrysRowsInOrder)
{
    const auto& registry = sourceRegistry();
    std::vector<RuntimeRow> runtime = runtimeRows();
    // Also the place where an unreadable runtime file shows up, as a size of 0.
    ASSERT_EQ(runtime.size(), registry.size());
    for (std::size_t i = 0; i < registry.size(); ++i) {
        ASSERT_FALSE(runtime[i].name.empty()) << "line " << i + 1 << " of the runtime's table is no row";
        EXPECT_EQ(runtime[i].name, registry[i].name);
        EXPECT_EQ(runtime[i].defaultInterval, registry[i].defaultInterval) << registry[i].name;
        EXPECT_EQ(runtime[i].minimumInterval, registry[i].minimumInterval) << registry[i].name;
    }
}

// The photos source is made only with a photo library, which it scans on a queue of its own.
TEST(SourceRegistry, ThePhotosSourceNeedsALibrary)
{
    VirtualMainQueue queue;
    FakeDisplayList displays;
    FakeDesktopSession session;
    FakeSourcePlatform platform(queue);
    zembrio::testing::KernelTree tree;
    // Looks for the provider by name, so its place among the others doesn't matter here.
    auto hasPhotos = [](const std::vector<std::unique_ptr<SystemProvider>>& providers) {
        return std::any_of(providers.begin(), providers.end(),
            [](const auto& provider) { return provider->name() == "photos"; });
    };
    // The services are listed without a photos member, so there is no library and the source must
    // be absent.
    EXPECT_FALSE(
        hasPhotos(defaultProviders({ queue, Sysctl(tree.root()), displays, session, platform.platform() })));

    zembrio::testing::CountingPhotoMetadata metadata;
    PixbufPictureCoder coder;
    SourceServices services { queue, Sysctl(tree.root()), displays, session, platform.platform() };
    services.photos = std::make_shared<PhotoLibrary>(PhotoLibrary::Services { tree.root(), metadata, coder });
    // Building the first set of providers recorded queue names too. Clearing them makes the count
    // below speak for the second set alone.
    platform.work.names.clear();
    EXPECT_TRUE(hasPhotos(defaultProviders(services)));
    EXPECT_TRUE(std::count(platform.work.names.begin(), platform.work.names.end(), "zembrio-photos"));
}

// The sources reach the platform only through what they are handed: the buses, the network path, the
// mount events and the work queues of the services.
TEST(SourceRegistry, TheSourcesUseThePlatformTheyAreHanded)
{
    VirtualMainQueue queue;
    FakeDisplayList displays;
    FakeDesktopSession session;
    FakeSourcePlatform platform(queue);
    zembrio::testing::KernelTree tree;
    // No photo library is handed over, so "zembrio-photos" is not among the queue names expected
    // next. Those names are there as soon as the providers are built, before a start or a sample.
    auto providers = defaultProviders({ queue, Sysctl(tree.root()), displays, session, platform.platform() });
    EXPECT_EQ(
        platform.work.names, (std::vector<std::string> { "zembrio-disk", "zembrio-procs", "zembrio-files" }));

    std::set<std::string> services;
    for (auto& provider : providers) {
        provider->start(ProviderContext { [](Json) {}, [] {} });
        provider->sample([](Json) {});
    }
    // Main queue, work queue, main queue again: work handed over from the main queue is run in the
    // middle step, and what it posts back is run by the last one.
    queue.advance(1);
    platform.work.queue->runPending();
    queue.advance(1);
    // Repeated calls to one service collapse in the set, so the check is about which services are
    // reached and not how often.
    for (const auto& call : platform.systemBus.calls)
        services.insert(call.service);
    EXPECT_EQ(services,
        (std::set<std::string> { "net.hadess.PowerProfiles", "org.bluez", "org.freedesktop.UPower",
            "org.freedesktop.UPower.PowerProfiles" }));
    EXPECT_TRUE(platform.network.watching());
    EXPECT_TRUE(platform.mounts.watching());
    // Stopping must end the watches that start began; the two checks after this loop fail if a
    // provider leaves one running.
    for (auto& provider : providers)
        provider->stop();
    EXPECT_FALSE(platform.network.watching());
    EXPECT_FALSE(platform.mounts.watching());
}

TEST_F(LiveSources, BuiltSourcesKeepTheirRowsAndRejectEveryAction)
{
    std::size_t built = 0;
    for (const auto& row : sourceRegistry()) {
        auto* source = provider(row.name);
        // Not every row need have a provider on this machine, so a missing one is skipped and not
        // counted.
        if (!source)
            continue;
        ++built;
        EXPECT_EQ(source->defaultInterval(), row.defaultInterval) << row.name;
        EXPECT_EQ(source->minimumInterval(), row.minimumInterval) << row.name;
    }
    // A provider whose name is not in the registry is never found by the loop above, which leaves
    // built below the number of providers.
    EXPECT_EQ(built, providers.size()) << "every built source has its row";
    for (const char* name : { "system", "cpu", "memory", "displays" }) {
        auto* source = provider(name);
        ASSERT_TRUE(source) << name;
        std::optional<SystemProvider::ActionResult> result;
        // The queue is not advanced after this call, so the refusal has to arrive before perform
        // returns.
        source->perform(
            "refresh", Json::object(), {}, [&](SystemProvider::ActionResult r) { result = std::move(r); });
        // Tests that there is a result before looking into it, and stops so that the error is not
        // read from an empty one.
        ASSERT_TRUE(result && !result->ok()) << name;
        EXPECT_EQ(result->error().description(), "\"" + std::string(name) + "\" has no action \"refresh\"");
    }
}

TEST_F(LiveSources, PayloadsHaveExactlyTheirKeys)
{
    using Keys = std::set<std::string>;
    Json system = sample("system");
    EXPECT_EQ(keysOf(system),
        (Keys { "hostname", "localHostname", "user", "fullName", "osVersion", "osBuild", "model", "chip",
            "uptime", "bootTime", "appearance", "accentColor", "locale", "timeZone", "thermalState",
            "idleTime" }));
    EXPECT_GT(system["uptime"].get<std::int64_t>(), 0);
    EXPECT_TRUE(system["osBuild"].is_string());
    EXPECT_TRUE(system["bootTime"].is_number());
    EXPECT_TRUE(system["appearance"] == "light" || system["appearance"] == "dark");

    Json cpu = sample("cpu");
    EXPECT_EQ(keysOf(cpu),
        (Keys { "usage", "user", "system", "idle", "cores", "coreCount", "performanceCores",
            "efficiencyCores", "loadAverage", "model" }));
    EXPECT_GT(cpu["coreCount"].get<int>(), 0);
    // The count and the list have to agree, whatever number of cores the machine has.
    EXPECT_EQ(cpu["coreCount"], cpu["cores"].size());
    EXPECT_EQ(cpu["loadAverage"].size(), 3u);
    for (const auto& core : cpu["cores"])
        EXPECT_EQ(keysOf(core), Keys { "usage" });

    Json memory = sample("memory");
    EXPECT_EQ(keysOf(memory),
        (Keys { "total", "used", "free", "app", "wired", "compressed", "cached", "usage", "swapUsed",
            "swapTotal", "pressure" }));
    EXPECT_GT(memory["total"].get<std::uint64_t>(), 0u);
    EXPECT_GT(memory["used"].get<std::uint64_t>(), 0u);

    Json displays = sample("displays");
    EXPECT_EQ(keysOf(displays), Keys { "displays" });
    // Under a headless X server (the test's xvfb run) there is one screen; without a display there are none.
    EXPECT_EQ(displays["displays"].empty(), std::getenv("DISPLAY") == nullptr);
    // Runs no round when there is no display; the check above covers that case.
    for (const auto& display : displays["displays"]) {
        EXPECT_EQ(keysOf(display),
            (Keys { "id", "name", "width", "height", "pixelWidth", "pixelHeight", "scale", "refreshRate",
                "isMain", "isBuiltIn" }));
        EXPECT_GT(display["width"].get<double>(), 0);
    }
}
