// Background reads and writes post their answers back to the main queue in the order they were asked; a
// write that lands first makes a read's answer stale.
#include "Widgets/SecretCache.h"

#include "Support/Log.h"

#include <utility>

namespace zembrio {

void SecretCache::Return::post(MainQueue::Callback callback)
{
    // The lock is held across the post, so close() waits for a post under way and no job uses the
    // queue after close() returns.
    std::lock_guard lock(m_mutex);
    if (m_queue)
        m_queue->post(std::move(callback));
}

void SecretCache::Return::close()
{
    std::lock_guard lock(m_mutex);
    m_queue = nullptr;
}

SecretCache::SecretCache(AIKeyStore keys, MainQueue& queue, std::shared_ptr<WorkQueue> work)
    : m_keys(std::move(keys))
    , m_return(std::make_shared<Return>(queue))
    , m_work(std::move(work))
{
}

SecretCache::~SecretCache()
{
    m_return->close();
}

std::optional<std::string> SecretCache::known(const std::string& account) const
{
    // An entry whose read is still out has no value yet, so asking again returns nothing without
    // starting a second read.
    if (auto entry = m_entries.find(account); entry != m_entries.end())
        return entry->second.value;
    startRead(account);
    return std::nullopt;
}

void SecretCache::write(std::vector<Change> changes, std::function<void(Written)> done)
{
    auto write = ++m_nextWrite;
    // The callback stays here and only its number travels with the job, which keeps it on the main
    // thread.
    m_writes.emplace(write, std::move(done));
    auto self = m_weakFactory.handle();
    // The job owns copies and shared pointers rather than using this, because it may run after the
    // cache is gone.
    m_work->async([keys = m_keys, held = m_held, back = m_return, self, write, changes = std::move(changes)] {
        auto outcome = apply(keys, *held, changes);
        back->post([self, write, outcome = std::move(outcome)]() mutable {
            if (auto* cache = self.get())
                cache->written(write, std::move(outcome));
        });
    });
}

SecretCache::Outcome SecretCache::apply(
    const AIKeyStore& keys, Held& held, const std::vector<Change>& changes)
{
    auto read = [&](const std::string& account) {
        auto found = held.find(account);
        // The keyring is asked only for an account no earlier job has read or written.
        if (found == held.end())
            found = held.emplace(account, keys.get(account)).first;
        return found->second;
    };
    Outcome outcome { {}, {}, {} };
    std::vector<std::pair<std::string, std::optional<std::string>>> replaced;
    for (std::size_t index = 0; index < changes.size(); ++index) {
        const auto& change = changes[index];
        // Only a change that a later refusal could undo needs to know what it replaces.
        std::optional<std::string> previous;
        if (index + 1 < changes.size())
            previous = read(change.account);
        // The source is read through held, so a copy sees what earlier changes in the same list
        // wrote.
        auto value = change.copiedFrom ? read(*change.copiedFrom) : change.value;
        if (auto stored = keys.set(value, change.account); !stored) {
            // Undoing runs from newest to oldest, so an account changed twice ends with its first
            // value: after 1, 2, 3 it is set to 2, then to 1.
            for (auto entry = replaced.rbegin(); entry != replaced.rend(); ++entry) {
                if (auto restored = keys.set(entry->second, entry->first); restored) {
                    held.insert_or_assign(entry->first, entry->second);
                } else {
                    logLine("couldn't put a secret setting back in the keyring: ", restored.error());
                    // What the keyring holds is now uncertain, so the account is forgotten and the
                    // next job that needs it asks again.
                    held.erase(entry->first);
                    outcome.unsettled.insert(entry->first);
                }
            }
            outcome.written = failure(Refusal { index, stored.error() });
            break;
        }
        held.insert_or_assign(change.account, value);
        replaced.emplace_back(change.account, std::move(previous));
    }
    // This also runs after a refusal, so the main thread learns the restored values and those read
    // only as the source of a copy.
    for (const auto& change : changes) {
        for (const auto* account : { &change.account, change.copiedFrom ? &*change.copiedFrom : nullptr }) {
            if (!account)
                continue;
            if (auto found = held.find(*account); found != held.end())
                outcome.settled.insert_or_assign(*account, found->second);
        }
    }
    return outcome;
}

void SecretCache::written(std::uint64_t write, Outcome outcome)
{
    // Replacing the entry clears its read number, which makes the answer of a read still out
    // stale. Unsettled accounts are erased afterwards, so the next lookup reads them anew.
    for (auto& [account, value] : outcome.settled)
        m_entries.insert_or_assign(account, Entry { std::nullopt, std::move(value) });
    for (const auto& account : outcome.unsettled)
        m_entries.erase(account);
    // The callback is taken out of the map before it runs, so it can start another write, and
    // nothing here touches the cache after it.
    auto done = m_writes.extract(write);
    if (!done.empty() && done.mapped())
        done.mapped()(std::move(outcome.written));
}

void SecretCache::startRead(const std::string& account) const
{
    auto read = ++m_nextRead;
    // Recorded before the job is queued, so that the answer finds its number and further lookups
    // find the entry.
    m_entries[account] = Entry { read, std::nullopt };
    auto self = m_weakFactory.handle();
    m_work->async([keys = m_keys, held = m_held, back = m_return, self, account, read] {
        auto found = held->find(account);
        if (found == held->end())
            found = held->emplace(account, keys.get(account)).first;
        back->post([self, account, read, value = found->second]() mutable {
            if (auto* cache = self.get())
                cache->arrived(account, read, std::move(value));
        });
    });
}

void SecretCache::arrived(const std::string& account, std::uint64_t read, std::optional<std::string> value)
{
    auto entry = m_entries.find(account);
    // The entry was erased, settled by a write, or belongs to a newer read; in each case this
    // answer no longer counts.
    if (entry == m_entries.end() || entry->second.read != read)
        return;
    entry->second = Entry { std::nullopt, value };
    // Until now the account showed as the empty text; only a value that differs is news.
    if (value && !value->empty())
        valueArrived.emit();
}

} // namespace zembrio
