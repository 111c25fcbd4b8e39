// The AI configuration: the settings file, the keys, and the endpoint they make.
#include "AI/AIConfig.h"

#include "Support/AppPaths.h"
#include "Support/DocumentFile.h"
#include "Support/GLibPtr.h"
#include "Support/Log.h"
#include "Support/Text.h"

namespace zembrio {

namespace {

// Holds the settings in memory as the working copy, with the file as their saved form, and keys
// cached per provider on first use. Both setters bring that state up to date before they emit
// `changed`, so a listener that asks for settings, key or endpoint at once gets the new answer.
// Resolving an endpoint draws on settings and keys and stops at the first missing piece; `problem`
// tests the same conditions and words the first that fails.
AISettings loadedSettings(const std::filesystem::path& file)
{
    removeStaleTemporaries(file);
    DocumentRead read = readDocument(file);
    if (read.state == DocumentState::Unreadable)
        (void)setAsideUnreadable(file);
    if (!read.loaded())
        return {};
    return AISettings::fromJson(read.value);
}

bool isBlank(gunichar character)
{
    // A tab is a control character to Unicode, not a space separator, so it needs its own test;
    // line breaks are in neither group and count as no blank.
    return character == '\t' || g_unichar_type(character) == G_UNICODE_SPACE_SEPARATOR;
}

// Without spaces and tabs at either end; line breaks stay, so an address holding one is refused.
std::string trimmedBlanks(const std::string& text)
{
    // The character steps below are defined for valid UTF-8 only, so other text goes back
    // untrimmed.
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr))
        return text;
    const char* start = text.data();
    const char* end = text.data() + text.size();
    while (start < end && isBlank(g_utf8_get_char(start)))
        start = g_utf8_next_char(start);
    while (end > start) {
        const char* previous = g_utf8_find_prev_char(start, end);
        if (!previous || !isBlank(g_utf8_get_char(previous)))
            break;
        end = previous;
    }
    return std::string(start, end);
}

} // namespace

AIConfig::AIConfig(std::filesystem::path settingsFile, AIKeyStore keys)
    : m_settingsFile(std::move(settingsFile))
    , m_keys(std::move(keys))
    , m_settings(loadedSettings(m_settingsFile))
{
}

std::filesystem::path AIConfig::defaultSettingsFile()
{
    return AppPaths::supportDirectory() / "ai-settings.json";
}

void AIConfig::setSettings(AISettings settings)
{
    // Equal settings end here without a save or a signal, so a listener that sets the same values
    // back starts no loop.
    if (settings == m_settings)
        return;
    m_settings = std::move(settings);
    if (auto saved = m_settings.save(m_settingsFile); !saved)
        logLine("AI settings: ", saved.error());
    changed.emit();
}

std::optional<std::string> AIConfig::key(AIProvider provider) const
{
    // A provider without a key is cached too, as an entry holding none, so its absence isn't
    // looked up again either.
    auto known = m_knownKeys.find(provider);
    if (known == m_knownKeys.end())
        known = m_knownKeys.emplace(provider, m_keys.get(AIProviders::rawValue(provider))).first;
    return known->second;
}

Status AIConfig::setKey(const std::optional<std::string>& key, AIProvider provider)
{
    // Stays none for a missing key and for one of white space alone, which the store takes as a
    // removal.
    std::optional<std::string> value;
    if (key) {
        std::string trimmed(trimWhitespace(*key));
        if (!trimmed.empty())
            value = std::move(trimmed);
    }
    Status stored = m_keys.set(value, AIProviders::rawValue(provider));
    // A refused change leaves the keyring as it was, or in a state only a new read tells.
    if (stored.ok())
        m_knownKeys[provider] = std::move(value);
    else
        m_knownKeys.erase(provider);
    ++m_keyVersion;
    changed.emit();
    return stored;
}

std::optional<AIEndpoint> AIConfig::endpoint(AIProvider provider) const
{
    std::optional<std::string> key = this->key(provider);
    std::string model = m_settings.model(provider);
    if (model.empty())
        return std::nullopt;
    if (AIProviders::info(provider).needsKey && !key)
        return std::nullopt;
    auto address = AIEndpoint::parseBaseURL(trimmedBlanks(m_settings.baseURL(provider)));
    if (!address)
        return std::nullopt;
    return AIEndpoint { provider, std::move(*address), std::move(model), std::move(key),
        m_settings.sendsImages(provider) };
}

std::optional<AIEndpoint> AIConfig::endpoint() const
{
    if (!m_settings.provider)
        return std::nullopt;
    return endpoint(*m_settings.provider);
}

std::optional<std::string> AIConfig::problem() const
{
    if (!m_settings.provider)
        return "Choose an AI model in Settings › AI.";
    AIProvider provider = *m_settings.provider;
    const auto& info = AIProviders::info(provider);
    if (info.needsKey && !key(provider))
        return std::string("Add your ") + info.name + " API key in Settings › AI.";
    if (m_settings.model(provider).empty())
        return "Choose a model in Settings › AI.";
    // Model and key have passed by now, so only the address can still fail.
    if (!endpoint(provider))
        return "Check the server address in Settings › AI.";
    return std::nullopt;
}

} // namespace zembrio
