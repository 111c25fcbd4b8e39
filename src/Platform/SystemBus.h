// Method calls to the services on a message bus (D-Bus), the system's or the login session's, and the
// signals they emit. Every call has a time limit, so a service that hangs delays its caller by that much at
// most and the next call tries again.
#pragma once

#include "Support/Json.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zembrio {

// The handle of a signal subscription: the handler runs while it lives. Move-only; main thread only.
class BusSubscription {
public:
    BusSubscription() = default;
    explicit BusSubscription(std::function<void()> cancel)
        : m_cancel(std::move(cancel))
    {
    }
    ~BusSubscription() { cancel(); }
    BusSubscription(BusSubscription&& other) noexcept
        : m_cancel(std::exchange(other.m_cancel, {}))
    {
    }
    BusSubscription& operator=(BusSubscription&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    BusSubscription(const BusSubscription&) = delete;
    BusSubscription& operator=(const BusSubscription&) = delete;

    void cancel()
    {
        if (auto cancel = std::exchange(m_cancel, {}))
            cancel();
    }

private:
    std::function<void()> m_cancel;
};

// A 32-bit integer passed inside a variant, as settings services (xfconf) take the values they store.
struct BusVariantInt32 {
    std::int32_t value;

    auto operator<=>(const BusVariantInt32&) const = default;
};

// One argument of a call: a string ("s") or a variant holding an int32 ("v").
using BusArgument = std::variant<std::string, BusVariantInt32>;

// Main thread only.
class SystemBus {
public:
    struct Call {
        std::string service; // a bus name, such as "org.bluez"
        std::string path;
        std::string interface;
        std::string method;
        std::vector<BusArgument> arguments;

        bool operator==(const Call&) const = default;
    };
    // The reply's values as a JSON array: dictionaries become objects (keys as text), strings and object
    // paths strings, byte arrays arrays of numbers, and variants their value. Nothing when the service is
    // not running, the call failed, or no answer came within the limit.
    using Reply = std::optional<Json>;
    using ReplyCallback = std::function<void(Reply)>;

    virtual ~SystemBus() = default;

    // Calls the method; the callback runs exactly once, on the main thread, never inside this call. A
    // service that is not running is not started for the call.
    virtual void call(Call, ReplyCallback) = 0;

    // Calls the handler on the main thread for every emission of the signal by the service (by any sender
    // when the service is empty), on any object, while the returned handle lives.
    [[nodiscard]] virtual BusSubscription subscribe(const std::string& service, const std::string& interface,
        const std::string& member, std::function<void()>)
        = 0;
};

} // namespace zembrio
