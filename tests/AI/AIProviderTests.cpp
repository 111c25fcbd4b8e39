// The providers' table: raw values, names, and which need keys, see images and keep their own address.
#include "AI/AIProvider.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace zembrio {
namespace {

// Walks the provider table twice. The first pass pins its order, raw values and display names, and
// turns each raw value back into its provider. The second checks that the traits of one row agree
// with each other. The expected list is ordered, so moving a provider fails the test as surely as
// renaming one. Parsing is case-sensitive: "openai" is found, while the display name "OpenAI"
// gives nullopt.
TEST(AIProvider, ListsTheSevenProvidersWithTheirRawValuesAndNames)
{
    std::vector<std::pair<std::string, std::string>> listed;
    for (AIProvider provider : AIProviders::all) {
        listed.emplace_back(AIProviders::rawValue(provider), AIProviders::info(provider).name);
        EXPECT_EQ(AIProviders::fromRaw(AIProviders::rawValue(provider)), provider);
    }
    std::vector<std::pair<std::string, std::string>> expected { { "anthropic", "Anthropic (Claude)" },
        { "openai", "OpenAI" }, { "gemini", "Google Gemini" }, { "openrouter", "OpenRouter" },
        { "ollama", "Ollama (on this computer)" }, { "lmstudio", "LM Studio (on this computer)" },
        { "custom", "Other (OpenAI-compatible)" } };
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(AIProviders::fromRaw("OpenAI"), std::nullopt);

    for (AIProvider provider : AIProviders::all) {
        const auto& info = AIProviders::info(provider);
        SCOPED_TRACE(info.rawValue);
        // Compares enum values, so the order of declaration matters: a provider placed after
        // OpenRouter counts as local here. The traits below then equal this flag or its opposite,
        // except for the last, which holds for Anthropic alone.
        const bool hosted = provider <= AIProvider::OpenRouter;
        EXPECT_EQ(info.needsKey, hosted);
        EXPECT_EQ(info.hasEditableURL, !hosted);
        EXPECT_EQ(info.keyURL != nullptr, hosted);
        EXPECT_EQ(std::string(info.defaultBaseURL).starts_with("https://"), hosted);
        EXPECT_EQ(AIProviders::seesImagesByDefault(provider), hosted);
        EXPECT_EQ(AIProviders::usesAnthropicAPI(provider), provider == AIProvider::Anthropic);
    }
    EXPECT_STREQ(AIProviders::info(AIProvider::Ollama).defaultBaseURL, "http://localhost:11434/v1");
    EXPECT_STREQ(AIProviders::info(AIProvider::LMStudio).defaultModel, "");
}

} // namespace
} // namespace zembrio
