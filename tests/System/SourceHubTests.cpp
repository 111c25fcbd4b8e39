// SourceHub on a virtual clock: effective intervals, runs, the shared tick and the own timers, batched pushes
// of changed payloads, wall-clock jumps, pausing, one-off reads and actions, with scripted sources and
// recording clients.
#include "System/SourceHub.h"

#include "Platform/Testing/VirtualMainQueue.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace zembrio;

namespace {

// A source that counts its calls, notes the wall-clock time of each sample and answers samples at once with a
// counter (or the payload the test fixed), or holds them for the test.
class ScriptedSource final : public SystemProvider {
public:
    ScriptedSource(const MainQueue& clock, std::string name, std::optional<double> interval, double minimum,
        std::vector<std::string> actions = {})
        : m_clock(clock)
        , m_name(std::move(name))
        , m_interval(interval)
        , m_minimum(minimum)
        , m_actions(std::move(actions))
    {
    }

    std::string name() const override { return m_name; }
    std::optional<double> defaultInterval() const override { return m_interval; }
    double minimumInterval() const override { return m_minimum; }
    // Keeps the context of the current run, through which a test publishes payloads or asks for a
    // refresh as a real source would. stop() clears it, so a test that wants to use a finished
    // run's context has to copy it first.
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
    // The counter goes up before the answer, so the first payload is {"n": 1} and each later one
    // differs, which makes it count as a change. A fixed payload repeats instead, which lets a
    // test show that nothing is pushed. A held callback leaves the sample in flight until the test
    // calls it.
    void sample(SampleCallback done) override
    {
        ++samples;
        sampledAt.push_back(m_clock.wallNow());
        if (holdSamples)
            held.push_back(std::move(done));
        else
            done(fixed.value_or(Json { { "n", samples } }));
    }
    void perform(const std::string& action, const Json& arguments, const ActionCaller& caller,
        ActionCallback done) override
    {
        // Recorded before the action is looked up, so refused and failing calls leave an entry
        // too.
        mayRunCommands.push_back(caller.mayRunCommands);
        // An action not in the list goes to the base class, whose answer is the "has no action"
        // error that the action test expects.
        if (std::find(m_actions.begin(), m_actions.end(), action) == m_actions.end())
            return SystemProvider::perform(action, arguments, caller, std::move(done));
        // The presence of the key decides, whatever its value; the answer is then an error and no
        // payload.
        if (arguments.contains("fail"))
            return done(failure(SystemError::failed("The action did not work.")));
        done(Json { { "did", action } });
    }
    // With an own copy, "secret" is null for pages that do not show it.
    std::optional<Json> payloadFor(const Json& payload, const ShownCopies& copies) override
    {
        // nullopt means that the page reads the payload as it is: either the source has no own
        // copy, or the page shows that copy. Otherwise the page gets a changed duplicate and the
        // payload itself stays whole for the others.
        if (!ownCopy || std::find(copies.begin(), copies.end(), *ownCopy) != copies.end())
            return std::nullopt;
        Json withheld = payload;
        withheld["secret"] = nullptr;
        return withheld;
    }

    // Unset in most tests, which leaves every payload open to every client.
    std::optional<std::string> ownCopy;

    std::vector<MayRunCommands> mayRunCommands;
    int starts { 0 };
    int stops { 0 };
    int samples { 0 };
    bool holdSamples { false };
    std::optional<Json> fixed;
    // Callbacks in the order the samples were asked for. Answered ones are not removed, so held[1]
    // stays the second sample held, and held.back() the latest.
    std::vector<SampleCallback> held;
    // Wall-clock times, not steady ones, since the shared tick is aligned with the seconds of the
    // wall clock.
    std::vector<double> sampledAt;
    ProviderContext context;

private:
    const MainQueue& m_clock;
    std::string m_name;
    std::optional<double> m_interval;
    double m_minimum;
    std::vector<std::string> m_actions;
};

class RecordingClient final : public SystemClient {
public:
    // Checks on every push in every test using this client that the hub sends a non-empty object;
    // a tick without changes must lead to no call at all.
    void pushSystem(const Json& payloads) override
    {
        EXPECT_TRUE(payloads.is_object() && !payloads.empty()) << payloads;
        batches.push_back(payloads);
    }
    // The pushes that carried the source.
    std::size_t count(const std::string& source) const
    {
        return std::count_if(
            batches.begin(), batches.end(), [&](const Json& batch) { return batch.contains(source); });
    }
    SystemProvider::ShownCopies shownCopies() const override { return copies; }

    std::vector<Json> batches;
    // Changing this tells the hub nothing by itself; a test calls copiesChanged() afterwards to
    // have the client's view worked out again.
    SystemProvider::ShownCopies copies;
};

// Whether a wall-clock time is tickLead before the start of a second.
bool justBeforeASecond(double wall)
{
    // For example 1.9 with a lead of 0.1 gives 2.0, which is whole. The tolerance is needed
    // because near 1.7 billion seconds neighbouring doubles lie about 2.4e-7 apart, so an exact
    // comparison would fail on rounding.
    double boundary = wall + SourceHub::tickLead;
    return std::abs(boundary - std::round(boundary)) < 1e-6;
}

class SourceHubTest : public ::testing::Test {
protected:
    SourceHubTest()
    {
        std::vector<std::unique_ptr<SystemProvider>> providers;
        providers.push_back(std::make_unique<ScriptedSource>(queue, "cpu", 1.0, 0.5));
        providers.push_back(std::make_unique<ScriptedSource>(queue, "memory", 2.0, 1.0));
        providers.push_back(std::make_unique<ScriptedSource>(
            queue, "nowPlaying", std::nullopt, 1.0, std::vector<std::string> { "play" }));
        // The plain pointers are taken before the vector moves into the hub. The sources
        // themselves stay where they are on the heap, so the pointers hold for as long as the hub
        // owns them.
        cpu = static_cast<ScriptedSource*>(providers[0].get());
        memory = static_cast<ScriptedSource*>(providers[1].get());
        nowPlaying = static_cast<ScriptedSource*>(providers[2].get());
        hub = std::make_unique<SourceHub>(queue, std::move(providers));
    }

    // Runs the pending work too, so the first samples of newly started sources have been asked
    // for, and answered unless held, when this returns. Tests that look at what is pushed before
    // that call the hub directly.
    void subscribe(const std::shared_ptr<RecordingClient>& client, SystemHub::Subscriptions map)
    {
        hub->setSubscriptions(map, client);
        queue.runPending();
    }

    // A callback that has not come by the time the pending work is done turns into the error "no
    // answer", so a held sample cannot be read through this helper.
    Result<Json> get(const std::string& source, const SystemHub::ShownCopies& copies = {})
    {
        std::optional<Result<Json>> answer;
        hub->get(source, copies, [&](Result<Json> result) { answer = std::move(result); });
        queue.runPending();
        return answer.value_or(failure("no answer"));
    }

    Result<Json> perform(const std::string& source, const std::string& action,
        Json arguments = Json::object(), SystemHub::MayRunCommands mayRun = SystemHub::MayRunCommands::No)
    {
        std::optional<Result<Json>> answer;
        hub->perform(
            source, action, arguments, { mayRun }, [&](Result<Json> result) { answer = std::move(result); });
        queue.runPending();
        return answer.value_or(failure("no answer"));
    }

    // Declared before the hub, so it is destroyed after it; the hub and the sources keep using it
    // until then.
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
    // "bare" has a default but no entry among the minimums, for the case where the minimum is
    // missing.
    const SourceHub::Intervals defaults { { "cpu", 1.0 }, { "memory", 2.0 }, { "nowPlaying", std::nullopt },
        { "bare", 4.0 } };
    const std::map<std::string, double> minimums { { "cpu", 0.5 }, { "memory", 1.0 }, { "nowPlaying", 1.0 } };
    struct Case {
        const char* what;
        std::vector<SystemHub::Subscriptions> requests;
        SourceHub::Intervals expected;
    };
    const double nan = std::nan("");
    // The first case traced: the client without a request counts as the default 1.0, the 0.2 is
    // raised to the minimum 0.5, and the smaller of the two is 0.5. For nowPlaying even an
    // explicit 3.0 gives no interval, because a source without a default has no timer.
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
    // The wall clock reads the steady one: a 2 s source samples at 1.9, 3.9, ..., a 10 s one at 9.9, 19.9.
    subscribe(first, { { "cpu", 2.0 } });
    // The slower client neither restarts the source nor causes another sample: it is served from
    // the first payload, and the interval stays 2 s.
    subscribe(second, { { "cpu", 10.0 } });
    EXPECT_EQ(cpu->starts, 1);
    EXPECT_EQ(cpu->samples, 1) << "the first sample comes at once";
    EXPECT_EQ(first->count("cpu"), 1u);

    queue.advance(1.8);
    EXPECT_EQ(cpu->samples, 1);
    queue.advance(0.1);
    EXPECT_EQ(cpu->samples, 2);
    EXPECT_EQ(second->count("cpu"), 2u) << "every page gets every sample";
    queue.advance(2);
    EXPECT_EQ(cpu->samples, 3);

    // Only the 10 s request is left, so the next sample moves from 5.9 to 9.9. The clock stands at
    // 3.9: 5.9 s later, at 9.8, there is still none, and the last 0.1 s brings the fourth. The
    // client that left stays at its three pushes.
    subscribe(first, {});
    EXPECT_EQ(cpu->starts, 1);
    queue.advance(5.9);
    EXPECT_EQ(cpu->samples, 3);
    queue.advance(0.1);
    EXPECT_EQ(cpu->samples, 4);
    EXPECT_EQ(first->count("cpu"), 3u);
    EXPECT_EQ(queue.scheduledCount(), 1u) << "one timer";
    queue.advance(10);
    EXPECT_EQ(cpu->samples, 5);
    EXPECT_EQ(cpu->sampledAt.back(), 19.9);
}

TEST_F(SourceHubTest, RequestsBelowTheMinimumRunAtTheMinimum)
{
    // The 0.1 becomes 1 s, so after the sample at 0 the next ones come at 0.9 and 1.9, just before
    // the whole seconds.
    subscribe(first, { { "memory", 0.1 } });
    queue.advance(0.8);
    EXPECT_EQ(memory->samples, 1);
    queue.advance(0.1);
    EXPECT_EQ(memory->samples, 2);
    queue.advance(1);
    EXPECT_EQ(memory->samples, 3);
}

TEST_F(SourceHubTest, WholeSecondSourcesSampleTogetherJustBeforeTheSecondsTheyAreDueAt)
{
    // Divisible by 1, 2, 3 and 6, so that the cases' seconds count from it.
    const double base = 1'700'000'004;
    struct Case {
        const char* what;
        SystemHub::Subscriptions request;
        // Counted from base: a 2 stands for a sample at base + 2 less the lead.
        std::map<std::string, std::vector<double>> seconds;
        // The sources in each tick's push, in order.
        std::vector<std::set<std::string>> batches;
    };
    const Case cases[] = {
        { "1 s and 2 s meet every other second", { { "cpu", 1.0 }, { "memory", 2.0 } },
            { { "cpu", { 1, 2, 3, 4, 5, 6 } }, { "memory", { 2, 4, 6 } } },
            { { "cpu" }, { "cpu", "memory" }, { "cpu" }, { "cpu", "memory" }, { "cpu" },
                { "cpu", "memory" } } },
        { "3 s at the multiples of three", { { "memory", 3.0 } }, { { "memory", { 3, 6 } } },
            { { "memory" }, { "memory" } } },
        { "close enough to a whole second", { { "cpu", 1.0000004 }, { "memory", 1.9999996 } },
            { { "cpu", { 1, 2, 3, 4, 5, 6 } }, { "memory", { 2, 4, 6 } } },
            { { "cpu" }, { "cpu", "memory" }, { "cpu" }, { "cpu", "memory" }, { "cpu" },
                { "cpu", "memory" } } },
    };
    for (const auto& c : cases) {
        // Stops the sources of the case before, so that each case starts a new run with its own
        // first samples under the clock set below.
        subscribe(first, {});
        first->batches.clear();
        // Starting between two seconds shows that the ticks follow the wall clock and not the
        // moment of subscribing: the first is due 0.53 s later, at 0.9, and not after a full
        // interval.
        queue.setWallNow(base + 0.37);
        subscribe(first, c.request);
        EXPECT_EQ(first->batches.size(), c.request.size())
            << c.what << ": the first samples come at once, each";
        // Drops the first samples, which are not on a tick, so that the lists below hold tick
        // samples only.
        cpu->sampledAt.clear();
        memory->sampledAt.clear();
        first->batches.clear();
        EXPECT_EQ(queue.scheduledCount(), 1u) << c.what << ": one timer serves them all";

        // Runs from 0.37 to 6.37, which covers the ticks at 0.9, 1.9 and so on to 5.9, the ones
        // for seconds 1 to 6. The next, at 6.9, is out of reach.
        queue.advance(6);
        for (const auto& [name, seconds] : c.seconds) {
            const auto& sampledAt = (name == "cpu" ? cpu : memory)->sampledAt;
            ASSERT_EQ(sampledAt.size(), seconds.size()) << c.what << ": " << name;
            for (std::size_t i = 0; i < seconds.size(); ++i)
                EXPECT_NEAR(sampledAt[i], base + seconds[i] - SourceHub::tickLead, 1e-6)
                    << c.what << ": " << name;
        }
        std::vector<std::set<std::string>> batches;
        for (const auto& batch : first->batches) {
            std::set<std::string> names;
            for (const auto& [name, payload] : batch.items())
                names.insert(name);
            batches.push_back(std::move(names));
        }
        // The grouping matters as well as the times: two sources due at the same second have to
        // arrive in one push, not in two.
        EXPECT_EQ(batches, c.batches) << c.what;
    }
}

TEST_F(SourceHubTest, OtherIntervalsKeepATimerOfTheirOwn)
{
    queue.setWallNow(1'700'000'000.37);
    // 1.5 s is no whole number of seconds, so cpu counts from its start at 0.37 and samples at
    // 1.87 and 3.37, while memory follows the tick.
    subscribe(first, { { "cpu", 1.5 }, { "memory", 1.0 } });
    EXPECT_EQ(queue.scheduledCount(), 2u) << "the cpu timer and the shared tick";
    cpu->sampledAt.clear();
    first->batches.clear();
    queue.advance(3);
    ASSERT_EQ(cpu->sampledAt.size(), 2u);
    EXPECT_NEAR(cpu->sampledAt[0], 1'700'000'001.87, 1e-6);
    EXPECT_NEAR(cpu->sampledAt[1], 1'700'000'003.37, 1e-6);
    // One first sample and the ticks at 0.9, 1.9 and 2.9. With the two of cpu, that makes the five
    // pushes expected below once the first samples are cleared away.
    EXPECT_EQ(memory->samples, 4);
    for (const auto& batch : first->batches)
        EXPECT_EQ(batch.size(), 1u) << "a sample off the tick goes out on its own: " << batch;
    EXPECT_EQ(first->batches.size(), 5u);
}

TEST_F(SourceHubTest, EachClientGetsOnePushPerTickWithTheSourcesThatChanged)
{
    nowPlaying->fixed = Json { { "title", "Song" } };
    subscribe(first, { { "cpu", std::nullopt }, { "memory", 1.0 }, { "nowPlaying", std::nullopt } });
    subscribe(second, { { "cpu", std::nullopt } });
    // Set after the first sample, so the tick at 0.9 pushes it and it is the last payload the
    // client knows when the cases begin. They build on each other: each expects pushes only for
    // what differs from the case before.
    memory->fixed = Json { { "used", 1 } };
    queue.advance(1);
    first->batches.clear();
    second->batches.clear();

    struct Case {
        const char* what;
        std::optional<Json> cpu;
        std::optional<Json> memory;
        std::vector<Json> first;
        std::vector<Json> second;
    };
    const Json busy { { "usage", 90 } };
    const Json idle { { "usage", 5 } };
    const Json more { { "used", 2 } };
    // The second client asked for cpu alone, so a change of memory gives it no push, and a change
    // of both gives it cpu without memory.
    const Case cases[] = {
        { "both change", busy, more, { { { "cpu", busy }, { "memory", more } } }, { { { "cpu", busy } } } },
        { "nothing changes: no push", busy, more, {}, {} },
        { "only memory", busy, Json { { "used", 1 } }, { { { "memory", { { "used", 1 } } } } }, {} },
        { "only cpu", idle, Json { { "used", 1 } }, { { { "cpu", idle } } }, { { { "cpu", idle } } } },
    };
    for (const auto& c : cases) {
        cpu->fixed = c.cpu;
        memory->fixed = c.memory;
        queue.advance(1);
        EXPECT_EQ(first->batches, c.first) << c.what;
        EXPECT_EQ(second->batches, c.second) << c.what;
        first->batches.clear();
        second->batches.clear();
    }

    // Off the tick too, a payload goes only to those who were not pushed it.
    nowPlaying->context.publish(Json { { "title", "Song" } });
    // The successful action samples the source again, but the sample answers with the same fixed
    // payload, so this leads to no push either.
    EXPECT_TRUE(perform("nowPlaying", "play").ok());
    EXPECT_TRUE(first->batches.empty());
    nowPlaying->context.publish(Json { { "title", "Other" } });
    // The push has arrived without the queue being run: a published payload does not wait for the
    // next tick.
    EXPECT_EQ(first->batches, (std::vector<Json> { { { "nowPlaying", { { "title", "Other" } } } } }));
}

TEST_F(SourceHubTest, ATickWaitsForItsSlowSamplesOnlySoLong)
{
    subscribe(first, { { "cpu", std::nullopt }, { "memory", 1.0 } });
    // Set after the first samples, so cpu has been answered once and stays silent from the tick at
    // 0.9 on, while memory answers at once.
    cpu->holdSamples = true;
    queue.advance(0.9);
    first->batches.clear();
    struct Case {
        const char* what;
        double wait;
        std::vector<std::vector<std::string>> batches;
    };
    // The cases close in on the limit: an answer a microsecond before 0.3 s still joins the push,
    // one after 0.35 s does not. In the late case memory has gone out alone by then and cpu
    // follows by itself.
    const Case cases[] = {
        { "in time: one push", 0.25, { { "cpu", "memory" } } },
        { "late: a push without it, then its own", 0.35, { { "memory" }, { "cpu" } } },
        { "just in time", 0.3 - 1e-6, { { "cpu", "memory" } } },
    };
    for (const auto& c : cases) {
        // At the tick, just before a second.
        ASSERT_TRUE(justBeforeASecond(queue.wallNow())) << c.what;
        ASSERT_FALSE(cpu->held.empty()) << c.what;
        queue.advance(c.wait);
        // Answers the sample of this very tick, the latest held. The current time as payload
        // differs from tick to tick, so it counts as a change and is pushed.
        cpu->held.back()(Json { { "n", queue.now() } });
        std::vector<std::vector<std::string>> batches;
        for (const auto& batch : first->batches) {
            std::vector<std::string> names;
            for (const auto& [name, payload] : batch.items())
                names.push_back(name);
            batches.push_back(std::move(names));
        }
        EXPECT_EQ(batches, c.batches) << c.what;
        first->batches.clear();
        // Goes the rest of the way to the next tick: from 0.9, a wait of 0.25 and then 0.75 lead
        // to 1.9. The next case relies on starting there.
        queue.advance(1 - c.wait);
    }
}

TEST_F(SourceHubTest, AWallClockJumpAlignsTheTickAgainWithoutABurst)
{
    struct Case {
        const char* what;
        double jump;
    };
    const Case cases[] = {
        { "forward by a fraction", 3.5 },
        { "backward", -5.25 },
        { "forward by whole seconds (a suspend)", 100 },
        { "backward by less than a second", -0.4 },
        { "forward by a little more than the lead", 0.15 },
    };
    for (const auto& c : cases) {
        subscribe(first, {});
        queue.setWallNow(1'700'000'000.37);
        subscribe(first, { { "cpu", std::nullopt }, { "memory", 2.0 } });
        // Moves from 0.37 to 0.97, just past the tick at 0.9, so the next tick is already armed,
        // for 1.9, when the clock jumps.
        queue.advance(0.6);
        cpu->sampledAt.clear();
        memory->sampledAt.clear();

        queue.setWallNow(queue.wallNow() + c.jump);
        double jumped = queue.wallNow();
        queue.advance(4);
        // Every sample after the jump is just before a second of the new wall clock, one a second. The hub
        // sees the jump when the tick armed before it fires, and aligns again with the next second.
        ASSERT_FALSE(cpu->sampledAt.empty()) << c.what;
        // The old tick is less than a second away and the next second's tick at most one more.
        // With the jump of 3.5 the clock reads 4.47, the old tick fires at 5.40 without sampling,
        // and the first sample comes at 5.9, which is 1.43 s after the jump.
        EXPECT_LE(cpu->sampledAt[0] - jumped, 2) << c.what;
        for (std::size_t i = 0; i < cpu->sampledAt.size(); ++i) {
            EXPECT_TRUE(justBeforeASecond(cpu->sampledAt[i])) << c.what << ": " << cpu->sampledAt[i];
            if (i) {
                // Equal steps of one second rule out both a burst that makes up for skipped
                // seconds and a second tick running beside the first.
                EXPECT_NEAR(cpu->sampledAt[i] - cpu->sampledAt[i - 1], 1, 1e-6) << c.what;
            }
        }
        // In the 3.5 case the four seconds end at 8.47, which leaves room for 5.9, 6.9 and 7.9, so
        // three is the least that a correct alignment gives.
        EXPECT_GE(cpu->sampledAt.size(), 3u) << c.what;
        for (double at : memory->sampledAt) {
            EXPECT_TRUE(justBeforeASecond(at)) << c.what << ": " << at;
            // Memory runs every 2 s, so it has to keep to the even seconds of the new wall clock,
            // not merely to every other tick since the jump.
            EXPECT_NEAR(std::fmod(std::round(at + SourceHub::tickLead), 2), 0, 1e-9) << c.what << ": " << at;
        }
        EXPECT_GE(memory->sampledAt.size(), 1u) << c.what;
        EXPECT_EQ(queue.scheduledCount(), 1u) << c.what;
    }
}

TEST_F(SourceHubTest, SourcesWithoutDefaultSampleOnlyWhenAsked)
{
    // The source has no default interval, so the 3.0 is ignored: one sample on starting, then none
    // for a minute, and no timer armed.
    subscribe(first, { { "nowPlaying", 3.0 } });
    EXPECT_EQ(nowPlaying->samples, 1);
    queue.advance(60);
    EXPECT_EQ(nowPlaying->samples, 1);
    EXPECT_EQ(queue.scheduledCount(), 0u);

    nowPlaying->context.refresh();
    // The sample that a refresh asks for is taken when the queue runs, whereas the publish below
    // reaches the client within the call.
    queue.runPending();
    EXPECT_EQ(nowPlaying->samples, 2);
    nowPlaying->context.publish(Json { { "title", "Song" } });
    EXPECT_EQ(first->batches.back(), (Json { { "nowPlaying", { { "title", "Song" } } } }));
    EXPECT_EQ(nowPlaying->samples, 2);
    // A new sample would have answered {"n": 3}, so the title shows that the payload published
    // last is what a read returns while the source runs.
    EXPECT_EQ(get("nowPlaying").value(), (Json { { "title", "Song" } })) << "a read returns the cache";
}

TEST_F(SourceHubTest, NewSubscribersGetTheCachedPayloadAtOnce)
{
    subscribe(first, { { "cpu", std::nullopt } });
    cpu->holdSamples = true;
    queue.advance(1);
    ASSERT_EQ(cpu->held.size(), 1u);

    // Called on the hub directly, without running the queue, to show that the push comes from
    // within this call while the next sample is still held.
    hub->setSubscriptions({ { "cpu", 5.0 } }, second);
    ASSERT_EQ(second->batches.size(), 1u) << "before the next sample";
    EXPECT_EQ(second->batches[0], (Json { { "cpu", { { "n", 1 } } } }));

    // Neither the same request nor a new interval counts as a new subscription; what matters for
    // the cached push is whether the client had the name before.
    hub->setSubscriptions({ { "cpu", 5.0 } }, second);
    hub->setSubscriptions({ { "cpu", 1.0 } }, second);
    EXPECT_EQ(second->batches.size(), 1u) << "names the client already had get no push";

    // All newly subscribed sources that have a payload come in one push; one without a payload yet waits
    // for its sample.
    cpu->held[0](Json { { "n", 2 } });
    subscribe(second, { { "cpu", 1.0 }, { "memory", std::nullopt } });
    subscribe(first, { { "cpu", std::nullopt }, { "nowPlaying", std::nullopt } });
    auto third = std::make_shared<RecordingClient>();
    hub->setSubscriptions(
        { { "cpu", std::nullopt }, { "memory", std::nullopt }, { "nowPlaying", std::nullopt } }, third);
    ASSERT_EQ(third->batches.size(), 1u);
    EXPECT_EQ(third->batches[0],
        (Json { { "cpu", { { "n", 2 } } }, { "memory", { { "n", 1 } } }, { "nowPlaying", { { "n", 1 } } } }));

    // A source the client drops and takes up again comes again.
    subscribe(second, { { "memory", std::nullopt } });
    subscribe(second, { { "cpu", 1.0 }, { "memory", std::nullopt } });
    EXPECT_EQ(second->batches.back(), (Json { { "cpu", { { "n", 2 } } } }));
}

TEST_F(SourceHubTest, TheLastPageLeavingStopsTheSourceAndDropsItsCache)
{
    subscribe(first, { { "cpu", std::nullopt } });
    subscribe(first, {});
    EXPECT_FALSE(hub->isRunning("cpu"));
    EXPECT_EQ(cpu->stops, 1);
    EXPECT_EQ(queue.scheduledCount(), 0u);

    // With samples held, nothing could reach the second client but a payload left over from the
    // first run.
    cpu->holdSamples = true;
    hub->setSubscriptions({ { "cpu", std::nullopt } }, second);
    EXPECT_TRUE(second->batches.empty()) << "no cache survives the stop";
    queue.runPending();
    ASSERT_EQ(cpu->held.size(), 1u);
    cpu->held[0](Json { { "n", 9 } });
    EXPECT_EQ(second->batches.size(), 1u);
    EXPECT_EQ(cpu->starts, 2);
}

TEST_F(SourceHubTest, PausingStopsEverythingAndResumingStartsAfresh)
{
    subscribe(first, { { "cpu", std::nullopt }, { "memory", std::nullopt } });
    hub->setPaused(true);
    EXPECT_EQ(cpu->stops, 1);
    EXPECT_EQ(memory->stops, 1);
    EXPECT_FALSE(hub->isRunning("cpu"));
    // Pausing twice must not stop the sources twice.
    hub->setPaused(true);
    EXPECT_EQ(cpu->stops, 1);
    EXPECT_EQ(queue.scheduledCount(), 0u) << "no timer while paused";
    queue.advance(10.25);
    EXPECT_EQ(cpu->samples, 1);

    // The subscription is only remembered. It takes effect on resuming, when this client gets its
    // first cpu payload.
    subscribe(second, { { "cpu", std::nullopt } });
    EXPECT_EQ(cpu->starts, 1) << "nothing starts while paused";
    EXPECT_TRUE(second->batches.empty());
    EXPECT_EQ(queue.scheduledCount(), 0u);

    hub->setPaused(false);
    queue.runPending();
    EXPECT_EQ(cpu->starts, 2);
    // Nobody subscribed to memory again, so its second start shows that subscriptions made before
    // the pause outlast it.
    EXPECT_EQ(memory->starts, 2);
    EXPECT_EQ(cpu->samples, 2);
    EXPECT_EQ(memory->samples, 2);
    EXPECT_EQ(second->count("cpu"), 1u);

    // The tick keeps to the wall clock's seconds after the pause as before it.
    queue.advance(2);
    // Both sample at once on resuming, at 10.25. Then cpu follows the ticks at 10.9 and 11.9;
    // memory, every 2 s, skips 10.9, since 11 is odd, and samples at 11.9.
    EXPECT_EQ(cpu->sampledAt, (std::vector<double> { 0, 10.25, 10.9, 11.9 }));
    EXPECT_EQ(memory->sampledAt, (std::vector<double> { 0, 10.25, 11.9 }));
}

TEST_F(SourceHubTest, OneOffReadsNeitherStartNorCache)
{
    // The source is stopped, so the read takes a sample without starting it. The counter going on
    // to 2 at the next read shows that each read sampled anew.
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
    // held[0] is the sample of the run and held[1] the one for this read. The hub is called
    // directly because the helper would give up with "no answer" while the sample is held.
    hub->get("memory", {}, [&](Result<Json> result) { answer = std::move(result); });
    ASSERT_EQ(memory->held.size(), 2u);
    memory->held[1](Json { { "read", true } });
    EXPECT_EQ(answer->value(), (Json { { "read", true } }));
    // The answer to a read goes to the reader alone; the subscriber goes on waiting for the run's
    // own sample.
    EXPECT_TRUE(first->batches.empty());
}

TEST_F(SourceHubTest, ATimerDuringASampleInFlightStartsNoSecond)
{
    subscribe(first, { { "cpu", std::nullopt } });
    cpu->holdSamples = true;
    // The tick at 0.9 asks for a sample, and those at 1.9 and 2.9 find it unanswered and ask for
    // none. Once it is answered, the tick at 3.9 samples again.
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
    // A copy, since stop() clears the source's own context and the next start replaces it.
    auto staleContext = cpu->context;
    subscribe(first, {});
    subscribe(first, { { "cpu", std::nullopt } });
    ASSERT_EQ(cpu->held.size(), 2u) << "the new run samples at once";

    // Both late arrivals of the first run, the sample and the publish, are ignored although the
    // source is running again under the same name. Otherwise old data could pass for the new run's
    // first payload.
    cpu->held[0](Json { { "run", 1 } });
    staleContext.publish(Json { { "run", "stale" } });
    EXPECT_TRUE(first->batches.empty());
    cpu->held[1](Json { { "run", 2 } });
    ASSERT_EQ(first->batches.size(), 1u);
    EXPECT_EQ(first->batches[0], (Json { { "cpu", { { "run", 2 } } } }));
}

TEST_F(SourceHubTest, ASampleInFlightAcrossARetimingIsPublished)
{
    subscribe(first, { { "cpu", std::nullopt } });
    cpu->holdSamples = true;
    queue.advance(1);
    // The request for 0.5 s takes cpu from the shared tick to a timer of its own. That is the same
    // run with another interval, so the sample in flight stays valid, unlike one from before a
    // stop.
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
        // Taken after the subscription's own first sample, so the difference counts just what the
        // action caused.
        int before = nowPlaying->samples;
        auto pushesBefore = first->batches.size();
        auto result = perform("nowPlaying", c.action, c.arguments);
        if (c.error) {
            ASSERT_FALSE(result.ok()) << c.what;
            EXPECT_EQ(result.error(), *c.error) << c.what;
        } else {
            ASSERT_TRUE(result.ok()) << c.what;
            EXPECT_EQ(result.value(), (Json { { "did", "play" } })) << c.what;
        }
        EXPECT_EQ(nowPlaying->samples - before, c.extraSamples) << c.what;
        // Each extra sample carries a new counter value and so gives exactly one push; without a
        // sample there is none.
        EXPECT_EQ(first->batches.size() - pushesBefore, static_cast<std::size_t>(c.extraSamples)) << c.what;
        // Leaves the source stopped, which the last case depends on, as it does not subscribe.
        subscribe(first, {});
    }
    auto unknown = perform("gpu", "play");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "Unknown system source \"gpu\"");
}

TEST_F(SourceHubTest, ActionsTellTheSourceWhetherThePageMayRunCommands)
{
    EXPECT_TRUE(perform("nowPlaying", "play", Json::object(), SystemHub::MayRunCommands::Yes).ok());
    EXPECT_TRUE(perform("nowPlaying", "play", Json::object(), SystemHub::MayRunCommands::No).ok());
    EXPECT_EQ(nowPlaying->mayRunCommands,
        (std::vector { SystemProvider::MayRunCommands::Yes, SystemProvider::MayRunCommands::No }));
}

TEST_F(SourceHubTest, UnknownNamesAreDroppedAndTheRestWorks)
{
    // The unknown name is skipped without an error, and the known one next to it gets its start
    // and its one push as usual.
    subscribe(first, { { "gpu", 1.0 }, { "memory", std::nullopt } });
    EXPECT_TRUE(hub->isRunning("memory"));
    EXPECT_EQ(first->count("memory"), 1u);
    EXPECT_EQ(first->batches.size(), 1u);
}

TEST_F(SourceHubTest, GoneClientsAreSkippedAndForgotten)
{
    subscribe(first, { { "cpu", std::nullopt } });
    subscribe(second, { { "cpu", std::nullopt } });
    // The client goes without telling the hub, which does not keep it alive; the tick that follows
    // has to cope with an expired subscriber.
    second.reset();
    queue.advance(1);
    EXPECT_EQ(first->count("cpu"), 2u);
    hub->removeClient(*first);
    // The second client still had a subscription to cpu when it went. If that still counted,
    // removing the first client would leave the source running for nobody.
    EXPECT_FALSE(hub->isRunning("cpu")) << "the gone client no longer keeps the source";
    EXPECT_EQ(cpu->stops, 1);
}

TEST_F(SourceHubTest, AClientMayResubscribeFromItsPushHandler)
{
    // A client that stands down as soon as it sees a payload.
    class Leaving final : public SystemClient {
    public:
        void pushSystem(const Json&) override
        {
            ++pushes;
            // This changes the subscriptions, and here stops the source, while the hub is still
            // delivering the push, so the hub must not depend on its client list staying the same
            // during the call.
            if (auto self = me.lock())
                hub->setSubscriptions({}, self);
        }
        SystemHub* hub { nullptr };
        // Weak, because an owning pointer to itself would keep the object from ever being freed.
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

TEST_F(SourceHubTest, EachPageReadsWhatTheCopiesItShowsMay)
{
    nowPlaying->ownCopy = "mine";
    nowPlaying->fixed = Json { { "secret", "one" }, { "open", 1 } };
    const Json withheld { { "secret", nullptr }, { "open", 1 } };
    EXPECT_EQ(get("nowPlaying", { "other" }).value(), withheld); // a fresh sample
    EXPECT_EQ(get("nowPlaying", { "other", "mine" }).value(), nowPlaying->fixed);

    auto owner = std::make_shared<RecordingClient>();
    owner->copies = { "other", "mine" };
    auto stranger = std::make_shared<RecordingClient>();
    stranger->copies = { "other" };
    subscribe(owner, { { "nowPlaying", std::nullopt } }); // pushed the first sample
    // The cached payload is whole, so the part this client may not read has to be withheld on the
    // way to it, not when the payload is stored.
    subscribe(stranger, { { "nowPlaying", std::nullopt } }); // pushed the cached payload
    ASSERT_FALSE(owner->batches.empty());
    ASSERT_FALSE(stranger->batches.empty());
    EXPECT_EQ(owner->batches.back()["nowPlaying"], nowPlaying->fixed);
    EXPECT_EQ(stranger->batches.back()["nowPlaying"], withheld);
    EXPECT_EQ(get("nowPlaying").value(), withheld); // the cached payload

    // A change only to what a page may not read is no change for it.
    std::size_t strangerPushes = stranger->batches.size();
    // For the stranger both payloads read {"secret": null, "open": 1}. Changes are judged on what
    // each client would get, so only the owner is pushed this one.
    nowPlaying->fixed = Json { { "secret", "two" }, { "open", 1 } };
    nowPlaying->context.refresh();
    queue.runPending();
    EXPECT_EQ(owner->batches.back()["nowPlaying"]["secret"], "two");
    EXPECT_EQ(stranger->batches.size(), strangerPushes);

    // Copies that change what a page may read are pushed at once; others push nothing.
    stranger->copies = { "mine" };
    // No new sample is needed: the cached payload is worked out again for the new copies, and the
    // secret now comes with it.
    hub->copiesChanged(*stranger);
    EXPECT_EQ(stranger->batches.size(), strangerPushes + 1);
    EXPECT_EQ(stranger->batches.back(), (Json { { "nowPlaying", *nowPlaying->fixed } }));
    owner->copies = {};
    hub->copiesChanged(*owner);
    EXPECT_EQ(owner->batches.back(), (Json { { "nowPlaying", withheld } }));
    std::size_t ownerPushes = owner->batches.size();
    // Going from no copies to "other" leaves the secret withheld as before, so what the client
    // would get is unchanged and nothing is sent.
    owner->copies = { "other" };
    hub->copiesChanged(*owner);
    RecordingClient unsubscribed;
    // A client that never subscribed may be passed too; it simply gets no push.
    hub->copiesChanged(unsubscribed);
    EXPECT_EQ(owner->batches.size(), ownerPushes);
    EXPECT_TRUE(unsubscribed.batches.empty());
}
