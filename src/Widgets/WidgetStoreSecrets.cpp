// Secret settings: their values live in the keyring, one item per copy and key, and the preferences document
// holds only the marker in their place.
#include "Widgets/WidgetStore.h"

#include "Support/Log.h"
#include "Support/Text.h"
#include "Widgets/WidgetCopies.h"

namespace zembrio {

std::string WidgetStore::secretAccount(std::string_view copyID, std::string_view key)
{
    std::string account(copyID);
    account.push_back('/');
    account.append(key);
    return account;
}

std::string WidgetStore::secretText(const JSONValue& value)
{
    const auto* text = value.string();
    return text ? std::string(trimWhitespace(*text)) : std::string();
}

std::string WidgetStore::keyringFailure(const std::string& key)
{
    return "Couldn't save " + key + " in the keyring.";
}

bool WidgetStore::isSecret(const std::string& key, const std::string& copyID) const
{
    auto schema = m_schemas.find(WidgetCopies::widgetID(copyID));
    if (schema == m_schemas.end())
        return false;
    for (const auto& field : schema->second) {
        if (field.key == key)
            return field.kind == SettingField::Kind::Secret;
    }
    return false;
}

Status WidgetStore::storeSecret(const std::optional<JSONValue>& value, const std::string& key, const std::string& copyID)
{
    auto text = value ? secretText(*value) : std::string();
    if (text == secretMarker) {
        updatePrefs(copyID, [&](WidgetPrefs& prefs) { prefs.settings[key] = JSONValue(secretMarker); });
        return {};
    }
    // The keyring is written first; the marker goes into the document only once the keyring took the value,
    // and a refused value is never written anywhere else.
    auto account = secretAccount(copyID, key);
    if (text.empty()) {
        if (auto cleared = m_secrets.set(std::nullopt, account); !cleared)
            return failure(keyringFailure(key));
        updatePrefs(copyID, [&](WidgetPrefs& prefs) { prefs.settings.erase(key); });
        return {};
    }
    if (auto stored = m_secrets.set(text, account); !stored)
        return failure(keyringFailure(key));
    updatePrefs(copyID, [&](WidgetPrefs& prefs) { prefs.settings[key] = JSONValue(secretMarker); });
    return {};
}

void WidgetStore::clearSecrets(const std::string& copyID)
{
    for (const auto& [key, value] : prefs(copyID).settings) {
        const auto* text = value.string();
        if (!text || *text != secretMarker)
            continue;
        if (auto cleared = m_secrets.set(std::nullopt, secretAccount(copyID, key)); !cleared)
            logLine("couldn't remove a secret setting from the keyring: ", cleared.error());
    }
}

void WidgetStore::moveClearSecretsToKeyring(const std::string& widgetID)
{
    // A value stored before the widget's schema said the key is secret sits in the document in clear; now
    // that the schema is known it moves to the keyring.
    struct Move {
        std::string copyID;
        std::string key;
        JSONValue value;
    };
    std::vector<Move> moves;
    for (const auto& [copyID, prefs] : m_prefsFile.widgets) {
        if (WidgetCopies::widgetID(copyID) != widgetID)
            continue;
        for (const auto& [key, value] : prefs.settings) {
            if (!isSecret(key, copyID))
                continue;
            const auto* text = value.string();
            if (text && *text == secretMarker)
                continue;
            if (!text) {
                logLine("secret setting is not text and stays in the preferences: ", secretAccount(copyID, key));
                continue;
            }
            moves.push_back({ copyID, key, value });
        }
    }
    if (moves.empty())
        return;
    batchUpdate([&] {
        for (const auto& move : moves) {
            if (auto stored = storeSecret(move.value, move.key, move.copyID); !stored)
                logLine("secret setting stays in the preferences until the keyring takes it: ", stored.error());
        }
    });
}

} // namespace zembrio
