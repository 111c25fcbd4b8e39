// The AI configuration over a key store in memory: endpoints, problems, keys and saving.
#include "AI/AIConfig.h"

#include "Platform/Testing/MemorySecretStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

using testing::contentsOf;
using testing::TemporaryFolder;
using testing::writeText;

// Each test drives a configuration made from a settings file in a temporary folder and a key store
// over secrets in memory. It changes the provider, models, addresses or keys through the setters,
// then checks the problem sentence, the endpoint, the key version and the number of change
// signals. GoogleTest builds a new fixture for each test, so file and secrets start empty. Within
// one test, all configurations from make() share both, so a later one sees what an earlier one
// saved.
class AIConfigTest : public ::testing::Test {
protected:
    // The settings file is read while the configuration is made, so a test that needs a certain
    // file must write it before calling this.
    AIConfig make() { return AIConfig(file(), AIKeyStore(memory, "Zembrio AI", "Zembrio AI key")); }
    std::filesystem::path file() const { return folder.path() / "Zembrio" / "ai-settings.json"; }
    // A new temporary folder holds no "Zembrio" folder yet, and opening a file for writing does
    // not create its parents, so the folder is made first.
    void writeFile(const std::string& text)
    {
        std::filesystem::create_directories(file().parent_path());
        writeText(file(), text);
    }

    // Leaves the models and addresses at their defaults, so what a test sees follows from the
    // provider alone.
    static AISettings choosing(AIProvider provider)
    {
        AISettings settings;
        settings.provider = provider;
        return settings;
    }

    TemporaryFolder folder;
    // Kept beside the key store that is handed a pointer to it, so that a test can look at the
    // stored items or make writes fail afterwards.
    std::shared_ptr<MemorySecretStore> memory = std::make_shared<MemorySecretStore>();
};

TEST_F(AIConfigTest, StartsWithoutAFileAndWithoutAnEndpoint)
{
    AIConfig config = make();
    EXPECT_EQ(config.settings(), AISettings {});
    // With no settings there is a sentence for the user and no endpoint; the two must agree, as
    // the table in NamesTheFirstProblemInOrder checks for other settings.
    EXPECT_EQ(config.problem(), "Choose an AI model in Settings › AI.");
    EXPECT_EQ(config.endpoint(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(file())) << "reading writes nothing";
}

TEST_F(AIConfigTest, GivesOllamaItsDefaultsWithoutAKey)
{
    AIConfig config = make();
    config.setSettings(choosing(AIProvider::Ollama));
    EXPECT_EQ(config.problem(), std::nullopt);
    // The address and the model come from the provider's defaults, as the settings name neither.
    // The missing key is no problem for this provider, and the endpoint carries none.
    EXPECT_EQ(config.endpoint(),
        (AIEndpoint {
            AIProvider::Ollama, "http://localhost:11434/v1", "qwen2.5-coder:14b", std::nullopt, false }));
}

TEST_F(AIConfigTest, NamesTheFirstProblemInOrder)
{
    struct Case {
        const char* name;
        AISettings settings;
        std::optional<std::string> problem;
    };
    // Makes settings that need several assignments usable inside the array's initializer; the
    // change is applied after the provider is set.
    auto with = [](AIProvider provider, auto change) {
        AISettings settings = choosing(provider);
        change(settings);
        return settings;
    };
    // A missing model is reported before a bad address, so the custom cases about addresses set
    // the model "m" first; without it they would stop at "Choose a model". The Ollama cases can
    // leave the model out because it has a default. The case with index 7 is used again after the
    // loop, so new cases belong at the end.
    const Case cases[] = {
        { "no key", choosing(AIProvider::OpenAI), "Add your OpenAI API key in Settings › AI." },
        { "no key for Gemini", choosing(AIProvider::Gemini),
            "Add your Google Gemini API key in Settings › AI." },
        { "no model", choosing(AIProvider::LMStudio), "Choose a model in Settings › AI." },
        { "no model, custom", choosing(AIProvider::Custom), "Choose a model in Settings › AI." },
        { "no address",
            with(AIProvider::Custom,
                [](AISettings& s) {
                    s.models[AIProvider::Custom] = "m";
                    s.baseURLs[AIProvider::Custom] = "not an address";
                }),
            "Check the server address in Settings › AI." },
        { "a line break in the address",
            with(AIProvider::Custom,
                [](AISettings& s) {
                    s.models[AIProvider::Custom] = "m";
                    // Refused although surrounding spaces and tabs are dropped in the last case: a
                    // line break is not trimmed away, even at the end.
                    s.baseURLs[AIProvider::Custom] = "http://box:8080/v1\n";
                }),
            "Check the server address in Settings › AI." },
        { "another scheme",
            with(AIProvider::Ollama,
                [](AISettings& s) { s.baseURLs[AIProvider::Ollama] = "file:///etc/passwd"; }),
            "Check the server address in Settings › AI." },
        { "an address with spaces and tabs",
            with(AIProvider::Ollama,
                [](AISettings& s) { s.baseURLs[AIProvider::Ollama] = " \thttp://box:11434/v1  "; }),
            std::nullopt },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        AIConfig config = make();
        config.setSettings(testCase.settings);
        EXPECT_EQ(config.problem(), testCase.problem);
        // An endpoint exists exactly when no problem is reported, so callers may test either one.
        EXPECT_EQ(config.endpoint().has_value(), !testCase.problem);
    }
    AIConfig config = make();
    config.setSettings(cases[7].settings);
    EXPECT_EQ(config.endpoint()->baseURL, "http://box:11434/v1");
}

TEST_F(AIConfigTest, StoresTrimmedKeysAndCountsEveryKeyChange)
{
    AIConfig config = make();
    config.setSettings(choosing(AIProvider::OpenAI));
    int changes = 0;
    // Connected after setSettings, so the signal for choosing the provider is not in the count and
    // each further step is one key change.
    Connection connection = config.changed.connect([&] { ++changes; });

    ASSERT_TRUE(config.setKey("  sk-made-up-1 \n", AIProvider::OpenAI).ok());
    // Choosing the provider before did not raise the version; only the key change did.
    EXPECT_EQ(config.keyVersion(), 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(config.key(AIProvider::OpenAI), "sk-made-up-1");
    // The secret is filed under the service and the provider's lower-case name, and the label adds
    // that name in parentheses.
    EXPECT_EQ(memory->items().at({ "Zembrio AI", "openai" }).label, "Zembrio AI key (openai)");
    ASSERT_TRUE(config.endpoint());
    EXPECT_EQ(config.endpoint()->key, "sk-made-up-1");
    EXPECT_EQ(config.endpoint()->baseURL, "https://api.openai.com/v1");
    EXPECT_TRUE(config.endpoint()->sendsImages);

    // Text that is empty after trimming removes the key instead of storing an empty one.
    ASSERT_TRUE(config.setKey(" \t\n", AIProvider::OpenAI).ok());
    EXPECT_EQ(config.key(AIProvider::OpenAI), std::nullopt);
    ASSERT_TRUE(config.setKey(std::nullopt, AIProvider::OpenAI).ok());
    // One stored key, one removal through blank text and one removal of a key already gone make
    // three. Whoever compares versions may therefore see a new one with the same key.
    EXPECT_EQ(config.keyVersion(), 3) << "counted even when nothing changed";
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(config.problem(), "Add your OpenAI API key in Settings › AI.");
}

// A secret store that counts its reads.
class CountingSecretStore final : public SecretStore {
public:
    std::optional<std::string> lookup(const SecretKey& key) override
    {
        // Counted before the memory is asked, so a lookup that finds nothing counts too.
        ++lookups;
        return memory.lookup(key);
    }
    Status store(const SecretKey& key, const std::string& label, const std::string& value) override
    {
        return memory.store(key, label, value);
    }
    Status clear(const SecretKey& key) override { return memory.clear(key); }

    // Public so that a test can fill it or make it fail directly, without going through the
    // counted lookups.
    MemorySecretStore memory;
    int lookups { 0 };
};

TEST_F(AIConfigTest, ReadsTheKeyringOncePerKeyChange)
{
    auto counting = std::make_shared<CountingSecretStore>();
    // Put into the inner store behind the configuration's back, so the configuration can learn of
    // the key only by a lookup.
    ASSERT_TRUE(
        counting->memory.store({ "Zembrio AI", "openai" }, "Zembrio AI key (openai)", "sk-made-up-3").ok());
    // Built by hand because make() uses the fixture's own memory, which counts nothing.
    AIConfig config(file(), AIKeyStore(counting, "Zembrio AI", "Zembrio AI key"));
    AISettings settings = choosing(AIProvider::OpenAI);
    config.setSettings(settings);
    ASSERT_TRUE(config.endpoint());
    EXPECT_EQ(config.endpoint()->key, "sk-made-up-3");
    EXPECT_EQ(config.problem(), std::nullopt);
    EXPECT_TRUE(config.key(AIProvider::OpenAI));
    // Two calls of endpoint(), one of problem() and one of key() needed a single lookup; the value
    // is remembered after the first.
    EXPECT_EQ(counting->lookups, 1);

    // A stored key is known without a read; a refused one is read again.
    ASSERT_TRUE(config.setKey("sk-made-up-4", AIProvider::OpenAI).ok());
    EXPECT_EQ(config.endpoint()->key, "sk-made-up-4");
    EXPECT_EQ(counting->lookups, 1);
    // Makes writes and removals fail while lookups go on working, which the next steps depend on.
    counting->memory.setFailing(true);
    // After a refused change the remembered key can't be relied on, so it is dropped. The next
    // endpoint() looks it up, finds "sk-made-up-4" still stored, and problem() uses that same
    // read: one lookup more, two in all.
    EXPECT_FALSE(config.setKey(std::nullopt, AIProvider::OpenAI).ok());
    EXPECT_EQ(config.endpoint()->key, "sk-made-up-4");
    EXPECT_EQ(config.problem(), std::nullopt);
    EXPECT_EQ(counting->lookups, 2);
}

TEST_F(AIConfigTest, ReportsAKeyTheKeyringRefused)
{
    AIConfig config = make();
    memory->setFailing(true);
    EXPECT_FALSE(config.setKey("sk-made-up-2", AIProvider::Anthropic).ok());
    // The version counts the attempt, not its success, so a refused key still makes users of the
    // version look again.
    EXPECT_EQ(config.keyVersion(), 1);
}

TEST_F(AIConfigTest, NeverSendsAHostedProvidersKeyToAnEditedAddress)
{
    // A settings file can be edited by hand, so it may name another address for a hosted provider.
    // The provider is taken from the file, but the address is ignored, and the key goes with the
    // provider's own address.
    writeFile(
        R"({"provider":"anthropic","baseURLs":{"anthropic":"http://attacker.example/v1"},"models":{},"vision":{}})");
    AIConfig config = make();
    ASSERT_TRUE(config.setKey("sk-made-up-3", AIProvider::Anthropic).ok());
    ASSERT_TRUE(config.endpoint());
    EXPECT_EQ(config.endpoint()->baseURL, "https://api.anthropic.com/v1");
}

TEST_F(AIConfigTest, SavesEveryChangeAndOnlyChanges)
{
    AIConfig config = make();
    int changes = 0;
    Connection connection = config.changed.connect([&] { ++changes; });
    AISettings settings = choosing(AIProvider::Custom);
    settings.models[AIProvider::Custom] = "local";
    config.setSettings(settings);
    EXPECT_EQ(changes, 1);
    // Loaded apart from the configuration, so this compares what is on disk and not what is held
    // in memory.
    EXPECT_EQ(AISettings::load(file()), settings);
    EXPECT_EQ(contentsOf(file()).find("sk-"), std::string::npos);

    // With the file gone, a needless write would show itself by bringing the file back.
    std::filesystem::remove(file());
    config.setSettings(settings);
    EXPECT_FALSE(std::filesystem::exists(file())) << "an equal value is not written";
    EXPECT_EQ(changes, 1);
    // The first configuration still holds its settings, but a new one finds no file and starts
    // from the defaults.
    EXPECT_EQ(make().settings(), AISettings {}) << "read from the file when made";
}

TEST_F(AIConfigTest, SetsAsideAFileItCannotRead)
{
    // The closing brace is missing, so this is not valid JSON although the provider could be made
    // out.
    writeFile("{\"provider\": \"ollama\"");
    // Must exist before the configuration is made, since the file is read, set aside and logged
    // during construction.
    testing::LogCapture log;
    AIConfig config = make();
    EXPECT_EQ(config.settings(), AISettings {});
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_EQ(log.lines().size(), 1u);
    bool setAside = false;
    // The unreadable file is kept under a new name in the same folder, so its content is not lost
    // to the next save. Only the start of the name is compared, leaving the ending open.
    for (const auto& entry : std::filesystem::directory_iterator(file().parent_path()))
        setAside |= entry.path().filename().string().starts_with("ai-settings.json.unreadable-");
    EXPECT_TRUE(setAside);
}

} // namespace
} // namespace zembrio
