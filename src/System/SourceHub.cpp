// Subscriptions, effective intervals, runs, the shared tick and the own timers, samples and batched pushes of
// the data hub.
#include "System/SourceHub.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace zembrio {

namespace {

// How far the wall clock may move apart from the steady one between arming a tick and its firing before
// the move counts as a jump (a suspend, a clock change) rather than the clocks' drift.
constexpr double wallJumpTolerance = 0.05;

// How close to a whole number of seconds an interval must be to run on the shared tick.
constexpr double wholeSecondTolerance = 1e-6;

} // namespace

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

void SourceHub::get(const std::string& source, const ShownCopies& copies, Callback callback)
{
    auto found = m_providers.find(source);
    if (found == m_providers.end())
        return callback(failure(SystemError::unknownSource(source).description()));
    SystemProvider* provider = found->second;
    if (isRunning(source)) {
        if (auto cached = m_cache.find(source); cached != m_cache.end()) {
            auto readable = provider->payloadFor(cached->second, copies);
            return callback(readable ? std::move(*readable) : cached->second);
        }
    }
    // A source calls back only while it lives, and the hub owns it.
    provider->sample([provider, copies, callback = std::move(callback)](Json payload) {
        auto readable = provider->payloadFor(payload, copies);
        callback(readable ? std::move(*readable) : std::move(payload));
    });
}

void SourceHub::perform(const std::string& source, const std::string& action, const Json& arguments,
    const ActionCaller& caller, Callback callback)
{
    auto provider = m_providers.find(source);
    if (provider == m_providers.end())
        return callback(failure(SystemError::unknownSource(source).description()));
    provider->second->perform(action, arguments, caller,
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
    // What the client was pushed of the sources it keeps still counts; a source it takes up again gets
    // the cached payload again.
    std::map<std::string, Json> pushed;
    for (const auto& [name, interval] : filtered) {
        if (!previous.count(name))
            continue;
        if (auto last = existing->second.pushed.find(name); last != existing->second.pushed.end())
            pushed.emplace(name, std::move(last->second));
    }
    Subscriber& subscriber = m_subscribers[strong.get()];
    subscriber = Subscriber { std::move(client), std::move(filtered), std::move(pushed) };
    std::optional<ShownCopies> copies;
    Json batch = Json::object();
    for (const auto& [name, interval] : subscriber.sources) {
        auto cached = m_cache.find(name);
        if (previous.count(name) || cached == m_cache.end())
            continue;
        if (!copies)
            copies = strong->shownCopies();
        offer(subscriber, name, cached->second, *copies, batch);
    }
    if (!batch.empty())
        strong->pushSystem(batch);
    reconcile();
}

void SourceHub::removeClient(const SystemClient& client)
{
    m_subscribers.erase(&client);
    reconcile();
}

void SourceHub::copiesChanged(const SystemClient& client)
{
    auto found = m_subscribers.find(&client);
    if (found == m_subscribers.end())
        return;
    auto strong = found->second.client.lock();
    if (!strong)
        return;
    ShownCopies copies = strong->shownCopies();
    Json batch = Json::object();
    for (const auto& [name, interval] : found->second.sources) {
        // A sample waiting in the tick's batch goes out with it, as the client may read it then.
        auto cached = m_cache.find(name);
        if (cached != m_cache.end() && !m_batch.arrived.count(name))
            offer(found->second, name, cached->second, copies, batch);
    }
    if (!batch.empty())
        strong->pushSystem(batch);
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
    retimeTick();
    closeBatchIfComplete();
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
    // A whole-second source waits for the shared tick, which the reconciling retimes.
    if (interval && !wholeSeconds(interval))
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

std::optional<double> SourceHub::wholeSeconds(std::optional<double> interval)
{
    if (!interval)
        return std::nullopt;
    double whole = std::round(*interval);
    if (!(whole >= 1) || !(std::abs(*interval - whole) <= wholeSecondTolerance))
        return std::nullopt;
    return whole;
}

std::optional<double> SourceHub::nextBoundary(double after) const
{
    std::optional<double> next;
    for (const auto& [name, run] : m_running) {
        auto seconds = wholeSeconds(run.interval);
        if (!seconds)
            continue;
        double boundary = (std::floor(after / *seconds) + 1) * *seconds;
        if (boundary <= after)
            boundary += *seconds;
        if (!next || boundary < *next)
            next = boundary;
    }
    return next;
}

void SourceHub::retimeTick()
{
    auto next = nextBoundary(m_queue.wallNow() + tickLead);
    if (next && m_tick.last && *next == *m_tick.last)
        next = nextBoundary(*next);
    if (!next) {
        m_tick.timer.cancel();
        return;
    }
    if (m_tick.timer.pending() && m_tick.boundary == *next)
        return;
    armTick(*next);
}

void SourceHub::armTick(double boundary)
{
    double delay = boundary - tickLead - m_queue.wallNow();
    m_tick.boundary = boundary;
    m_tick.wallDue = boundary - tickLead;
    m_tick.steadyDue = m_queue.now() + delay;
    m_tick.timer = m_queue.schedule(delay, [self = m_weakFactory.handle()] {
        if (auto* hub = self.get())
            hub->tickFired();
    });
}

void SourceHub::tickFired()
{
    double wall = m_queue.wallNow();
    // A late firing (a busy main loop) moves both clocks alike and still samples, once; a wall clock that
    // moved against the steady one has jumped, and the tick aligns again with its next second instead.
    double drift = (wall - m_tick.wallDue) - (m_queue.now() - m_tick.steadyDue);
    if (std::abs(drift) > wallJumpTolerance) {
        // A second whose tick moment has only just passed (a jump by whole seconds) is still sampled for.
        m_tick.last.reset();
        if (auto next = nextBoundary(wall + tickLead - wallJumpTolerance))
            armTick(*next);
        return;
    }
    double boundary = m_tick.boundary;
    m_tick.last = boundary;
    if (auto next = nextBoundary(std::max(boundary, wall + tickLead)))
        armTick(*next);

    closeBatch();
    std::vector<std::string> due;
    for (const auto& [name, run] : m_running) {
        auto seconds = wholeSeconds(run.interval);
        if (seconds && std::fmod(boundary, *seconds) == 0)
            due.push_back(name);
    }
    for (const auto& name : due) {
        if (sampleNow(name))
            m_batch.waiting.insert(name);
    }
    if (m_batch.waiting.empty())
        return;
    m_batch.deadline = m_queue.schedule(tickCollection, [self = m_weakFactory.handle()] {
        if (auto* hub = self.get())
            hub->closeBatch();
    });
}

void SourceHub::closeBatch()
{
    m_batch.deadline.cancel();
    m_batch.waiting.clear();
    std::set<std::string> arrived;
    arrived.swap(m_batch.arrived);
    if (!arrived.empty())
        pushChanged(arrived);
}

void SourceHub::closeBatchIfComplete()
{
    if (m_batch.waiting.empty() && (m_batch.deadline.pending() || !m_batch.arrived.empty()))
        closeBatch();
}

bool SourceHub::sampleNow(const std::string& name)
{
    auto run = m_running.find(name);
    if (run == m_running.end() || run->second.sampling || !m_providers.count(name))
        return false;
    run->second.sampling = true;
    m_queue.post([self = m_weakFactory.handle(), name, token = run->second.token] {
        if (auto* hub = self.get())
            hub->takeSample(name, token);
    });
    return true;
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
    if (!m_batch.waiting.erase(name))
        return publish(name, std::move(payload));
    m_cache[name] = std::move(payload);
    m_batch.arrived.insert(name);
    closeBatchIfComplete();
}

void SourceHub::publish(const std::string& name, Json payload)
{
    if (!isRunning(name))
        return;
    m_cache[name] = std::move(payload);
    pushChanged({ name });
}

void SourceHub::pushChanged(const std::set<std::string>& names)
{
    // Every push is worked out before any is made: a client may change subscriptions from its handler,
    // which may stop sources and drop their cached payloads.
    std::vector<std::pair<std::shared_ptr<SystemClient>, Json>> pushes;
    for (auto& [identity, subscriber] : m_subscribers) {
        auto client = subscriber.client.lock();
        if (!client)
            continue;
        std::optional<ShownCopies> copies;
        Json batch = Json::object();
        for (const auto& name : names) {
            auto cached = m_cache.find(name);
            if (cached == m_cache.end() || !subscriber.sources.count(name))
                continue;
            if (!copies)
                copies = client->shownCopies();
            offer(subscriber, name, cached->second, *copies, batch);
        }
        if (!batch.empty())
            pushes.emplace_back(std::move(client), std::move(batch));
    }
    for (const auto& [client, batch] : pushes)
        client->pushSystem(batch);
}

void SourceHub::offer(Subscriber& subscriber, const std::string& name, const Json& payload,
    const ShownCopies& copies, Json& batch)
{
    std::optional<Json> shaped = m_providers.at(name)->payloadFor(payload, copies);
    const Json& readable = shaped ? *shaped : payload;
    auto last = subscriber.pushed.find(name);
    if (last != subscriber.pushed.end() && last->second == readable)
        return;
    subscriber.pushed[name] = readable;
    batch[name] = readable;
}

void SourceHub::stopSource(const std::string& name)
{
    auto run = m_running.find(name);
    if (run == m_running.end())
        return;
    run->second.timer.cancel();
    m_running.erase(run);
    m_cache.erase(name);
    m_batch.waiting.erase(name);
    m_batch.arrived.erase(name);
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
