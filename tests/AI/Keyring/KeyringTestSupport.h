// Helpers for the key store's keyring tests: running secret-tool and reading what it finds.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zembrio {

// Runs the program (found on PATH) and gives its standard output, or none when it could not run or
// exited with a failure.
std::optional<std::string> runProgram(const std::vector<std::string>& arguments);

struct KeyringItem {
    std::string label;
    std::string secret;

    bool operator==(const KeyringItem&) const = default;
};

// Every item of the keyring with the service and account attributes, as secret-tool lists them.
std::vector<KeyringItem> keyringItems(const std::string& service, const std::string& account);

// The secret secret-tool finds for the service and account, or none.
std::optional<std::string> secretToolLookup(const std::string& service, const std::string& account);

} // namespace zembrio
