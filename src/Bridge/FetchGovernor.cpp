// Reuse, sharing and the per-widget rate limit of widget fetches.
#include "Bridge/FetchGovernor.h"

#include "Bridge/NetworkAccess.h"
#include "Bridge/WidgetFetcher.h"

namespace zembrio {

namespace {

constexpr double rateWindow = 60; // seconds
constexpr std::size_t recentSweepSize = 301;

} // namespace

FetchGovernor::FetchGovernor(double minGap, std::int64_t perMinute)
    : m_minGap(minGap)
    , m_perMinute(perMinute)
{
}

FetchGovernor::~FetchGovernor() = default;

std::string FetchGovernor::requestKey(
    const std::string& ownerKey, const std::string& method, const std::string& url, const Headers& headers)
{
    // Requests with different headers (an API key, a language) may get different answers, so the headers
    // are part of the key. Each name and value is prefixed with its length, so no text can pass for another.
    std::string key = ownerKey + "|" + method + "|" + url + "|";
    for (const auto& [name, value] : headers)
        key += std::to_string(name.size()) + ":" + name + std::to_string(value.size()) + ":" + value;
    return key;
}

void FetchGovernor::perform(const std::optional<std::string>& owner, const std::string& url,
    const std::string& method, const Headers& headers, double now, Load load, Completion completion)
{
    const std::string ownerKey = owner ? NetworkAccess::widgetID(*owner) : std::string();
    std::string upper = method;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    const bool reusable = upper == "GET" || upper == "HEAD";
    const std::string key = requestKey(ownerKey, upper, url, headers);

    if (reusable) {
        if (auto recent = m_recent.find(key);
            recent != m_recent.end() && now - recent->second.at < m_minGap) {
            completion(recent->second.reply);
            return;
        }
        if (auto running = m_inFlight.find(key); running != m_inFlight.end()) {
            running->second.waiting.push_back(std::move(completion));
            return;
        }
    }

    auto& sent = m_sent[ownerKey];
    std::erase_if(sent, [&](double at) { return !(now - at < rateWindow); });
    if (static_cast<std::int64_t>(sent.size()) >= m_perMinute) {
        completion(failure(WidgetFetcher::Failure::tooManyRequests(m_perMinute).description()));
        return;
    }
    sent.push_back(now);

    if (!reusable) {
        load(std::move(completion));
        return;
    }
    // Stored before the load starts, so that a read arriving meanwhile (or a load that completes at once)
    // finds it.
    const std::uint64_t id = m_nextID++;
    m_inFlight[key] = { id, { std::move(completion) } };
    load([self = m_weakFactory.handle(), key, id, now](Outcome outcome) {
        if (auto* governor = self.get())
            governor->finish(key, id, now, std::move(outcome));
    });
}

void FetchGovernor::finish(const std::string& key, std::uint64_t id, double now, Outcome outcome)
{
    auto running = m_inFlight.find(key);
    if (running == m_inFlight.end() || running->second.id != id)
        return;
    std::vector<Completion> waiting = std::move(running->second.waiting);
    m_inFlight.erase(running);
    if (outcome) {
        m_recent.insert_or_assign(key, Recent { now, outcome.value() });
        if (m_recent.size() >= recentSweepSize)
            std::erase_if(m_recent, [&](const auto& entry) { return !(now - entry.second.at < m_minGap); });
    } else {
        // A stale answer for the key is dropped with the failure.
        m_recent.erase(key);
    }
    // The tables are settled first, so a caller that fetches again from its completion sees them.
    for (auto& completion : waiting)
        completion(outcome);
}

} // namespace zembrio
