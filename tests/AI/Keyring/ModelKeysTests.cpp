// The model keys against a real Secret Service (a throwaway GNOME keyring in a private D-Bus session, with a
// private home): one item per provider account, the key read back into each API's header, and failure
// texts that never repeat it. key-stays-secret.sh runs this program and then looks for the key in its output
// and in every file of the private home.
#include "AI/AIClients.h"
#include "AI/AIConfig.h"
#include "AI/AnthropicClient.h"
#include "AI/ModelServerFixture.h"
#include "AI/OpenAIClient.h"
#include "KeyringTestSupport.h"
#include "Support/Log.h"

namespace zembrio {
namespace {

using testing::testAPIKey;

const AIProvider keyedProviders[]
    = { AIProvider::Anthropic, AIProvider::OpenAI, AIProvider::Gemini, AIProvider::OpenRouter };

class ModelKeys : public testing::ModelServerTest {
protected:
    AIConfig config { AIConfig::defaultSettingsFile(), AIKeyStore::standard() };
};

TEST_F(ModelKeys, KeepsOneLabelledItemPerProviderAccount)
{
    for (AIProvider provider : keyedProviders) {
        const std::string account = AIProviders::rawValue(provider);
        SCOPED_TRACE(account);
        ASSERT_TRUE(config.setKey("  " + testAPIKey + "\n", provider).ok());
        ASSERT_TRUE(config.setKey(testAPIKey, provider).ok()) << "a second time";
        std::vector<KeyringItem> expected { { "Zembrio AI key (" + account + ")", testAPIKey } };
        EXPECT_TRUE(keyringItems("Zembrio AI", account) == expected);
        EXPECT_TRUE(secretToolLookup("Zembrio AI", account) == testAPIKey);
        EXPECT_TRUE(config.key(provider) == testAPIKey);
    }
    AISettings settings;
    settings.provider = AIProvider::OpenAI;
    settings.baseURLs[AIProvider::OpenAI] = server.url("/v1");
    config.setSettings(settings);
    ASSERT_TRUE(config.endpoint());
    EXPECT_EQ(config.endpoint()->baseURL, "https://api.openai.com/v1")
        << "a hosted provider keeps its own address";
    EXPECT_EQ(config.problem(), std::nullopt);

    ASSERT_TRUE(config.setKey("sk-zembrio-removed", AIProvider::Custom).ok());
    ASSERT_TRUE(config.setKey(" ", AIProvider::Custom).ok());
    EXPECT_TRUE(keyringItems("Zembrio AI", "custom").empty());
}

TEST_F(ModelKeys, SendsTheStoredKeyOnlyInItsHeaderAndNeverRepeatsIt)
{
    ASSERT_TRUE(config.setKey(testAPIKey, AIProvider::Anthropic).ok());
    ASSERT_TRUE(config.setKey(testAPIKey, AIProvider::Custom).ok());
    AISettings settings;
    settings.provider = AIProvider::Custom;
    settings.models[AIProvider::Custom] = "local-model";
    settings.baseURLs[AIProvider::Custom] = server.url("/v1");
    config.setSettings(settings);
    ASSERT_TRUE(config.endpoint());

    // A server that echoes what it was sent, as some do in their error messages.
    const std::string echo = R"({"error":{"message":"Incorrect API key provided: )" + testAPIKey + R"("}})";
    script({ json(401, echo), json(401, echo), json(200, "Bearer " + testAPIKey) });

    AIEndpoint anthropic { AIProvider::Anthropic, server.url("/v1"), "claude-sonnet-5",
        config.key(AIProvider::Anthropic), true };
    auto clients = std::vector<std::unique_ptr<AIModelClient>> {};
    clients.push_back(AIClients::make(anthropic, session));
    clients.push_back(AIClients::make(*config.endpoint(), session));
    clients.push_back(AIClients::make(*config.endpoint(), session));
    std::vector<AIMessage> conversation { { AIMessage::Role::User, { AITextPart { "Hi" } }, std::nullopt } };
    for (auto& client : clients) {
        std::optional<Result<AIMessage, AIClientError>> result;
        AICall call = client->send("Be brief.", conversation, {}, [&](auto reply) { result = reply; });
        auto reply = await(result);
        ASSERT_FALSE(reply.ok());
        // As the builder does with a failure: shown, and logged.
        logLine("Model request failed: ", reply.error().description());
        EXPECT_EQ(reply.error().description().find(testAPIKey), std::string::npos);
        EXPECT_NE(reply.error().description().find("•••"), std::string::npos);
    }

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[0].header("x-api-key") == testAPIKey);
    EXPECT_TRUE(requests[1].header("Authorization") == "Bearer " + testAPIKey);
    for (const auto& request : requests)
        EXPECT_EQ(request.body.find(testAPIKey), std::string::npos);
}

} // namespace
} // namespace zembrio
