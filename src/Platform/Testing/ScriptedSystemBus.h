// A system bus for tests: scripted replies per method call, services that never answer (their calls fail at
// the limit on the test's virtual clock), a record of every call, and signals the test emits.
#pragma once

#include "Platform/MainQueue.h"
#include "Platform/SystemBus.h"
#include "Support/WeakHandle.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace zembrio {

class ScriptedSystemBus final : public SystemBus {
public:
    // Unanswered calls fail after `limit` seconds on the queue's clock.
    explicit ScriptedSystemBus(MainQueue& queue, double limit = 2.0)
        : m_queue(queue)
        , m_limit(limit)
    {
    }

    // Every later call with exactly these values answers this reply (posted). Calls without a reply to a
    // service that is not silent fail at once (posted), as when the service is not running.
    void reply(const Call& call, Json reply) { m_replies[key(call)] = std::move(reply); }
    void removeReply(const Call& call) { m_replies.erase(key(call)); }

    // Calls to a silent service are never answered: they fail at the limit, even those with a reply.
    void setSilent(const std::string& service, bool silent)
    {
        if (silent)
            m_silent.insert(service);
        else
            m_silent.erase(service);
    }

    void call(Call call, ReplyCallback callback) override
    {
        calls.push_back(call);
        if (m_silent.count(call.service)) {
            m_waiting.push_back(
                m_queue.schedule(m_limit, [callback = std::move(callback)] { callback(std::nullopt); }));
            return;
        }
        auto found = m_replies.find(key(call));
        Reply reply = found == m_replies.end() ? Reply() : Reply(found->second);
        m_queue.post([callback = std::move(callback), reply = std::move(reply)] { callback(reply); });
    }

    BusSubscription subscribe(const std::string& service, const std::string& interface,
        const std::string& member, std::function<void()> handler) override
    {
        auto id = m_nextSubscription++;
        m_subscriptions[id] = Subscription { service, interface, member, std::move(handler) };
        return BusSubscription([self = m_weakFactory.handle(), id] {
            if (auto* bus = self.get())
                bus->m_subscriptions.erase(id);
        });
    }

    // Runs the handlers subscribed to the signal, at once.
    void emit(const std::string& service, const std::string& interface, const std::string& member)
    {
        auto subscriptions = m_subscriptions;
        for (const auto& [id, subscription] : subscriptions) {
            if (subscription.service == service
                && subscription.interface == interface && subscription.member == member)
                subscription.handler();
        }
    }

    std::size_t subscriptionCount() const { return m_subscriptions.size(); }

    std::vector<Call> calls;

private:
    struct Subscription {
        std::string service, interface, member;
        std::function<void()> handler;
    };
    using Key = std::tuple<std::string, std::string, std::string, std::string, std::vector<BusArgument>>;
    static Key key(const Call& call)
    {
        return { call.service, call.path, call.interface, call.method, call.arguments };
    }

    MainQueue& m_queue;
    double m_limit;
    std::map<Key, Json> m_replies;
    std::set<std::string> m_silent;
    std::vector<ScheduledCall> m_waiting;
    std::map<std::uint64_t, Subscription> m_subscriptions;
    std::uint64_t m_nextSubscription { 0 };
    WeakHandleFactory<ScriptedSystemBus> m_weakFactory { *this };
};

} // namespace zembrio
