// A message bus through GDBus (the system bus, the session bus or one at an address): asynchronous calls
// with a time limit, replies turned into JSON values, and signal subscriptions, all on the default GLib main
// context.
#pragma once

#include "Platform/MainQueue.h"
#include "Platform/SystemBus.h"
#include "Support/GLibPtr.h"

#include <chrono>
#include <gio/gio.h>
#include <memory>
#include <optional>
#include <string>

namespace zembrio {

// Made, used and destroyed on the main loop's thread. Calls still in flight when it is destroyed are
// cancelled and their callbacks never run.
class GDBusSystemBus final : public SystemBus {
public:
    static constexpr std::chrono::milliseconds defaultLimit { 2000 };
    static constexpr double retryDelay = 5;

    // The two buses of a login session.
    enum class Bus { System, Session };

    // Without an address, the system bus; with one, the bus at that address (a private bus in tests). The
    // connection is made at the first call and made again after it closes; after a failed attempt, calls
    // fail at once for `retryDelay` seconds before the next attempt. The queue carries the failures of calls
    // that could not be sent, and the clock for the retry.
    explicit GDBusSystemBus(MainQueue&, std::optional<std::string> address = std::nullopt,
        std::chrono::milliseconds limit = defaultLimit);
    // The process's shared connection to the bus, made at the first call like the system bus's.
    GDBusSystemBus(MainQueue&, Bus, std::chrono::milliseconds limit = defaultLimit);
    ~GDBusSystemBus() override;
    GDBusSystemBus(const GDBusSystemBus&) = delete;
    GDBusSystemBus& operator=(const GDBusSystemBus&) = delete;

    void call(Call, ReplyCallback) override;
    BusSubscription subscribe(const std::string& service, const std::string& interface,
        const std::string& member, std::function<void()>) override;

    // A value as the JSON of a reply (see SystemBus::Reply); non-finite doubles become null.
    static Json toJson(GVariant*);

private:
    struct Pending;
    static void replied(GObject*, GAsyncResult*, gpointer pending);

    GDBusConnection* connection();

    MainQueue& m_queue;
    Bus m_bus { Bus::System };
    std::optional<std::string> m_address;
    std::chrono::milliseconds m_limit;
    GObjectPtr<GDBusConnection> m_connection;
    std::optional<double> m_nextAttempt;
    GObjectPtr<GCancellable> m_cancellable;
};

} // namespace zembrio
