// Background reads post their answer back to the main queue; a write that lands first makes that answer
// stale.
#include "Widgets/SecretCache.h"

#include <utility>

namespace zembrio {

SecretCache::SecretCache(AIKeyStore keys, MainQueue& queue, std::shared_ptr<WorkQueue> work)
    : m_keys(std::move(keys))
    , m_queue(queue)
    , m_work(std::move(work))
    , m_self(std::make_shared<SecretCache*>(this))
{
}

SecretCache::~SecretCache() = default;

std::optional<std::string> SecretCache::known(const std::string& account) const
{
    if (auto entry = m_entries.find(account); entry != m_entries.end())
        return entry->second.value;
    startRead(account);
    return std::nullopt;
}

std::optional<std::string> SecretCache::get(const std::string& account)
{
    auto entry = m_entries.find(account);
    if (entry != m_entries.end() && !entry->second.read)
        return entry->second.value;
    auto value = m_keys.get(account);
    m_entries.insert_or_assign(account, Entry { std::nullopt, value });
    return value;
}

Status SecretCache::set(const std::optional<std::string>& value, const std::string& account)
{
    if (auto written = m_keys.set(value, account); !written)
        return written;
    m_entries.insert_or_assign(account, Entry { std::nullopt, value });
    return {};
}

void SecretCache::startRead(const std::string& account) const
{
    auto read = ++m_nextRead;
    m_entries[account] = Entry { read, std::nullopt };
    Handle handle = m_self;
    m_work->async([keys = m_keys, &queue = m_queue, handle, account, read] {
        auto value = keys.get(account);
        queue.post([handle, account, read, value = std::move(value)]() mutable {
            if (auto self = handle.lock())
                (**self).arrived(account, read, std::move(value));
        });
    });
}

void SecretCache::arrived(const std::string& account, std::uint64_t read, std::optional<std::string> value)
{
    auto entry = m_entries.find(account);
    if (entry == m_entries.end() || entry->second.read != read)
        return;
    entry->second = Entry { std::nullopt, value };
    // Until now the account showed as the empty text; only a value that differs is news.
    if (value && !value->empty() && onArrival)
        onArrival();
}

} // namespace zembrio
