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

void WidgetStore::storeSecret(const std::optional<JSONValue>& value, const std::string& key,
    const std::string& copyID, std::function<void(Status)> done)
{
    auto text = value ? secretText(*value) : std::string();
    if (text == secretMarker) {
        updatePrefs(copyID, [&](WidgetPrefs& prefs) { prefs.settings[key] = JSONValue(secretMarker); });
        if (done)
            done({});
        return;
    }
    // The keyring is written first; the marker goes into the document only once the keyring took the value,
    // and a refused value is never written anywhere else.
    std::optional<std::string> stored = text.empty() ? std::nullopt : std::optional<std::string>(text);
    bool placed = m_prefsFile.widgets.contains(copyID);
    m_secrets.write({ { secretAccount(copyID, key), stored, std::nullopt } },
        [this, key, copyID, keepsMarker = stored.has_value(), placed, done = std::move(done)](
            SecretCache::Written written) {
            if (!written) {
                if (done)
                    done(failure(keyringFailure(key)));
                return;
            }
            // A copy removed while the keyring was busy must not come back for its marker, nor leave its
            // secret behind.
            if (placed && !m_prefsFile.widgets.contains(copyID)) {
                clearSecret(copyID, key);
            } else {
                updatePrefs(copyID, [&](WidgetPrefs& prefs) {
                    if (keepsMarker)
                        prefs.settings[key] = JSONValue(secretMarker);
                    else
                        prefs.settings.erase(key);
                });
            }
            if (done)
                done({});
        });
}

void WidgetStore::clearSecret(const std::string& copyID, const std::string& key)
{
    m_secrets.write(
        { { secretAccount(copyID, key), std::nullopt, std::nullopt } }, [](SecretCache::Written cleared) {
            if (!cleared)
                logLine("couldn't remove a secret setting from the keyring: ", cleared.error().error);
        });
}

void WidgetStore::clearSecrets(const std::string& copyID)
{
    for (const auto& [key, value] : prefs(copyID).settings) {
        if (const auto* text = value.string(); text && *text == secretMarker)
            clearSecret(copyID, key);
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
                logLine(
                    "secret setting is not text and stays in the preferences: ", secretAccount(copyID, key));
                continue;
            }
            moves.push_back({ copyID, key, value });
        }
    }
    if (moves.empty())
        return;
    // Each value stays in the document until the keyring took it, and is replaced by its marker (or, when
    // empty, removed) in one save once the keyring answered for all; a value changed meanwhile is left alone.
    struct Answers {
        std::size_t left;
        std::vector<Move> taken;
    };
    auto answers = std::make_shared<Answers>(Answers { moves.size(), {} });
    for (auto& move : moves) {
        auto text = secretText(move.value);
        std::optional<std::string> stored = text.empty() ? std::nullopt : std::optional<std::string>(text);
        m_secrets.write({ { secretAccount(move.copyID, move.key), std::move(stored), std::nullopt } },
            [this, answers, move](SecretCache::Written written) {
                if (written)
                    answers->taken.push_back(move);
                else
                    logLine("secret setting stays in the preferences until the keyring takes it: ",
                        keyringFailure(move.key));
                if (--answers->left > 0 || answers->taken.empty())
                    return;
                batchUpdate([&] {
                    for (const auto& taken : answers->taken) {
                        // A copy removed meanwhile leaves nothing behind in the keyring either.
                        if (!m_prefsFile.widgets.contains(taken.copyID)) {
                            clearSecret(taken.copyID, taken.key);
                            continue;
                        }
                        auto settings = this->settings(taken.copyID);
                        auto now = settings.find(taken.key);
                        if (now == settings.end() || !(now->second == taken.value))
                            continue;
                        updatePrefs(taken.copyID, [&](WidgetPrefs& prefs) {
                            if (secretText(taken.value).empty())
                                prefs.settings.erase(taken.key);
                            else
                                prefs.settings[taken.key] = JSONValue(secretMarker);
                        });
                    }
                });
            });
    }
}

} // namespace zembrio
