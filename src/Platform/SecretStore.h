// Short secrets kept by the desktop's keyring, one per account within a service.
// The Linux implementation is LibsecretStore; tests use MemorySecretStore.
#pragma once

#include "Support/Result.h"

#include <compare>
#include <memory>
#include <optional>
#include <string>

namespace zembrio {

// Which secret: the keyring item's "service" and "account" attributes.
struct SecretKey {
    std::string service;
    std::string account;

    auto operator<=>(const SecretKey&) const = default;
};

// Implementations are safe to call from any thread and keep no copy of what they read.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The secret stored for the key, or none when there is none, it is not UTF-8 text or the keyring
    // cannot be read.
    virtual std::optional<std::string> lookup(const SecretKey&) = 0;

    // Stores the value under the label, replacing the key's earlier secret only once the new one is
    // stored. On failure nothing changes and the failure's text is returned.
    virtual Status store(const SecretKey&, const std::string& label, const std::string& value) = 0;

    // Removes the key's secret; nothing to remove is success.
    virtual Status clear(const SecretKey&) = 0;

    // The desktop keyring: one store for the whole process, made on first use.
    static std::shared_ptr<SecretStore> keyring();
};

} // namespace zembrio
