// What the user chose for the model: the provider, and the model, server address and image choice per
// provider, kept in "ai-settings.json" in the support folder. Keys are never kept here.
#pragma once

#include "AI/AIProvider.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace zembrio {

struct AISettings {
    std::optional<AIProvider> provider;
    std::map<AIProvider, std::string> models;
    std::map<AIProvider, std::string> baseURLs;
    std::map<AIProvider, bool> vision;

    // The chosen model, or the provider's default when none (or an empty one) is stored.
    std::string model(AIProvider) const;
    // The stored address for providers whose address the user may edit (when not empty); the provider's own
    // address for every other provider, whatever is stored.
    std::string baseURL(AIProvider) const;
    // The stored image choice, or the provider's default.
    bool sendsImages(AIProvider) const;

    // {"baseURLs", "models", "provider" (only when chosen), "vision"}, keyed by provider raw values.
    Json json() const;
    // Each key read on its own: a missing key, a value of the wrong type, a map entry whose key names no
    // provider or whose value has the wrong type, gives that field's default; the others keep what they read.
    static AISettings fromJson(const Json&);

    // Written pretty-printed with sorted keys, atomically, the folder created.
    Status save(const std::filesystem::path&) const;
    // The file's settings; the defaults when it is missing, unreadable or not an object.
    static AISettings load(const std::filesystem::path&);

    bool operator==(const AISettings&) const = default;
};

} // namespace zembrio
