// Short secrets (model API keys, widgets' secret settings) in the desktop keyring, one item per account
// within one service.
#pragma once

#include "Platform/SecretStore.h"
#include "Support/Result.h"

#include <memory>
#include <optional>
#include <string>

namespace zembrio {

// A value: copies, and stores with the same service over the same secret store, work on the same items.
// It keeps nothing of what it reads, so every get reads the store; safe to call from any thread.
class AIKeyStore {
public:
    AIKeyStore(std::shared_ptr<SecretStore>, std::string service, std::string label);

    // The value stored for the account, or none when there is none, it is not UTF-8 text or the keyring
    // cannot be read.
    std::optional<std::string> get(const std::string& account) const;

    // Stores the value for the account, labelled "<label> (<account>)", or removes the account's item when
    // the value is none (nothing to remove is success); an empty text is a value. The earlier value is
    // replaced only once the new one is stored; on failure it stays and the failure's text is returned.
    Status set(const std::optional<std::string>& value, const std::string& account) const;

    // A store over the desktop keyring's items of the service.
    static AIKeyStore keyring(std::string service, std::string label);
    // The model API keys, one account per provider: made once and shared.
    static const AIKeyStore& standard();
    // The widgets' secret settings: a new value each time, over the same items.
    static AIKeyStore widgetSecrets();
    static constexpr const char* widgetSecretsService = "Zembrio Widgets";
    static constexpr const char* widgetSecretsLabel = "Zembrio widget secret";

private:
    std::shared_ptr<SecretStore> m_store;
    std::string m_service;
    std::string m_label;
};

} // namespace zembrio
