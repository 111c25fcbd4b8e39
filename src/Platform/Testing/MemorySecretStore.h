// A secret store in memory for tests, whose writes can be made to fail.
#pragma once

#include "Platform/SecretStore.h"

#include <map>
#include <mutex>

namespace zembrio {

class MemorySecretStore final : public SecretStore {
public:
    struct Item {
        std::string label;
        std::string value;

        bool operator==(const Item&) const = default;
    };

    std::optional<std::string> lookup(const SecretKey&) override;
    Status store(const SecretKey&, const std::string& label, const std::string& value) override;
    Status clear(const SecretKey&) override;

    // While failing, store and clear change nothing and fail with "Simulated keyring failure."; lookups
    // keep working, so a test can see that the earlier value stayed.
    void setFailing(bool failing);

    // Every stored item, for tests to inspect.
    std::map<SecretKey, Item> items() const;

private:
    mutable std::mutex m_mutex;
    std::map<SecretKey, Item> m_items;
    bool m_failing { false };
};

} // namespace zembrio
