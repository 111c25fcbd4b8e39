// The widget store's secrets kept in memory, so that the main loop never waits on the keyring.
#pragma once

#include "AI/AIKeyStore.h"
#include "Platform/MainQueue.h"
#include "Platform/WorkQueue.h"
#include "Support/Result.h"
#include "Support/Signal.h"
#include "Support/WeakHandle.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zembrio {

// Every keyring call runs on the work queue, one after the other, so that reads and writes of an account keep
// the order they were asked in; answers come back through the main queue. Each account is read once and the
// answer is kept; the store's own writes and removals replace what is kept. Main thread only.
class SecretCache {
public:
    // One write: the account gets the value (none removes its item), or the value of another account.
    struct Change {
        std::string account;
        std::optional<std::string> value;
        std::optional<std::string> copiedFrom;
    };
    // Which change the keyring refused (its place in the list), and the keyring's words.
    struct Refusal {
        std::size_t change;
        std::string error;
    };
    using Written = Result<void, Refusal>;

    SecretCache(AIKeyStore, MainQueue&, std::shared_ptr<WorkQueue>);
    // Answers still on their way are dropped; a keyring call still running is left to the work queue.
    ~SecretCache();
    SecretCache(const SecretCache&) = delete;
    SecretCache& operator=(const SecretCache&) = delete;

    // Emitted on the main loop when a read answered with a value for an account nothing was known of, so that
    // whoever showed the empty text in its place can show the value.
    Signal<> valueArrived;

    // What is known of the account without waiting: its value, or none when it has none or nothing is known
    // yet. Unknown accounts are read in the background.
    std::optional<std::string> known(const std::string& account) const;

    // Makes the changes in order, in the background, and calls back on the main loop. Stops at the first
    // change the keyring refuses and puts back what the changes before it replaced; what is kept follows
    // what the keyring holds. The callback never runs once the cache is gone.
    void write(std::vector<Change>, std::function<void(Written)> done);

private:
    struct Entry {
        // Set while a background read is out; an answer counts only for the read that is still out.
        std::optional<std::uint64_t> read;
        std::optional<std::string> value;
    };

    // What the keyring holds as far as the work queue's jobs know; only they touch it, one at a time.
    using Held = std::map<std::string, std::optional<std::string>>;

    // What a write did: its result, what the accounts it touched hold now, and those no longer known.
    struct Outcome {
        Written written;
        Held settled;
        std::set<std::string> unsettled;
    };

    // The way back to the main queue, closed when the cache goes so that a job finishing later posts
    // nothing to a queue that may be gone.
    class Return {
    public:
        explicit Return(MainQueue& queue)
            : m_queue(&queue)
        {
        }
        void post(MainQueue::Callback);
        void close();

    private:
        std::mutex m_mutex;
        MainQueue* m_queue;
    };

    void startRead(const std::string& account) const;
    void arrived(const std::string& account, std::uint64_t read, std::optional<std::string> value);
    void written(std::uint64_t write, Outcome);
    static Outcome apply(const AIKeyStore&, Held&, const std::vector<Change>&);

    AIKeyStore m_keys;
    std::shared_ptr<Return> m_return;
    std::shared_ptr<Held> m_held { std::make_shared<Held>() };
    // Reading an account is part of looking at it, so const lookups fill these.
    mutable std::map<std::string, Entry> m_entries;
    mutable std::uint64_t m_nextRead { 0 };
    std::uint64_t m_nextWrite { 0 };
    std::map<std::uint64_t, std::function<void(Written)>> m_writes;
    WeakHandleFactory<SecretCache> m_weakFactory { *this };
    std::shared_ptr<WorkQueue> m_work; // Last, so that the queue goes before what its jobs report to.
};

} // namespace zembrio
