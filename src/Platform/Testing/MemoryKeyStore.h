// The key store over memory, for tests: the widget store's service and label, no keyring.
#pragma once

#include "AI/AIKeyStore.h"
#include "Platform/Testing/MemorySecretStore.h"

#include <memory>

namespace zembrio {

inline AIKeyStore inMemoryKeyStore(std::shared_ptr<MemorySecretStore> memory = nullptr)
{
    if (!memory)
        memory = std::make_shared<MemorySecretStore>();
    return AIKeyStore(std::move(memory), AIKeyStore::widgetSecretsService, AIKeyStore::widgetSecretsLabel);
}

} // namespace zembrio
