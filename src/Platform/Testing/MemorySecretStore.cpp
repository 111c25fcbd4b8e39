// A secret store in memory for tests: items by service and account, under one lock.
#include "Platform/Testing/MemorySecretStore.h"

namespace zembrio {

namespace {

// Each method holds the one mutex for its whole body, and writes check the failing flag before
// touching the map, so a refused write leaves the earlier item whole.
constexpr const char* failureText = "Simulated keyring failure.";

} // namespace

std::optional<std::string> MemorySecretStore::lookup(const SecretKey& key)
{
    std::lock_guard lock(m_mutex);
    auto item = m_items.find(key);
    if (item == m_items.end())
        return std::nullopt;
    return item->second.value;
}

Status MemorySecretStore::store(const SecretKey& key, const std::string& label, const std::string& value)
{
    std::lock_guard lock(m_mutex);
    if (m_failing)
        return failure(failureText);
    // Storing under a key already present replaces its label as well as its value.
    m_items[key] = Item { label, value };
    return {};
}

Status MemorySecretStore::clear(const SecretKey& key)
{
    std::lock_guard lock(m_mutex);
    if (m_failing)
        return failure(failureText);
    // Erasing an absent key does nothing, so clearing it still succeeds.
    m_items.erase(key);
    return {};
}

void MemorySecretStore::setFailing(bool failing)
{
    std::lock_guard lock(m_mutex);
    m_failing = failing;
}

std::map<SecretKey, MemorySecretStore::Item> MemorySecretStore::items() const
{
    std::lock_guard lock(m_mutex);
    // The copy is made before the lock is released, so later writes don't alter it.
    return m_items;
}

} // namespace zembrio
