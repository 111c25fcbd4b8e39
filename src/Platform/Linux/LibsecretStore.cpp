// The Secret Service through libsecret's blocking calls, each cancelled by a watchdog when it runs too long.
// The blocking calls run a main context of their own, so they work on any thread and need no main loop.
#include "Platform/Linux/LibsecretStore.h"

#include "Support/GLibPtr.h"
#include "Support/Log.h"

#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zembrio {

namespace {

// DONT_MATCH_NAME lets a lookup by service and account alone (secret-tool, other programs) find our items.
const SecretSchema& secretSchema()
{
    static const SecretSchema schema = {
        "org.zembrio.Secret",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
    };
    return schema;
}

// A cancellable for one call, cancelled by a watchdog thread when the call is still running at the limit.
class CallLimit {
public:
    explicit CallLimit(std::chrono::milliseconds limit)
        : m_cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new()))
        , m_watchdog([this, limit] { watch(limit); })
    {
    }
    CallLimit(const CallLimit&) = delete;
    CallLimit& operator=(const CallLimit&) = delete;

    ~CallLimit()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_wake.notify_one();
        m_watchdog.join();
    }

    GCancellable* cancellable() const { return m_cancellable.get(); }
    bool expired() const { return m_expired; }

private:
    void watch(std::chrono::milliseconds limit)
    {
        {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_for(lock, limit, [this] { return m_finished; }))
                return;
        }
        m_expired = true;
        g_cancellable_cancel(m_cancellable.get());
    }

    GObjectPtr<GCancellable> m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_finished { false };
    std::atomic<bool> m_expired { false };
    std::thread m_watchdog; // Last, so that it starts after everything it uses is made.
};

struct CallFailure {
    std::string message;
    bool unreachable;
};

// Errors of the bus and of its transport mean the service cannot be reached; the Secret Service's own
// errors (a locked item, a dismissed prompt) belong to the one call.
CallFailure describe(const GError& error, const CallLimit& limit, std::chrono::milliseconds callLimit)
{
    if (limit.expired())
        return { "No answer within " + std::to_string(callLimit.count()) + " ms", true };
    bool unreachable = error.domain == G_IO_ERROR || error.domain == G_DBUS_ERROR;
    return { error.message ? error.message : "Unknown error", unreachable };
}

} // namespace

std::shared_ptr<SecretStore> SecretStore::keyring()
{
    static const std::shared_ptr<SecretStore> store = std::make_shared<LibsecretStore>();
    return store;
}

LibsecretStore::LibsecretStore(std::chrono::milliseconds callLimit)
    : m_callLimit(callLimit)
{
}

std::optional<std::string> LibsecretStore::lookup(const SecretKey& key)
{
    CallLimit limit(m_callLimit);
    GUniqueOutPtr<GError> error;
    GUniquePtr<SecretValue> value(secret_password_lookup_binary_sync(&secretSchema(), limit.cancellable(),
        error.out(), "service", key.service.c_str(), "account", key.account.c_str(), nullptr));
    if (error.get()) {
        auto [message, unreachable] = describe(*error.get(), limit, m_callLimit);
        noteFailure(std::move(message), unreachable);
        return std::nullopt;
    }
    if (!value)
        return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // Validating with a length also refuses NUL bytes.
    if (length > 0 && !g_utf8_validate(bytes, static_cast<gssize>(length), nullptr))
        return std::nullopt;
    return std::string(bytes, length);
}

Status LibsecretStore::store(const SecretKey& key, const std::string& label, const std::string& value)
{
    GUniquePtr<SecretValue> secret(
        secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
    CallLimit limit(m_callLimit);
    GUniqueOutPtr<GError> error;
    // Storing with the attributes of an existing item replaces that item in one step.
    secret_password_store_binary_sync(&secretSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.get(),
        limit.cancellable(), error.out(), "service", key.service.c_str(), "account", key.account.c_str(),
        nullptr);
    if (error.get()) {
        auto [message, unreachable] = describe(*error.get(), limit, m_callLimit);
        return failure(noteFailure(std::move(message), unreachable));
    }
    return {};
}

Status LibsecretStore::clear(const SecretKey& key)
{
    CallLimit limit(m_callLimit);
    GUniqueOutPtr<GError> error;
    // False without an error means there was nothing to remove.
    secret_password_clear_sync(&secretSchema(), limit.cancellable(), error.out(), "service",
        key.service.c_str(), "account", key.account.c_str(), nullptr);
    if (error.get()) {
        auto [message, unreachable] = describe(*error.get(), limit, m_callLimit);
        return failure(noteFailure(std::move(message), unreachable));
    }
    return {};
}

std::string LibsecretStore::noteFailure(std::string message, bool unreachable)
{
    if (unreachable && !m_reportedUnavailable.exchange(true))
        logLine("Secret Service unavailable: ", message);
    return message;
}

} // namespace zembrio
