// The key store: the account's keyring item, found by service and account and labelled after the account.
#include "AI/AIKeyStore.h"

#include <utility>

namespace zembrio {

// Pairs each account with the store's service to address one keyring item, and leaves reading,
// storing and clearing to the shared secret store. The factories differ only in the service and
// label they pass on.
AIKeyStore::AIKeyStore(std::shared_ptr<SecretStore> store, std::string service, std::string label)
    : m_store(std::move(store))
    , m_service(std::move(service))
    , m_label(std::move(label))
{
}

std::optional<std::string> AIKeyStore::get(const std::string& account) const
{
    return m_store->lookup({ m_service, account });
}

Status AIKeyStore::set(const std::optional<std::string>& value, const std::string& account) const
{
    if (!value)
        return m_store->clear({ m_service, account });
    return m_store->store({ m_service, account }, m_label + " (" + account + ")", *value);
}

AIKeyStore AIKeyStore::keyring(std::string service, std::string label)
{
    return AIKeyStore(SecretStore::keyring(), std::move(service), std::move(label));
}

const AIKeyStore& AIKeyStore::standard()
{
    // Built on the first call; C++ guarantees that threads arriving together still make just one.
    static const AIKeyStore store = keyring("Zembrio AI", "Zembrio AI key");
    return store;
}

AIKeyStore AIKeyStore::widgetSecrets()
{
    return keyring(widgetSecretsService, widgetSecretsLabel);
}

} // namespace zembrio
