// The desktop keyring on Linux: the Secret Service through libsecret, each call bounded by a time limit.
#pragma once

#include "Platform/SecretStore.h"

#include <atomic>
#include <chrono>

namespace zembrio {

// Items use one schema with the attributes "service" and "account" and live in the default collection.
// A call that gets no answer within the limit (a missing service, a collection waiting to be unlocked)
// is cancelled and fails. The first failure to reach the Secret Service is logged once per store.
class LibsecretStore final : public SecretStore {
public:
    explicit LibsecretStore(std::chrono::milliseconds callLimit = std::chrono::seconds(5));

    std::optional<std::string> lookup(const SecretKey&) override;
    Status store(const SecretKey&, const std::string& label, const std::string& value) override;
    Status clear(const SecretKey&) override;

private:
    // Logs the first failure that means the Secret Service cannot be reached; gives back the message.
    std::string noteFailure(std::string message, bool unreachable);

    std::chrono::milliseconds m_callLimit;
    std::atomic<bool> m_reportedUnavailable { false };
};

} // namespace zembrio
