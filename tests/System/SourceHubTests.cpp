// SourceHub on a virtual clock: effective intervals, runs, timers, immediate pushes, pausing, one-off reads
// and actions, with scripted sources and recording clients.
#include "System/SourceHub.h"

#include "Platform/Testing/VirtualMainQueue.h"

#include <gtest/gtest.h>

using namespace zembrio;

namespace {

// A source that counts its calls and answers samples at once with a counter, or holds them for the test.
class ScriptedSource final : public SystemProvider {
public:
    ScriptedSource(std::string name, std::optional<double> interval, double minimum,
        std::vector<std::string> actions = {})
        : m_name(std::move(name))
        , m_interval(interval)
        , m_minimum(minimum)
        , m_actions(std::move(actions))
    {
    }

    std::string name() const override { return m_name; }
    std::optional<double> defaultInterval() const override { return m_interval; }
    double minimumInterval() const override { return m_minimum; }
    void start(ProviderContext context) override
    {
        ++starts;
        this->context = std::move(context);
    }
    void stop() override
    {
        ++stops;
        context = {};
    }
    void sample(SampleCallback done) override
    {
        ++samples;
        if (holdSamples)
            held.push_back(std::move(done));
        else
            done(Json { { "n", samples } });
    }
    void perform(const std::string& action, const Json& arguments, ActionCallback done) override
    {
        if (std::find(m_actions.begin(), m_actions.end(), action) == m_actions.end())
            return SystemProvider::perform(action, arguments, std::move(done));
        if (arguments.contains("fail"))
            return done(failure(SystemError::failed("The action did not work.")));
        done(Json { { "did", action } });
    }

    int starts { 0 };
    int stops { 0 };
    int samples { 0 };
    bool holdSamples { false };
    std::vector<SampleCallback> held;
    ProviderContext context;

private:
    std::string m_name;
    std::optional<double> m_interval;
    double m_minimum;
    std::vector<std::string> m_actions;
};

class RecordingClient final : public SystemClient {
public:
    void pushSystem(const std::string& source, const Json& data) override
    {
        pushes.emplace_back(source, data);
    }
    std::size_t count(const std::string& source) const
    {
        return std::count_if(
            pushes.begin(), pushes.end(), [&](const auto& push) { return push.first == source; });
    }
    std::vector<std::pair<std::string, Json>> pushes;
};

class SourceHubTest : public ::testing::Test {
protected:
    SourceHubTest()
    {
        std::vector<std::unique_ptr<SystemProvider>> providers;
        providers.push_back(std::make_unique<ScriptedSource>("cpu", 1.0, 0.5));
        providers.push_back(std::make_unique<ScriptedSource>("memory", 2.0, 1.0));
        providers.push_back(std::make_unique<ScriptedSource>(
            "nowPlaying", std::nullopt, 1.0, std::vector<std::string> { "play" }));
        cpu = static_cast<ScriptedSource*>(providers[0].get());
        memory = static_cast<ScriptedSource*>(providers[1].get());
        nowPlaying = static_cast<ScriptedSource*>(providers[2].get());
        hub = std::make_unique<SourceHub>(queue, std::move(providers));
    }

    void subscribe(const std::shared_ptr<RecordingClient>& client, SystemHub::Subscriptions map)
    {
        hub->setSubscriptions(map, client);
        queue.runPending();
    }

    Result<Json> get(const std::string& source)
    {
        std::optional<Result<Json>> answer;
        hub->get(source, [&](Result<Json> result) { answer = std::move(result); });
        queue.runPending();
        return answer.value_or(failure("no answer"));
    }

    Result<Json> perform(
        const std::string& source, const std::string& action, Json arguments = Json::object())
    {
        std::optional<Result<Json>> answer;
        hub->perform(source, action, arguments, [&](Result<Json> result) { answer = std::move(result); });
        queue.runPending();
        return answer.value_or(failure("no answer"));
    }

    VirtualMainQueue queue;
    ScriptedSource* cpu;
    ScriptedSource* memory;
    ScriptedSource* nowPlaying;
    std::unique_ptr<SourceHub> hub;
    std::shared_ptr<RecordingClient> first = std::make_shared<RecordingClient>();
    std::shared_ptr<RecordingClient> second = std::make_shared<RecordingClient>();
};

} // namespace

TEST(SourceHubIntervals, EffectiveIntervalIsTheSmallestOfTheRaisedRequests)
{
    const SourceHub::Intervals defaults { { "cpu", 1.0 }, { "memory", 2.0 }, { "nowPlaying", std::nullopt },
        { "bare", 4.0 } };
    const std::map<std::string, double> minimums { { "cpu", 0.5 }, { "memory", 1.0 }, { "nowPlaying", 1.0 } };
    struct Case {
        const char* what;
        std::vector<SystemHub::Subscriptions> requests;
        SourceHub::Intervals expected;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        { "cpu: default and 0.2 give the minimum", { { { "cpu", std::nullopt } }, { { "cpu", 0.2 } } },
            { { "cpu", 0.5 } } },
        { "memory: 10 and 5 give 5", { { { "memory", 10.0 } }, { { "memory", 5.0 } } },
            { { "memory", 5.0 } } },
        { "memory below its minimum", { { { "memory", 0.1 } } }, { { "memory", 1.0 } } },
        { "the default when none is asked", { { { "memory", std::nullopt } }, { { "memory", 3.0 } } },
            { { "memory", 2.0 } } },
        { "no default: no timer", { { { "nowPlaying", 3.0 } } }, { { "nowPlaying", std::nullopt } } },
        { "unknown names are left out", { { { "gpu", 1.0 }, { "cpu", 2.0 } } }, { { "cpu", 2.0 } } },
        { "a missing minimum counts as 0", { { { "bare", 0.1 } } }, { { "bare", 0.1 } } },
        { "a non-finite request counts as none", { { { "cpu", nan } } }, { { "cpu", 1.0 } } },
        { "no requests", {}, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SourceHub::effectiveIntervals(c.requests, defaults, minimums), c.expected) << c.what;
}

TEST_F(SourceHubTest, StartsOnceAndRetimesWhenTheFastestPageLeaves)
{
    subscribe(first, { { "cpu", 2.0 } });
    subscribe(second, { { "cpu", 10.0 } });
    EXPECT_EQ(cpu->starts, 1);
    EXPECT_EQ(cpu->samples, 1) << "the first sample comes at once";
    EXPECT_EQ(first->count("cpu"), 1u);

    queue.advance(1.9);
    EXPECT_EQ(cpu->samples, 1);
    queue.advance(0.1);
    EXPECT_EQ(cpu->samples, 2);
    EXPECT_EQ(second->count("cpu"), 2u) << "every page gets every sample";
    queue.advance(2);
    EXPECT_EQ(cpu->samples, 3);

    subscribe(first, {});
    EXPECT_EQ(cpu->starts, 1);
    queue.advance(9.9);
    EXPECT_EQ(cpu->samples, 3);
    queue.advance(0.1);
    EXPECT_EQ(cpu->samples, 4);
    EXPECT_EQ(first->count("cpu"), 3u);
    EXPECT_EQ(queue.scheduledCount(), 1u) << "one timer";
}

TEST_F(SourceHubTest, RequestsBelowTheMinimumRunAtTheMinimum)
{
    subscribe(first, { { "memory", 0.1 } });
    queue.advance(0.9);
    EXPECT_EQ(memory->samples, 1);
    queue.advance(0.1);
    EXPECT_EQ(memory->samples, 2);
}

TEST_F(SourceHubTest, SourcesWithoutDefaultSampleOnlyWhenAsked)
{
    subscribe(first, { { "nowPlaying", 3.0 } });
    EXPECT_EQ(nowPlaying->samples, 1);
    queue.advance(60);
    EXPECT_EQ(nowPlaying->samples, 1);
    EXPECT_EQ(queue.scheduledCount(), 0u);

    nowPlaying->context.refresh();
    queue.runPending();
    EXPECT_EQ(nowPlaying->samples, 2);
    nowPlaying->context.publish(Json { { "title", "Song" } });
    EXPECT_EQ(
        first->pushes.back(), (std::pair<std::string, Json>("nowPlaying", Json { { "title", "Song" } })));
    EXPECT_EQ(nowPlaying->samples, 2);
    EXPECT_EQ(get("nowPlaying").value(), (Json { { "title", "Song" } })) << "a read returns the cache";
}

TEST_F(SourceHubTest, NewSubscribersGetTheCachedPayloadAtOnce)
{
    subscribe(first, { { "cpu", std::nullopt } });
    cpu->holdSamples = true;
    queue.advance(1);
    ASSERT_EQ(cpu->held.size(), 1u);

    hub->setSubscriptions({ { "cpu", 5.0 } }, second);
    ASSERT_EQ(second->pushes.size(), 1u) << "before the next sample";
    EXPECT_EQ(second->pushes[0].second, (Json { { "n", 1 } }));

    hub->setSubscriptions({ { "cpu", 5.0 } }, second);
    hub->setSubscriptions({ { "cpu", 1.0 } }, second);
    EXPECT_EQ(second->pushes.size(), 1u) << "names the client already had get no push";
}

TEST_F(SourceHubTest, TheLastPageLeavingStopsTheSourceAndDropsItsCache)
{
    subscribe(first, { { "cpu", std::nullopt } });
    subscribe(first, {});
    EXPECT_FALSE(hub->isRunning("cpu"));
    EXPECT_EQ(cpu->stops, 1);
    EXPECT_EQ(queue.scheduledCount(), 0u);

    cpu->holdSamples = true;
    hub->setSubscriptions({ { "cpu", std::nullopt } }, second);
    EXPECT_TRUE(second->pushes.empty()) << "no cache survives the stop";
    queue.runPending();
    ASSERT_EQ(cpu->held.size(), 1u);
    cpu->held[0](Json { { "n", 9 } });
    EXPECT_EQ(second->pushes.size(), 1u);
    EXPECT_EQ(cpu->starts, 2);
}

TEST_F(SourceHubTest, PausingStopsEverythingAndResumingStartsAfresh)
{
    subscribe(first, { { "cpu", std::nullopt }, { "memory", std::nullopt } });
    hub->setPaused(true);
    EXPECT_EQ(cpu->stops, 1);
    EXPECT_EQ(memory->stops, 1);
    EXPECT_FALSE(hub->isRunning("cpu"));
    hub->setPaused(true);
    EXPECT_EQ(cpu->stops, 1);
    queue.advance(10);
    EXPECT_EQ(cpu->samples, 1);

    subscribe(second, { { "cpu", std::nullopt } });
    EXPECT_EQ(cpu->starts, 1) << "nothing starts while paused";
    EXPECT_TRUE(second->pushes.empty());

    hub->setPaused(false);
    queue.runPending();
    EXPECT_EQ(cpu->starts, 2);
    EXPECT_EQ(memory->starts, 2);
    EXPECT_EQ(cpu->samples, 2);
    EXPECT_EQ(memory->samples, 2);
    EXPECT_EQ(second->count("cpu"), 1u);
}

TEST_F(SourceHubTest, OneOffReadsNeitherStartNorCache)
{
    EXPECT_EQ(get("memory").value(), (Json { { "n", 1 } }));
    EXPECT_EQ(memory->starts, 0);
    EXPECT_EQ(memory->stops, 0);
    EXPECT_EQ(get("memory").value(), (Json { { "n", 2 } })) << "nothing was cached";

    auto unknown = get("gpu");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "Unknown system source \"gpu\"");

    // A running source without a payload yet is sampled once more for the read.
    memory->holdSamples = true;
    subscribe(first, { { "memory", std::nullopt } });
    std::optional<Result<Json>> answer;
    hub->get("memory", [&](Result<Json> result) { answer = std::move(result); });
    ASSERT_EQ(memory->held.size(), 2u);
    memory->held[1](Json { { "read", true } });
    EXPECT_EQ(answer->value(), (Json { { "read", true } }));
    EXPECT_TRUE(first->pushes.empty());
}

TEST_F(SourceHubTest, ATimerDuringASampleInFlightStartsNoSecond)
{
    subscribe(first, { { "cpu", std::nullopt } });
    cpu->holdSamples = true;
    queue.advance(1);
    queue.advance(1);
    queue.advance(1);
    EXPECT_EQ(cpu->held.size(), 1u);
    cpu->held[0](Json { { "n", 2 } });
    queue.advance(1);
    EXPECT_EQ(cpu->held.size(), 2u);
}

TEST_F(SourceHubTest, ASampleOfAnEarlierRunIsDropped)
{
    cpu->holdSamples = true;
    subscribe(first, { { "cpu", std::nullopt } });
    ASSERT_EQ(cpu->held.size(), 1u);
    auto staleContext = cpu->context;
    subscribe(first, {});
    subscribe(first, { { "cpu", std::nullopt } });
    ASSERT_EQ(cpu->held.size(), 2u) << "the new run samples at once";

    cpu->held[0](Json { { "run", 1 } });
    staleContext.publish(Json { { "run", "stale" } });
    EXPECT_TRUE(first->pushes.empty());
    cpu->held[1](Json { { "run", 2 } });
    ASSERT_EQ(first->pushes.size(), 1u);
    EXPECT_EQ(first->pushes[0].second, (Json { { "run", 2 } }));
}

TEST_F(SourceHubTest, ASampleInFlightAcrossARetimingIsPublished)
{
    subscribe(first, { { "cpu", std::nullopt } });
    cpu->holdSamples = true;
    queue.advance(1);
    subscribe(second, { { "cpu", 0.5 } });
    ASSERT_EQ(cpu->held.size(), 1u);
    cpu->held[0](Json { { "n", 2 } });
    EXPECT_EQ(first->count("cpu"), 2u);
}

TEST_F(SourceHubTest, ActionsSampleARunningSourceOnlyOnSuccess)
{
    struct Case {
        const char* what;
        bool subscribed;
        const char* action;
        Json arguments;
        std::optional<std::string> error;
        int extraSamples;
    };
    const Case cases[] = {
        { "success while running", true, "play", Json::object(), std::nullopt, 1 },
        { "failure while running", true, "play", Json { { "fail", true } }, "The action did not work.", 0 },
        { "unknown action", true, "stop", Json::object(), "\"nowPlaying\" has no action \"stop\"", 0 },
        { "success while stopped", false, "play", Json::object(), std::nullopt, 0 },
    };
    for (const auto& c : cases) {
        if (c.subscribed)
            subscribe(first, { { "nowPlaying", std::nullopt } });
        int before = nowPlaying->samples;
        auto pushesBefore = first->pushes.size();
        auto result = perform("nowPlaying", c.action, c.arguments);
        if (c.error) {
            ASSERT_FALSE(result.ok()) << c.what;
            EXPECT_EQ(result.error(), *c.error) << c.what;
        } else {
            ASSERT_TRUE(result.ok()) << c.what;
            EXPECT_EQ(result.value(), (Json { { "did", "play" } })) << c.what;
        }
        EXPECT_EQ(nowPlaying->samples - before, c.extraSamples) << c.what;
        EXPECT_EQ(first->pushes.size() - pushesBefore, static_cast<std::size_t>(c.extraSamples)) << c.what;
        subscribe(first, {});
    }
    auto unknown = perform("gpu", "play");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "Unknown system source \"gpu\"");
}

TEST_F(SourceHubTest, UnknownNamesAreDroppedAndTheRestWorks)
{
    subscribe(first, { { "gpu", 1.0 }, { "memory", std::nullopt } });
    EXPECT_TRUE(hub->isRunning("memory"));
    EXPECT_EQ(first->count("memory"), 1u);
    EXPECT_EQ(first->pushes.size(), 1u);
}

TEST_F(SourceHubTest, GoneClientsAreSkippedAndForgotten)
{
    subscribe(first, { { "cpu", std::nullopt } });
    subscribe(second, { { "cpu", std::nullopt } });
    second.reset();
    queue.advance(1);
    EXPECT_EQ(first->count("cpu"), 2u);
    hub->removeClient(*first);
    EXPECT_FALSE(hub->isRunning("cpu")) << "the gone client no longer keeps the source";
    EXPECT_EQ(cpu->stops, 1);
}

TEST_F(SourceHubTest, AClientMayResubscribeFromItsPushHandler)
{
    // A client that stands down as soon as it sees a payload.
    class Leaving final : public SystemClient {
    public:
        void pushSystem(const std::string&, const Json&) override
        {
            ++pushes;
            if (auto self = me.lock())
                hub->setSubscriptions({}, self);
        }
        SystemHub* hub { nullptr };
        std::weak_ptr<Leaving> me;
        int pushes { 0 };
    };
    auto leaving = std::make_shared<Leaving>();
    leaving->hub = hub.get();
    leaving->me = leaving;
    hub->setSubscriptions({ { "cpu", std::nullopt } }, leaving);
    queue.runPending();
    EXPECT_EQ(leaving->pushes, 1);
    EXPECT_FALSE(hub->isRunning("cpu"));
    queue.advance(5);
    EXPECT_EQ(leaving->pushes, 1);
}
