// The settings: each provider's defaults, the file's form on disk and its tolerant reading.
#include "AI/AISettings.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

using testing::contentsOf;
using testing::TemporaryFolder;
using testing::writeText;

// Checks the settings first as a value and then as a file. A lookup takes the stored entry of a
// provider and falls back to the provider table where the entry is missing or, for models and
// addresses, empty. Saving writes the three maps and, if one is chosen, the provider. Loading
// reads these four parts separately, so a bad part comes back empty while the others survive, and
// a file that can't be read as an object gives default settings.
TEST(AISettings, FallsBackToEachProvidersDefaults)
{
    AISettings settings;
    settings.models = { { AIProvider::OpenAI, "" }, { AIProvider::Gemini, "gemini-flash" } };
    // Both entries are the opposite of the provider's default, so a lookup that ignored the map
    // would fail. A stored false must win over a default of true and not be taken for a missing
    // entry.
    settings.vision = { { AIProvider::Ollama, true }, { AIProvider::OpenAI, false } };
    EXPECT_EQ(settings.model(AIProvider::OpenAI), "gpt-5") << "an empty entry";
    EXPECT_EQ(settings.model(AIProvider::Gemini), "gemini-flash");
    EXPECT_EQ(settings.model(AIProvider::Custom), "");
    EXPECT_TRUE(settings.sendsImages(AIProvider::Ollama));
    EXPECT_FALSE(settings.sendsImages(AIProvider::OpenAI));
    EXPECT_TRUE(settings.sendsImages(AIProvider::Anthropic));
    EXPECT_FALSE(settings.sendsImages(AIProvider::LMStudio));
}

TEST(AISettings, UsesAStoredAddressOnlyWhereTheUserMayEditIt)
{
    AISettings settings;
    // Gives even the fixed providers a stored address, to show that the lookup passes over it for
    // them and uses the address in the table.
    for (AIProvider provider : AIProviders::all)
        settings.baseURLs[provider] = "http://elsewhere.example:9/v1";
    for (AIProvider provider : AIProviders::all) {
        const auto& info = AIProviders::info(provider);
        SCOPED_TRACE(info.rawValue);
        EXPECT_EQ(settings.baseURL(provider),
            info.hasEditableURL ? "http://elsewhere.example:9/v1" : info.defaultBaseURL);
    }
    // An empty address counts as none, just as an empty model does.
    settings.baseURLs[AIProvider::Custom] = "";
    EXPECT_EQ(settings.baseURL(AIProvider::Custom), "http://localhost:8080/v1");
}

TEST(AISettings, WritesSortedPrettyJSONWithTheProviderOnlyWhenChosen)
{
    TemporaryFolder folder;
    // The folder "support" doesn't exist yet, so save() has to create it.
    auto file = folder.path() / "support" / "ai-settings.json";
    AISettings settings;
    ASSERT_TRUE(settings.save(file).ok());
    // The maps are written even when empty, while an unset provider leaves out its key altogether.
    // The text ends without a line break.
    EXPECT_EQ(contentsOf(file), "{\n  \"baseURLs\": {},\n  \"models\": {},\n  \"vision\": {}\n}");

    settings.provider = AIProvider::LMStudio;
    settings.models[AIProvider::LMStudio] = "qwen";
    settings.baseURLs[AIProvider::LMStudio] = "http://127.0.0.1:1234/v1";
    settings.vision[AIProvider::Anthropic] = false;
    ASSERT_TRUE(settings.save(file).ok());
    EXPECT_EQ(contentsOf(file),
        "{\n  \"baseURLs\": {\n    \"lmstudio\": \"http://127.0.0.1:1234/v1\"\n  },\n  \"models\": {\n    "
        "\"lmstudio\": "
        "\"qwen\"\n  },\n  \"provider\": \"lmstudio\",\n  \"vision\": {\n    \"anthropic\": false\n  }\n}");
    EXPECT_EQ(AISettings::load(file), settings);
    // The mask keeps the nine permission bits: the owner may read and write, and nobody else may
    // do either.
    EXPECT_EQ(testing::modeOf(file) & 0777, 0600u);
}

TEST(AISettings, ReadsEachKeyOnItsOwnAndTolerantly)
{
    AISettings full;
    full.provider = AIProvider::Ollama;
    full.models = { { AIProvider::Ollama, "llama3" } };
    full.baseURLs = { { AIProvider::Ollama, "http://box:11434/v1" } };
    full.vision = { { AIProvider::Ollama, true } };
    // Copies the full settings and applies one change, so that a case names only what its text
    // loses.
    auto with = [&](auto change) {
        AISettings settings = full;
        change(settings);
        return settings;
    };
    struct Case {
        const char* name;
        std::string text;
        AISettings settings;
    };
    const std::string good
        = R"("provider":"ollama","models":{"ollama":"llama3"},"baseURLs":{"ollama":"http://box:11434/v1"},"vision":{"ollama":true})";
    // A single bad entry empties the map it is in, not just itself. In the second case "models"
    // appears twice and the later one counts; its unknown "nope" costs the valid "ollama" entry
    // too, while the provider, addresses and vision stay.
    const Case cases[] = {
        { "everything", "{" + good + "}", full },
        { "an unknown model key", "{" + good + R"(,"models":{"ollama":"llama3","nope":"x"}})",
            with([](AISettings& s) { s.models.clear(); }) },
        { "a model of the wrong type",
            R"({"provider":"ollama","models":{"ollama":3},"baseURLs":{"ollama":"http://box:11434/v1"},"vision":{"ollama":true}})",
            with([](AISettings& s) { s.models.clear(); }) },
        { "vision as texts",
            R"({"provider":"ollama","models":{"ollama":"llama3"},"baseURLs":{"ollama":"http://box:11434/v1"},"vision":{"ollama":"yes"}})",
            with([](AISettings& s) { s.vision.clear(); }) },
        { "baseURLs not an object",
            R"({"provider":"ollama","models":{"ollama":"llama3"},"baseURLs":["x"],"vision":{"ollama":true}})",
            with([](AISettings& s) { s.baseURLs.clear(); }) },
        { "an unknown provider",
            R"({"provider":"skynet","models":{"ollama":"llama3"},"baseURLs":{"ollama":"http://box:11434/v1"},"vision":{"ollama":true}})",
            with([](AISettings& s) { s.provider.reset(); }) },
        { "a provider of the wrong type",
            R"({"provider":4,"models":{"ollama":"llama3"},"baseURLs":{"ollama":"http://box:11434/v1"},"vision":{"ollama":true}})",
            with([](AISettings& s) { s.provider.reset(); }) },
        { "keys missing", R"({"provider":"ollama"})", with([](AISettings& s) {
             s.models.clear();
             s.baseURLs.clear();
             s.vision.clear();
         }) },
        { "an array", "[1]", {} },
        { "not JSON", "{\"provider\":", {} },
        { "empty", "", {} },
    };
    TemporaryFolder folder;
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto file = folder.path() / "ai-settings.json";
        writeText(file, testCase.text);
        EXPECT_EQ(AISettings::load(file), testCase.settings);
    }
    // A file that doesn't exist reads like an empty one: defaults and no error.
    EXPECT_EQ(AISettings::load(folder.path() / "missing.json"), AISettings {});
}

} // namespace
} // namespace zembrio
