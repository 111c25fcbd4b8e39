// Subscriptions, effective intervals, runs, timers, samples and pushes of the data hub.
#include "System/SourceHub.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace zembrio {

SourceHub::SourceHub(MainQueue& queue, std::vector<std::unique_ptr<SystemProvider>> providers)
    : m_queue(queue)
    , m_owned(std::move(providers))
{
    for (auto& provider : m_owned) {
        [[maybe_unused]] bool added = m_providers.emplace(provider->name(), provider.get()).second;
        assert(added && "source names are unique");
    }
}

SourceHub::~SourceHub()
{
    m_weakFactory.revokeAll();
    std::vector<std::string> names;
    for (const auto& [name, run] : m_running)
        names.push_back(name);
    for (const auto& name : names)
        stopSource(name);
}

SourceHub::Intervals SourceHub::effectiveIntervals(const std::vector<Subscriptions>& requests,
    const Intervals& defaults, const std::map<std::string, double>& minimums)
{
    Intervals result;
    for (const auto& request : requests) {
        for (const auto& [name, requested] : request) {
            auto fallback = defaults.find(name);
            if (fallback == defaults.end())
                continue;
            if (!fallback->second) {
                result[name] = std::nullopt;
                continue;
            }
            double value = requested && std::isfinite(*requested) ? *requested : *fallback->second;
            auto minimum = minimums.find(name);
            value = std::max(value, minimum == minimums.end() ? 0.0 : minimum->second);
            auto existing = result.find(name);
            if (existing != result.end() && existing->second)
                value = std::min(value, *existing->second);
            result[name] = value;
        }
    }
    return result;
}

void SourceHub::get(const std::string& source, Callback callback)
{
    auto provider = m_providers.find(source);
    if (provider == m_providers.end())
        return callback(failure(SystemError::unknownSource(source).description()));
    if (isRunning(source)) {
        if (auto cached = m_cache.find(source); cached != m_cache.end())
            return callback(cached->second);
    }
    provider->second->sample(
        [callback = std::move(callback)](Json payload) { callback(std::move(payload)); });
}

void SourceHub::perform(
    const std::string& source, const std::string& action, const Json& arguments, Callback callback)
{
    auto provider = m_providers.find(source);
    if (provider == m_providers.end())
        return callback(failure(SystemError::unknownSource(source).description()));
    provider->second->perform(action, arguments,
        [self = m_weakFactory.handle(), source, callback = std::move(callback)](
            SystemProvider::ActionResult result) {
            if (!result.ok())
                return callback(failure(result.error().description()));
            if (auto* hub = self.get())
                hub->sampleNow(source);
            callback(std::move(result).value());
        });
}

void SourceHub::setSubscriptions(const Subscriptions& requested, std::weak_ptr<SystemClient> client)
{
    auto strong = client.lock();
    if (!strong)
        return reconcile();
    Subscriptions previous;
    auto existing = m_subscribers.find(strong.get());
    // The same address may belong to a new client once the old one is gone: only the same owner counts.
    if (existing != m_subscribers.end() && !existing->second.client.owner_before(client)
        && !client.owner_before(existing->second.client))
        previous = existing->second.sources;

    Subscriptions filtered;
    for (const auto& [name, interval] : requested) {
        if (m_providers.count(name))
            filtered.emplace(name, interval);
    }
    std::vector<std::pair<std::string, Json>> pushes;
    for (const auto& [name, interval] : filtered) {
        if (previous.count(name))
            continue;
        if (auto cached = m_cache.find(name); cached != m_cache.end())
            pushes.emplace_back(name, cached->second);
    }
    m_subscribers[strong.get()] = Subscriber { std::move(client), std::move(filtered) };
    for (const auto& [name, payload] : pushes)
        strong->pushSystem(name, payload);
    reconcile();
}

void SourceHub::removeClient(const SystemClient& client)
{
    m_subscribers.erase(&client);
    reconcile();
}

void SourceHub::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    reconcile();
}

void SourceHub::reconcile()
{
    // A source's start or stop, or a client's push handler, may change the subscriptions again; that
    // change is reconciled after the one under way, not inside it.
    if (m_reconciling) {
        m_reconcileAgain = true;
        return;
    }
    m_reconciling = true;
    do {
        m_reconcileAgain = false;
        reconcileOnce();
    } while (m_reconcileAgain);
    m_reconciling = false;
}

void SourceHub::reconcileOnce()
{
    std::erase_if(m_subscribers, [](const auto& entry) { return entry.second.client.expired(); });

    Intervals wanted;
    if (!m_paused) {
        std::vector<Subscriptions> requests;
        for (const auto& [identity, subscriber] : m_subscribers)
            requests.push_back(subscriber.sources);
        Intervals defaults;
        std::map<std::string, double> minimums;
        for (const auto& [name, provider] : m_providers) {
            defaults[name] = provider->defaultInterval();
            minimums[name] = provider->minimumInterval();
        }
        wanted = effectiveIntervals(requests, defaults, minimums);
    }

    std::vector<std::string> unwanted;
    for (const auto& [name, run] : m_running) {
        if (!wanted.count(name))
            unwanted.push_back(name);
    }
    for (const auto& name : unwanted)
        stopSource(name);

    for (const auto& [name, interval] : wanted) {
        auto run = m_running.find(name);
        if (run != m_running.end()) {
            if (run->second.interval != interval)
                schedule(name, interval);
        } else if (m_providers.count(name)) {
            startSource(name, interval);
        }
    }
}

void SourceHub::startSource(const std::string& name, std::optional<double> interval)
{
    std::uint64_t token = ++m_nextToken;
    Running& run = m_running[name];
    run.token = token;
    run.interval = interval;

    // A context outlives neither its hub nor its run: callbacks of an earlier run do nothing.
    auto self = m_weakFactory.handle();
    ProviderContext context {
        [self, name, token](Json payload) {
            auto* hub = self.get();
            if (hub && hub->running(name, token))
                hub->publish(name, std::move(payload));
        },
        [self, name, token] {
            auto* hub = self.get();
            if (hub && hub->running(name, token))
                hub->sampleNow(name);
        },
    };
    m_providers.at(name)->start(std::move(context));
    if (!running(name, token))
        return;
    schedule(name, interval);
    sampleNow(name);
}

void SourceHub::schedule(const std::string& name, std::optional<double> interval)
{
    auto run = m_running.find(name);
    if (run == m_running.end())
        return;
    run->second.timer.cancel();
    run->second.interval = interval;
    if (interval)
        armTimer(name, m_queue.now() + *interval);
}

void SourceHub::armTimer(const std::string& name, double due)
{
    Running& run = m_running.at(name);
    run.due = due;
    run.timer = m_queue.schedule(due - m_queue.now(), [self = m_weakFactory.handle(), name] {
        if (auto* hub = self.get())
            hub->timerFired(name);
    });
}

void SourceHub::timerFired(const std::string& name)
{
    auto run = m_running.find(name);
    if (run == m_running.end() || !run->second.interval)
        return;
    // The next firing keeps to the grid of the first one; firings the main loop missed are not made up.
    double interval = *run->second.interval;
    double next = run->second.due + interval;
    double now = m_queue.now();
    if (next <= now)
        next = now + interval;
    armTimer(name, next);
    sampleNow(name);
}

void SourceHub::sampleNow(const std::string& name)
{
    auto run = m_running.find(name);
    if (run == m_running.end() || run->second.sampling || !m_providers.count(name))
        return;
    run->second.sampling = true;
    m_queue.post([self = m_weakFactory.handle(), name, token = run->second.token] {
        if (auto* hub = self.get())
            hub->takeSample(name, token);
    });
}

void SourceHub::takeSample(const std::string& name, std::uint64_t token)
{
    if (!running(name, token))
        return;
    m_providers.at(name)->sample([self = m_weakFactory.handle(), name, token](Json payload) {
        if (auto* hub = self.get())
            hub->sampleArrived(name, token, std::move(payload));
    });
}

void SourceHub::sampleArrived(const std::string& name, std::uint64_t token, Json payload)
{
    Running* run = running(name, token);
    if (!run)
        return;
    run->sampling = false;
    publish(name, std::move(payload));
}

void SourceHub::publish(const std::string& name, Json payload)
{
    if (!isRunning(name))
        return;
    const Json& stored = m_cache[name] = std::move(payload);
    std::vector<std::shared_ptr<SystemClient>> clients;
    for (const auto& [identity, subscriber] : m_subscribers) {
        if (!subscriber.sources.count(name))
            continue;
        if (auto client = subscriber.client.lock())
            clients.push_back(std::move(client));
    }
    // A client may change subscriptions from its handler, which may drop the cached payload: push a copy.
    Json copy = stored;
    for (const auto& client : clients)
        client->pushSystem(name, copy);
}

void SourceHub::stopSource(const std::string& name)
{
    auto run = m_running.find(name);
    if (run == m_running.end())
        return;
    run->second.timer.cancel();
    m_running.erase(run);
    m_cache.erase(name);
    if (auto provider = m_providers.find(name); provider != m_providers.end())
        provider->second->stop();
}

SourceHub::Running* SourceHub::running(const std::string& name, std::uint64_t token)
{
    auto run = m_running.find(name);
    if (run == m_running.end() || run->second.token != token)
        return nullptr;
    return &run->second;
}

} // namespace zembrio
