// What the settings window's AI tab shows and does, apart from GTK: the provider, the key stored in the
// keyring, the server address and model of the chosen provider, the image choice, the model list loaded from
// the server, the connection test and the way into the builder. Every choice is written straight into the
// app's AIConfig; the key field's text, the loaded list and the test's state are the tab's own, made afresh
// each time the tab is shown. Main thread.
#pragma once

#include "AI/AIConfig.h"
#include "AI/AIModelClient.h"
#include "Support/Signal.h"
#include "Support/WeakHandle.h"

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

class AIHTTPSession;

// What the tab borrows; everything outlives it.
struct AISettingsServices {
    AIConfig& config;
    // The model list's and the connection test's HTTP layer.
    AIHTTPSession& session;
    // Opens a builder window for a new widget.
    std::function<void()> createWidget;
};

class AISettingsContent {
public:
    static constexpr const char* introduction
        = "Describe a widget in plain words and Zembrio builds it, shows a live preview, and adds it to your "
          "desktop. Use your own key (you pay your provider directly, usually a few cents per widget), or a "
          "free model running on this Mac.";
    static constexpr const char* storedKey = "Key saved in your Keychain";
    static constexpr const char* visionCaption
        = "It checks screenshots of the widget and fixes how it looks. "
          "Turn off for models that can't read images.";
    static constexpr const char* noModelsHint = "Press Refresh to load models";
    static constexpr const char* noModelsFound = "No models found.";
    static constexpr const char* testSystem = "Reply with the single word: ready";
    static constexpr const char* testQuestion = "Are you there?";

    struct Test {
        enum class State { Idle, Running, Ok, Failed };
        State state { State::Idle };
        std::string message; // for Ok and Failed

        bool operator==(const Test&) const = default;
    };

    // The caption under a local provider's server field; null for the others.
    static const char* serverHint(AIProvider);

    explicit AISettingsContent(AISettingsServices&);
    ~AISettingsContent();
    AISettingsContent(const AISettingsContent&) = delete;
    AISettingsContent& operator=(const AISettingsContent&) = delete;

    AIConfig& config() const { return m_services.config; }
    std::optional<AIProvider> provider() const { return config().settings().provider; }
    // Writes the provider (none for "None"), then forgets the tab's own state as `shown` does.
    void chooseProvider(std::optional<AIProvider>);
    // Each time the tab is brought up: the key field empties, the list goes, the test is idle.
    void shown();

    const std::string& key() const { return m_key; }
    void typeKey(std::string text);
    bool canSaveKey() const { return provider() && !m_key.empty(); }
    // Stores the typed key (trimmed by the config; spaces alone remove the stored one), empties the field and
    // makes the test idle; a keyring that refuses it shows its failure instead.
    void saveKey();
    // Read from the keyring once for each provider and key change, not on every redraw.
    bool hasStoredKey() const;
    // Removes the stored key; the field keeps its text.
    void removeKey();

    // The chosen provider's fields, as the config resolves them; writing stores the text as typed.
    std::string server() const;
    void setServer(const std::string&);
    std::string model() const;
    void setModel(const std::string&);
    // The provider's default model, or "Model name" when it has none.
    std::string modelPlaceholder() const;
    bool sendsImages() const;
    void setSendsImages(bool);

    // The server's model ids, sorted: at most mostModels, without ids longer than longestModelName
    // characters, which name no model a person picks from a menu.
    static constexpr std::size_t mostModels = 500;
    static constexpr std::size_t longestModelName = 200;
    const std::vector<std::string>& models() const { return m_models; }
    // Loads the chosen provider's model list through its endpoint, or one made for listing alone; nothing
    // happens when neither can be made.
    void loadModels();
    // An endpoint good enough to list models: the provider's address as it parses, untrimmed, with the stored
    // key (none when the provider needs one and has none), no model and no images.
    std::optional<AIEndpoint> fallbackEndpoint(AIProvider) const;

    const Test& test() const { return m_test; }
    bool canTest() const;
    // Sends the chosen endpoint one short question and says whether the model answered.
    void runTest();
    bool canCreate() const { return config().endpoint().has_value(); }
    void create();

    // After every change of the tab's own state (the key field, the list, the test).
    Signal<> changed;

private:
    template <typename Setter> void edit(Setter);
    void setTest(Test);
    void forgetResult();

    AISettingsServices& m_services;
    std::string m_key;
    std::vector<std::string> m_models;
    Test m_test;
    // The model lists under way (several may run: the later to finish wins) and the one test with its client;
    // they end with the tab.
    std::list<AICall> m_listCalls;
    std::unique_ptr<AIModelClient> m_testClient;
    AICall m_testCall;
    // What the keyring said for the provider at the key version.
    struct StoredKey {
        std::optional<AIProvider> provider;
        int keyVersion;
        bool stored;
    };
    mutable std::optional<StoredKey> m_storedKey;
    WeakHandleFactory<AISettingsContent> m_weakFactory { *this };
};

} // namespace zembrio
