// FetchGovernor: which fetches reuse or share an answer, the per-widget rate limit, and failures of shared
// requests, over a scripted network that answers when the test says so.
#include "Bridge/FetchGovernor.h"

#include <gtest/gtest.h>

using namespace zembrio;

namespace {

using Headers = FetchGovernor::Headers;
using Outcome = FetchGovernor::Outcome;

// Keeps every load until the test answers it; the loads are counted as the network requests sent.
class ScriptedNetwork {
public:
    FetchGovernor::Load load()
    {
        return [this](FetchGovernor::Completion completion) { m_pending.push_back(std::move(completion)); };
    }
    std::size_t sent() const { return m_sent + m_pending.size(); }
    std::size_t pending() const { return m_pending.size(); }

    // Answers a load still waiting, the oldest unless told otherwise.
    void answer(Outcome outcome, std::size_t index = 0)
    {
        ASSERT_LT(index, m_pending.size());
        auto completion = std::move(m_pending[index]);
        m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(index));
        ++m_sent;
        completion(std::move(outcome));
    }

private:
    std::vector<FetchGovernor::Completion> m_pending;
    std::size_t m_sent { 0 };
};

struct Fetch {
    std::optional<std::string> owner;
    std::string method;
    std::string url;
    Headers headers;
    double at;
};

FetchGovernor::Reply replyNumbered(int number)
{
    return { Json { { "status", 200 }, { "text", number } } };
}

const std::string tooMany
    = "This widget is sending too many requests (the limit is 60 a minute). Ask for data "
      "less often.";

} // namespace

namespace zembrio {

void PrintTo(const FetchGovernor::Outcome& outcome, std::ostream* stream)
{
    *stream << (outcome ? outcome->value.dump() : "failure: " + outcome.error());
}

} // namespace zembrio

TEST(FetchGovernor, ReusesAnEarlierAnswerOnlyForTheSameRead)
{
    const std::string url = "https://api.example.com/today";
    struct Case {
        const char* name;
        Fetch first;
        Fetch second;
        bool reused;
    };
    const Case cases[] = {
        { "two copies of one widget 3 s apart", { "news~1", "GET", url, {}, 100 },
            { "news~2", "GET", url, {}, 103 }, true },
        { "lower-case get", { "news", "GET", url, {}, 100 }, { "news", "get", url, {}, 109.9 }, true },
        { "HEAD", { "news", "HEAD", url, {}, 100 }, { "news", "head", url, {}, 101 }, true },
        { "no owner", { std::nullopt, "GET", url, {}, 100 }, { std::nullopt, "GET", url, {}, 101 }, true },
        { "equal headers", { "news", "GET", url, { { "X-Key", "a" }, { "Accept", "*/*" } }, 100 },
            { "news~3", "GET", url, { { "Accept", "*/*" }, { "X-Key", "a" } }, 101 }, true },
        { "10 s later", { "news", "GET", url, {}, 100 }, { "news", "GET", url, {}, 110 }, false },
        { "another widget", { "news", "GET", url, {}, 100 }, { "weather", "GET", url, {}, 101 }, false },
        { "no owner and an owner", { std::nullopt, "GET", url, {}, 100 }, { "news", "GET", url, {}, 101 },
            false },
        { "another address", { "news", "GET", url, {}, 100 }, { "news", "GET", url + "?day=2", {}, 101 },
            false },
        { "GET then HEAD", { "news", "GET", url, {}, 100 }, { "news", "HEAD", url, {}, 101 }, false },
        { "POST twice within a second", { "news", "POST", url, {}, 100 }, { "news", "POST", url, {}, 100.5 },
            false },
        { "lower-case post", { "news", "post", url, {}, 100 }, { "news", "post", url, {}, 100.5 }, false },
        { "PUT", { "news", "PUT", url, {}, 100 }, { "news", "PUT", url, {}, 100.5 }, false },
        { "other header values", { "news~1", "GET", url, { { "X-Key", "first" } }, 100 },
            { "news~2", "GET", url, { { "X-Key", "second" } }, 101 }, false },
        { "a header only once", { "news", "GET", url, { { "X-Key", "a" } }, 100 },
            { "news", "GET", url, {}, 101 }, false },
        { "a header's name in the value", { "news", "GET", url, { { "A", "1B1:2" } }, 100 },
            { "news", "GET", url, { { "A", "1" }, { "B", "2" } }, 101 }, false },
    };
    for (const auto& c : cases) {
        FetchGovernor governor;
        ScriptedNetwork network;
        std::vector<Outcome> outcomes;
        auto collect = [&](Outcome outcome) { outcomes.push_back(std::move(outcome)); };
        const Fetch* fetches[] = { &c.first, &c.second };
        for (int i = 0; i < 2; ++i) {
            const Fetch& f = *fetches[i];
            governor.perform(f.owner, f.url, f.method, f.headers, f.at, network.load(), collect);
            if (network.pending())
                network.answer(replyNumbered(i));
        }
        EXPECT_EQ(network.sent(), c.reused ? 1u : 2u) << c.name;
        ASSERT_EQ(outcomes.size(), 2u) << c.name;
        EXPECT_EQ(outcomes[1], Outcome(replyNumbered(c.reused ? 0 : 1))) << c.name;
    }
}

TEST(FetchGovernor, SharesAReadUnderWayAndItsFailure)
{
    FetchGovernor governor;
    ScriptedNetwork network;
    const std::string url = "https://api.example.com/today";
    std::vector<Outcome> outcomes;
    auto collect = [&](Outcome outcome) { outcomes.push_back(std::move(outcome)); };

    governor.perform("news~1", url, "GET", {}, 0, network.load(), collect);
    governor.perform("news~2", url, "get", {}, 0, network.load(), collect);
    // Other headers make another read, which goes out on its own.
    governor.perform("news~2", url, "GET", { { "X-Key", "b" } }, 0, network.load(), collect);
    EXPECT_EQ(network.pending(), 2u);
    network.answer(failure("The request timed out."));
    EXPECT_EQ(outcomes,
        (std::vector<Outcome> { failure("The request timed out."), failure("The request timed out.") }));

    // A failure is not kept: the same read goes out again and its answer is shared from then on.
    outcomes.clear();
    governor.perform("news", url, "GET", {}, 1, network.load(), collect);
    network.answer(replyNumbered(7), 1);
    governor.perform("news", url, "GET", {}, 2, network.load(), collect);
    EXPECT_EQ(outcomes, (std::vector<Outcome> { replyNumbered(7), replyNumbered(7) }));
    EXPECT_EQ(network.pending(), 1u); // the read with the other header

    // A caller that fetches again from its completion finds the answer already kept.
    outcomes.clear();
    governor.perform("news", url + "/next", "GET", {}, 3, network.load(), [&](Outcome outcome) {
        outcomes.push_back(outcome);
        governor.perform("news", url + "/next", "GET", {}, 3, network.load(), collect);
    });
    governor.perform("news", url + "/next", "GET", {}, 3, network.load(), collect);
    network.answer(replyNumbered(8), 1);
    EXPECT_EQ(outcomes, (std::vector<Outcome> { replyNumbered(8), replyNumbered(8), replyNumbered(8) }));
    EXPECT_EQ(network.pending(), 1u);
}

TEST(FetchGovernor, LimitsEachWidgetsRequestsAMinute)
{
    FetchGovernor governor;
    ScriptedNetwork network;
    std::vector<Outcome> outcomes;
    auto collect = [&](Outcome outcome) { outcomes.push_back(std::move(outcome)); };
    auto send = [&](const std::optional<std::string>& owner, const std::string& method,
                    const std::string& url, double at) {
        outcomes.clear();
        governor.perform(owner, url, method, {}, at, network.load(), collect);
        while (network.pending())
            network.answer(replyNumbered(0));
        return outcomes.empty() ? Outcome(failure("no reply")) : outcomes.front();
    };

    // 60 requests by copies of one widget within a minute go out; answers reused meanwhile do not count.
    for (int i = 0; i < 60; ++i) {
        std::string owner = "news~" + std::to_string(i % 3);
        if (i < 57) {
            ASSERT_TRUE(send(owner, "POST", "https://a.example/" + std::to_string(i), i * 0.5)) << i;
        }
        ASSERT_TRUE(send(owner, "GET", "https://a.example/same", i * 0.5 + 0.25)) << i;
    }
    EXPECT_EQ(network.sent(), 57u + 3u); // the read went out at 0.25, 10.25 and 20.25 seconds
    EXPECT_EQ(send("news", "POST", "https://a.example/61", 30), Outcome(failure(tooMany)));
    EXPECT_EQ(send("news~9", "GET", "https://a.example/new", 30), Outcome(failure(tooMany)));
    // A reused answer still comes while the widget is over the limit.
    EXPECT_EQ(send("news", "GET", "https://a.example/same", 30), Outcome(replyNumbered(0)));

    // Other widgets count on their own, and so do pages without an owner.
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(send(std::nullopt, "DELETE", "https://a.example/x", 30)) << i;
    EXPECT_EQ(send(std::nullopt, "DELETE", "https://a.example/x", 30), Outcome(failure(tooMany)));
    EXPECT_TRUE(send("weather", "POST", "https://a.example/x", 30));

    // Refused requests are not recorded: as the first minute's requests age out, as many may go again.
    const std::size_t before = network.sent();
    EXPECT_TRUE(send("news", "POST", "https://a.example/x", 60)); // the request at 0 s is a minute old
    EXPECT_EQ(send("news", "POST", "https://a.example/x", 60.1), Outcome(failure(tooMany)));
    EXPECT_TRUE(send("news", "POST", "https://a.example/x", 60.25)); // the read at 0.25 s
    EXPECT_EQ(network.sent(), before + 2);
}

TEST(FetchGovernor, DropsLoadsThatEndAfterItIsGone)
{
    ScriptedNetwork network;
    int completions = 0;
    {
        FetchGovernor governor;
        governor.perform(
            "news", "https://a.example/", "GET", {}, 0, network.load(), [&](Outcome) { ++completions; });
    }
    network.answer(replyNumbered(0));
    EXPECT_EQ(completions, 0);
}
