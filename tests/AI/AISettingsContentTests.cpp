// The AI tab's state against the loopback fake model server, over a key store in memory: the fields of each
// provider, the key, the model list with its fallback endpoint, the connection test and the way into the
// builder.
#include "AI/AISettingsContent.h"

#include "AI/ModelServerFixture.h"
#include "Platform/Testing/MemorySecretStore.h"
#include "TestSupport.h"

namespace zembrio {
namespace {

using State = AISettingsContent::Test::State;
using testing::runUntil;
using testing::testAPIKey;

// Drives the tab as a user would: choose a provider, edit its fields, start a request, then run
// the queue until the tab's own state shows that the reply has arrived. The scripted server hands
// out its replies in turn, so each script lists them in the order in which the test sends its
// requests. The settings live in a temporary folder and the keys in memory, and some tests read or
// write them through the config to check what the tab saved. A button that starts a request is
// checked through its can… method as well as by what happens when it is pressed.
class AISettingsContentTest : public testing::ModelServerTest {
protected:
    std::string address() { return server.url("/v1"); }
    // How many requests the server has seen once the queue has run dry.
    std::size_t settledRequests()
    {
        // A request still waiting in the queue would be missed if the server were asked first, and
        // a count of 0 would then prove nothing.
        queue.runPending();
        return server.requests().size();
    }

    // The order of these members matters: the config is built from the folder and the memory
    // store, the services from the config, and the tab from the services. Destruction runs the
    // other way, so the tab goes first.
    testing::TemporaryFolder folder;
    std::shared_ptr<MemorySecretStore> memory = std::make_shared<MemorySecretStore>();
    AIConfig config { folder.path() / "ai-settings.json",
        AIKeyStore(memory, "Zembrio AI", "Zembrio AI key") };
    // Counts how often the tab asks for the builder, so that a refused create() shows as 0.
    int created { 0 };
    AISettingsServices services { config, session, [this] { ++created; } };
    AISettingsContent tab { services };
};

// Follows one local provider from its defaults through two good connection tests and a failed one,
// then back to the defaults.
TEST_F(AISettingsContentTest, OllamaFallsBackToItsOwnAddressAndConnects)
{
    tab.chooseProvider(AIProvider::Ollama);
    EXPECT_EQ(tab.server(), "http://localhost:11434/v1");
    EXPECT_EQ(tab.model(), "qwen2.5-coder:14b");
    EXPECT_EQ(tab.modelPlaceholder(), "qwen2.5-coder:14b");
    EXPECT_FALSE(tab.sendsImages());
    EXPECT_STREQ(AISettingsContent::serverHint(AIProvider::Ollama),
        "Install Ollama, then run a coding model, e.g. `ollama pull qwen2.5-coder:14b`. Bigger models make "
        "better "
        "widgets.");
    EXPECT_EQ(AISettingsContent::serverHint(AIProvider::Custom), nullptr);

    tab.setServer(address());
    EXPECT_EQ(config.settings().baseURLs.at(AIProvider::Ollama), address()) << "saved at once";
    // One reply for each of the next two tests. Both count as connected; the empty text of the
    // second changes only the ending of the message.
    script({ json(200, R"({"choices":[{"message":{"content":"ready"}}]})"),
        json(200, R"({"choices":[{"message":{"content":""}}]})") });
    ASSERT_TRUE(tab.canTest());
    tab.runTest();
    // The state is Running as soon as runTest() returns, before the queue has run, which is what
    // blocks a second test.
    EXPECT_EQ(tab.test().state, State::Running);
    EXPECT_FALSE(tab.canTest()) << "one test at a time";
    ASSERT_TRUE(runUntil(queue, [&] { return tab.test().state != State::Running; }));
    EXPECT_EQ(tab.test(), (AISettingsContent::Test { State::Ok, "Connected to qwen2.5-coder:14b." }));
    EXPECT_EQ(server.requests().back().target, "/v1/chat/completions");
    EXPECT_NE(server.requests().back().body.find("Are you there?"), std::string::npos);
    EXPECT_NE(server.requests().back().body.find("Reply with the single word: ready"), std::string::npos);

    tab.runTest();
    ASSERT_TRUE(runUntil(queue, [&] { return tab.test().state != State::Running; }));
    EXPECT_EQ(tab.test().message, "Connected to qwen2.5-coder:14b") << "no text, no full stop";

    // What the test said was about the address and model it used: editing either forgets it; writing the
    // same text again does not.
    tab.setServer(address());
    EXPECT_EQ(tab.test().state, State::Ok);
    // Addresses are compared as text, so one trailing slash is enough to drop the earlier result.
    tab.setServer(address() + "/");
    EXPECT_EQ(tab.test().state, State::Idle);
    tab.setServer(address());
    // A failure this time, so that the model edit below is seen to clear a failed result as well
    // as a good one.
    script({ json(500, R"({"error":{"message":"down"}})") });
    tab.runTest();
    ASSERT_TRUE(runUntil(queue, [&] { return tab.test().state != State::Running; }));
    EXPECT_EQ(tab.test().state, State::Failed);
    tab.setModel("qwen2.5-coder:7b");
    EXPECT_EQ(tab.test().state, State::Idle);

    // Emptying the field shows the default again.
    tab.setServer("");
    EXPECT_EQ(tab.server(), "http://localhost:11434/v1");
    tab.setModel("");
    EXPECT_EQ(tab.model(), "qwen2.5-coder:14b");
}

TEST_F(AISettingsContentTest, KeepsAMenusWorthOfModelsOfReadableNames)
{
    tab.chooseProvider(AIProvider::Custom);
    tab.setServer(address());
    // The id of 201 characters is too long to keep and stands first in the reply. Cutting the list
    // to 500 before dropping it would leave only 499 names.
    std::string list = R"({"data":[{"id":")" + std::string(201, 'x') + R"("})";
    // Numbers from 1000 to 1599 have four digits each, so sorting them as text keeps their numeric
    // order. The 500 kept names therefore run from model-1000 to model-1499.
    for (int index = 0; index < 600; ++index)
        list += R"(,{"id":"model-)" + std::to_string(1000 + index) + R"("})";
    list += "]}";
    script({ json(200, list) });
    tab.loadModels();
    ASSERT_TRUE(runUntil(queue, [&] { return !tab.models().empty(); }));
    ASSERT_EQ(tab.models().size(), AISettingsContent::mostModels);
    EXPECT_EQ(tab.models().front(), "model-1000");
    EXPECT_EQ(tab.models().back(), "model-1499");
}

TEST_F(AISettingsContentTest, AServerWithoutAModelStillListsItsModels)
{
    tab.chooseProvider(AIProvider::Custom);
    tab.setServer(address());
    EXPECT_EQ(tab.modelPlaceholder(), "Model name");
    // This provider has no default model, so the address alone allows neither a test nor a widget,
    // though it is enough to ask for the list.
    EXPECT_FALSE(tab.canTest());
    EXPECT_FALSE(tab.canCreate());
    script({ json(200, R"({"data":[{"id":"zeta"},{"id":"alpha"}]})"), json(200, R"({"data":[]})"),
        json(500, R"({"error":{"message":"boom"}})") });

    tab.loadModels();
    // Waits for the names and not for the test state, because a list that loads well leaves that
    // state Idle.
    ASSERT_TRUE(runUntil(queue, [&] { return !tab.models().empty(); }));
    EXPECT_EQ(tab.models(), (std::vector<std::string> { "alpha", "zeta" }));
    EXPECT_EQ(server.requests().back().target, "/v1/models");
    EXPECT_EQ(tab.test().state, State::Idle);

    tab.loadModels();
    // An empty list counts as a failure and also clears the two names of the load before.
    ASSERT_TRUE(runUntil(queue, [&] { return tab.test().state == State::Failed; }));
    EXPECT_EQ(tab.test().message, "No models found.");
    EXPECT_TRUE(tab.models().empty());

    // Besides checking the reset, this takes the state away from Failed. Otherwise the next wait
    // would end at once on the old failure, before the third reply.
    tab.setModel("alpha");
    EXPECT_EQ(tab.test().state, State::Idle) << "a new model forgets what the list said";
    tab.loadModels();
    ASSERT_TRUE(runUntil(queue, [&] { return tab.test().state == State::Failed; }));
    EXPECT_NE(tab.test().message.find("boom"), std::string::npos) << tab.test().message;
    // A list that can't be loaded does not stand in the way: with a model typed by hand, testing
    // and creating are both allowed.
    EXPECT_TRUE(tab.canTest());
    EXPECT_TRUE(tab.canCreate());
    tab.create();
    EXPECT_EQ(created, 1);
}

TEST_F(AISettingsContentTest, NoUsableAddressOrKeyMeansNoListRequest)
{
    tab.chooseProvider(AIProvider::OpenAI);
    tab.loadModels();
    EXPECT_EQ(settledRequests(), 0u) << "a provider that needs a key has none";
    tab.chooseProvider(AIProvider::Custom);
    tab.setServer("not an address");
    tab.loadModels();
    EXPECT_EQ(settledRequests(), 0u);
    EXPECT_EQ(tab.test().state, State::Idle);
    EXPECT_TRUE(tab.models().empty());
    // create() checks for itself whether it may go on, so calling it without an enabled button
    // does nothing.
    tab.create();
    EXPECT_EQ(created, 0);
}

TEST_F(AISettingsContentTest, SavesTheTrimmedKeyAndRemovesIt)
{
    tab.chooseProvider(AIProvider::Anthropic);
    EXPECT_FALSE(tab.canSaveKey());
    // Spaces before and a line break after, as a pasted key may have; the stored key must have
    // neither.
    tab.typeKey("  " + testAPIKey + "\n");
    ASSERT_TRUE(tab.canSaveKey());
    tab.saveKey();
    EXPECT_EQ(config.key(AIProvider::Anthropic), testAPIKey);
    EXPECT_EQ(tab.key(), "");
    EXPECT_TRUE(tab.hasStoredKey());
    EXPECT_EQ(tab.test().state, State::Idle);
    EXPECT_TRUE(tab.canCreate());

    // Removing concerns the stored key alone, so text typed but not yet saved stays in the field.
    tab.typeKey("still typed");
    tab.removeKey();
    EXPECT_FALSE(tab.hasStoredKey());
    EXPECT_EQ(tab.key(), "still typed");

    // Stores a key directly through the config, so that saving blanks below has something to
    // remove.
    ASSERT_TRUE(config.setKey(testAPIKey, AIProvider::Anthropic).ok());
    tab.typeKey("   ");
    EXPECT_TRUE(tab.canSaveKey()) << "spaces count until saved";
    tab.saveKey();
    EXPECT_FALSE(tab.hasStoredKey()) << "spaces alone remove the key";
}

TEST_F(AISettingsContentTest, ChangingTheProviderOrShowingTheTabForgetsTheTabsOwnState)
{
    tab.chooseProvider(AIProvider::LMStudio);
    tab.setServer(address());
    script({ json(200, R"({"data":[{"id":"local"}]})") });
    tab.loadModels();
    ASSERT_TRUE(runUntil(queue, [&] { return !tab.models().empty(); }));
    tab.typeKey("typed");
    // Showing the tab again drops the loaded names and the unsaved key.
    tab.shown();
    EXPECT_TRUE(tab.models().empty());
    EXPECT_EQ(tab.key(), "");

    tab.typeKey("typed");
    // No provider is a valid choice and is saved as such; the server field is then empty and there
    // is nothing to test.
    tab.chooseProvider(std::nullopt);
    EXPECT_EQ(tab.key(), "");
    EXPECT_EQ(config.settings().provider, std::nullopt);
    EXPECT_EQ(tab.server(), "");
    EXPECT_FALSE(tab.canTest());
}

} // namespace
} // namespace zembrio
