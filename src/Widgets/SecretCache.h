// The widget store's secrets kept in memory, so that the main loop never waits on the keyring to show them.
#pragma once

#include "AI/AIKeyStore.h"
#include "Platform/MainQueue.h"
#include "Platform/WorkQueue.h"
#include "Support/Result.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace zembrio {

// Each account is read from the keyring once, on the work queue, and the answer is kept; the store's own
// writes and removals replace what is kept. Main thread only (the reading happens on the work queue, and its
// answer comes back through the main queue).
class SecretCache {
public:
    SecretCache(AIKeyStore, MainQueue&, std::shared_ptr<WorkQueue>);
    ~SecretCache();
    SecretCache(const SecretCache&) = delete;
    SecretCache& operator=(const SecretCache&) = delete;

    // Called on the main loop when a read answered with a value for an account nothing was known of, so that
    // whoever showed the empty text in its place can show the value.
    std::function<void()> onArrival;

    // What is known of the account without waiting: its value, or none when it has none or nothing is known
    // yet. Unknown accounts are read in the background.
    std::optional<std::string> known(const std::string& account) const;

    // The account's value for a write that must know it (to put it back, to copy it): what is known, else
    // read now, waiting for the keyring.
    std::optional<std::string> get(const std::string& account);

    // Writes through to the keyring and keeps the value once the keyring took it; on failure what is kept
    // stays as it was. None removes the account's value.
    Status set(const std::optional<std::string>& value, const std::string& account);

private:
    using Handle = std::weak_ptr<SecretCache*>;

    struct Entry {
        // Set while a background read is out; an answer counts only for the read that is still out.
        std::optional<std::uint64_t> read;
        std::optional<std::string> value;
    };

    void startRead(const std::string& account) const;
    void arrived(const std::string& account, std::uint64_t read, std::optional<std::string> value);

    AIKeyStore m_keys;
    MainQueue& m_queue;
    std::shared_ptr<WorkQueue> m_work;
    // Reading an account is part of looking at it, so const lookups fill these.
    mutable std::map<std::string, Entry> m_entries;
    mutable std::uint64_t m_nextRead { 0 };
    std::shared_ptr<SecretCache*> m_self;
};

} // namespace zembrio
