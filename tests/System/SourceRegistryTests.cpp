// The source registry's rows, and the built sources on this machine: intervals, actions and the exact
// payload keys of each with live values.
#include "System/SourceRegistry.h"

#include "Platform/Linux/X11DesktopSession.h"
#include "Platform/Linux/XRandRDisplayList.h"
#include "Platform/Testing/VirtualMainQueue.h"

#include <gtest/gtest.h>
#include <set>

using namespace zembrio;

namespace {

struct Row {
    const char* name;
    std::optional<double> defaultInterval;
    double minimumInterval;
};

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

std::set<std::string> keysOf(const Json& object)
{
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.insert(key);
    return keys;
}

class LiveSources : public ::testing::Test {
protected:
    LiveSources()
        : services { queue, Sysctl("/"), displays, session }
        , providers(defaultProviders(services))
    {
    }

    SystemProvider* provider(const std::string& name)
    {
        for (auto& provider : providers) {
            if (provider->name() == name)
                return provider.get();
        }
        return nullptr;
    }

    Json sample(const std::string& name)
    {
        std::optional<Json> payload;
        auto* source = provider(name);
        if (!source)
            return Json();
        source->sample([&](Json value) { payload = std::move(value); });
        queue.advance(0.25);
        return payload.value_or(Json());
    }

    VirtualMainQueue queue;
    XRandRDisplayList displays;
    X11DesktopSession session;
    SourceServices services;
    std::vector<std::unique_ptr<SystemProvider>> providers;
};

} // namespace

TEST(SourceRegistry, NineteenNamesInOrder)
{
    const auto& registry = sourceRegistry();
    ASSERT_EQ(registry.size(), std::size(rows));
    std::set<std::string> names;
    for (std::size_t i = 0; i < registry.size(); ++i) {
        EXPECT_EQ(registry[i].name, rows[i].name);
        names.insert(registry[i].name);
    }
    EXPECT_EQ(names.size(), registry.size());
}

TEST_F(LiveSources, BuiltSourcesKeepTheirRowsAndRejectEveryAction)
{
    std::size_t built = 0;
    for (const auto& row : rows) {
        auto* source = provider(row.name);
        if (!source)
            continue;
        ++built;
        EXPECT_EQ(source->defaultInterval(), row.defaultInterval) << row.name;
        EXPECT_EQ(source->minimumInterval(), row.minimumInterval) << row.name;
    }
    EXPECT_EQ(built, providers.size()) << "every built source has its row";
    for (const char* name : { "system", "cpu", "memory", "displays" }) {
        auto* source = provider(name);
        ASSERT_TRUE(source) << name;
        std::optional<SystemProvider::ActionResult> result;
        source->perform("refresh", Json::object(), [&](SystemProvider::ActionResult r) { result = std::move(r); });
        ASSERT_TRUE(result && !result->ok()) << name;
        EXPECT_EQ(result->error().description(), "\"" + std::string(name) + "\" has no action \"refresh\"");
    }
}

TEST_F(LiveSources, PayloadsHaveExactlyTheirKeys)
{
    using Keys = std::set<std::string>;
    Json system = sample("system");
    EXPECT_EQ(keysOf(system), (Keys { "hostname", "localHostname", "user", "fullName", "osVersion", "osBuild", "model",
                                  "chip", "uptime", "bootTime", "appearance", "accentColor", "locale", "timeZone",
                                  "thermalState", "idleTime" }));
    EXPECT_GT(system["uptime"].get<std::int64_t>(), 0);
    EXPECT_TRUE(system["osBuild"].is_string());
    EXPECT_TRUE(system["bootTime"].is_number());
    EXPECT_TRUE(system["appearance"] == "light" || system["appearance"] == "dark");

    Json cpu = sample("cpu");
    EXPECT_EQ(keysOf(cpu), (Keys { "usage", "user", "system", "idle", "cores", "coreCount", "performanceCores",
                               "efficiencyCores", "loadAverage", "model" }));
    EXPECT_GT(cpu["coreCount"].get<int>(), 0);
    EXPECT_EQ(cpu["coreCount"], cpu["cores"].size());
    EXPECT_EQ(cpu["loadAverage"].size(), 3u);
    for (const auto& core : cpu["cores"])
        EXPECT_EQ(keysOf(core), Keys { "usage" });

    Json memory = sample("memory");
    EXPECT_EQ(keysOf(memory), (Keys { "total", "used", "free", "app", "wired", "compressed", "cached", "usage",
                                  "swapUsed", "swapTotal", "pressure" }));
    EXPECT_GT(memory["total"].get<std::uint64_t>(), 0u);
    EXPECT_GT(memory["used"].get<std::uint64_t>(), 0u);

    Json displays = sample("displays");
    EXPECT_EQ(keysOf(displays), Keys { "displays" });
    // Under a headless X server (the test's xvfb run) there is one screen; without a display there are none.
    EXPECT_EQ(displays["displays"].empty(), std::getenv("DISPLAY") == nullptr);
    for (const auto& display : displays["displays"]) {
        EXPECT_EQ(keysOf(display), (Keys { "id", "name", "width", "height", "pixelWidth", "pixelHeight", "scale",
                                       "refreshRate", "isMain", "isBuiltIn" }));
        EXPECT_GT(display["width"].get<double>(), 0);
    }
}
