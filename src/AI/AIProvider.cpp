// The providers' table: their names, their own addresses and default models, and where keys are made.
#include "AI/AIProvider.h"

namespace zembrio::AIProviders {

namespace {

// The rows must stand in the order of the AIProvider enum, because info() uses the enum value as
// the index. A new provider needs its row at the same place and an entry in `all`. The three flags
// are, in order, needsKey, isLocal and hasEditableURL.
constexpr AIProviderInfo table[] = {
    { "anthropic", "Anthropic (Claude)", "https://api.anthropic.com/v1", "claude-sonnet-5", true, false,
        false, "https://console.anthropic.com/settings/keys" },
    { "openai", "OpenAI", "https://api.openai.com/v1", "gpt-5", true, false, false,
        "https://platform.openai.com/api-keys" },
    { "gemini", "Google Gemini", "https://generativelanguage.googleapis.com/v1beta/openai", "gemini-2.5-pro",
        true, false, false, "https://aistudio.google.com/apikey" },
    { "openrouter", "OpenRouter", "https://openrouter.ai/api/v1", "anthropic/claude-sonnet-5", true, false,
        false, "https://openrouter.ai/keys" },
    { "ollama", "Ollama (on this computer)", "http://localhost:11434/v1", "qwen2.5-coder:14b", false, true,
        true, nullptr },
    { "lmstudio", "LM Studio (on this computer)", "http://localhost:1234/v1", "", false, true, true,
        nullptr },
    { "custom", "Other (OpenAI-compatible)", "http://localhost:8080/v1", "", false, false, true, nullptr },
};

} // namespace

const AIProviderInfo& info(AIProvider provider)
{
    // The enum counts from 0, so Gemini is 2 and picks the third row. There is no range check.
    return table[static_cast<std::size_t>(provider)];
}

std::optional<AIProvider> fromRaw(std::string_view raw)
{
    // The match is exact, case included: "openai" is found, "OpenAI" is not.
    for (AIProvider provider : all) {
        if (raw == info(provider).rawValue)
            return provider;
    }
    return std::nullopt;
}

bool seesImagesByDefault(AIProvider provider)
{
    // Custom needs its own test because its row is not marked local; Ollama and LM Studio are
    // already ruled out by isLocal.
    return !info(provider).isLocal && provider != AIProvider::Custom;
}

} // namespace zembrio::AIProviders
