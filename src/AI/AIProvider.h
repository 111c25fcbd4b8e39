// The language-model providers the builder can talk to, with each one's fixed properties.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zembrio {

// In the order the settings list them.
enum class AIProvider { Anthropic, OpenAI, Gemini, OpenRouter, Ollama, LMStudio, Custom };

struct AIProviderInfo {
    const char* rawValue; // the text in "ai-settings.json" and the key's keyring account
    const char* name;
    const char* defaultBaseURL;
    const char* defaultModel; // empty where the user must choose one
    bool needsKey;
    bool isLocal;
    // Only these providers' stored addresses are used: the others always go to their own host, so an
    // edited settings file cannot send a hosted provider's key elsewhere.
    bool hasEditableURL;
    const char* keyURL; // the page where the user makes a key, or null
};

namespace AIProviders {

inline constexpr std::array<AIProvider, 7> all { AIProvider::Anthropic, AIProvider::OpenAI,
    AIProvider::Gemini, AIProvider::OpenRouter, AIProvider::Ollama, AIProvider::LMStudio,
    AIProvider::Custom };

const AIProviderInfo& info(AIProvider);
inline const char* rawValue(AIProvider provider)
{
    return info(provider).rawValue;
}
std::optional<AIProvider> fromRaw(std::string_view);

// Only Anthropic is served by the Messages client; every other provider by the chat-completions client.
inline bool usesAnthropicAPI(AIProvider provider)
{
    return provider == AIProvider::Anthropic;
}
// Hosted providers see images unless told otherwise; local and other servers do not.
bool seesImagesByDefault(AIProvider);

} // namespace AIProviders

} // namespace zembrio
