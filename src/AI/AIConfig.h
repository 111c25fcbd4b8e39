// The one AI configuration of the app: the user's settings, saved on every change, and the model keys in the
// keyring, resolved into the endpoint the builder talks to or the sentence that says why there is none.
#pragma once

#include "AI/AIEndpoint.h"
#include "AI/AIKeyStore.h"
#include "AI/AISettings.h"
#include "Support/Signal.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace zembrio {

class AIConfig {
public:
    // The settings are read from the file once, here: later changes by other programs are not seen. A file
    // that is there but cannot be read is set aside before the first save could overwrite it.
    AIConfig(std::filesystem::path settingsFile, AIKeyStore keys);

    // <support folder>/ai-settings.json.
    static std::filesystem::path defaultSettingsFile();

    const AISettings& settings() const { return m_settings; }
    // Stores and saves the settings and reports the change, when they differ from the current ones.
    void setSettings(AISettings);

    // The stored key of the provider (account: its raw value). The keyring is read once and again only after
    // a key change that could not be stored, so redrawing views never waits for it; keys changed by other
    // programs meanwhile are not seen. Main thread only.
    std::optional<std::string> key(AIProvider) const;
    // Stores the key trimmed of white space and line breaks, or removes it when nothing is left; then
    // counts a key change and reports it, whether or not the stored value changed. The keyring's failure,
    // if any, is returned (its text never holds the key).
    Status setKey(const std::optional<std::string>&, AIProvider);
    int keyVersion() const { return m_keyVersion; }

    // The provider's endpoint: none without a model, without a key the provider needs, or with an address
    // that is no http or https address with a host.
    std::optional<AIEndpoint> endpoint(AIProvider) const;
    // The chosen provider's endpoint; none when no provider is chosen.
    std::optional<AIEndpoint> endpoint() const;
    // Why there is no usable endpoint, in the user's words, or none.
    std::optional<std::string> problem() const;

    const std::filesystem::path& settingsFile() const { return m_settingsFile; }

    // After every change of the settings and every key change.
    Signal<> changed;

private:
    std::filesystem::path m_settingsFile;
    AIKeyStore m_keys;
    AISettings m_settings;
    int m_keyVersion { 0 };
    // What the keyring holds for each provider read or stored so far.
    mutable std::map<AIProvider, std::optional<std::string>> m_knownKeys;
};

} // namespace zembrio
