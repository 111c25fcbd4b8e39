// What the builder window tests share: a real widget store with a Clock widget and two copies, the agent tool
// host over scripted renders, the AI configuration over a key store in memory, a drafts folder, and model
// clients whose answers the test holds or gives.
#pragma once

#include "AI/AIConfig.h"
#include "AI/AIWidgetSession.h"
#include "MCP/MCPToolTestSupport.h"
#include "Platform/Testing/MemorySecretStore.h"
#include "Platform/Testing/RecordingPasteboard.h"
#include "UI/AIWidgetWindows.h"
#include "UI/Screens/ScreenShots.h"

#include <deque>

namespace zembrio::testing {

// A model client whose requests wait until the test answers them.
class HeldModel {
public:
    struct Request {
        std::vector<AIMessage> messages;
        AIModelClient::Completion done;
        std::shared_ptr<AICall::State> state;
    };

    std::unique_ptr<AIModelClient> make()
    {
        class Client final : public AIModelClient {
        public:
            explicit Client(HeldModel& model)
                : m_model(model)
            {
            }
            AICall send(const std::string&, const std::vector<AIMessage>& messages,
                const std::vector<AITool>&, Completion done) override
            {
                auto state = std::make_shared<AICall::State>();
                m_model.requests.push_back({ messages, std::move(done), state });
                return AICall(state);
            }

        private:
            HeldModel& m_model;
        };
        return std::make_unique<Client>(*this);
    }

    // The requests whose handle is still held.
    std::size_t waiting() const
    {
        std::size_t count = 0;
        for (const auto& request : requests)
            count += request.state->cancelled ? 0 : 1;
        return count;
    }

    std::deque<Request> requests;
};

class AIBuilderHarness : public ToolHarness {
public:
    AIBuilderHarness()
    {
        writeWidget("Clock.jsx");
        store->rescan();
        clock = WidgetCopy { *store->widget("Clock-jsx"), "Clock-jsx" };
        second = WidgetCopy { *store->widget("Clock-jsx"), "Clock-jsx~2" };
    }

    // Ollama with a model: no key needed.
    void setUpModel()
    {
        AISettings settings;
        settings.provider = AIProvider::Ollama;
        settings.models[AIProvider::Ollama] = "qwen2.5-coder:14b";
        config.setSettings(settings);
    }

    AIWidgetSessionServices sessionServices()
    {
        return AIWidgetSessionServices { queue, *store, config, previews, *host, drafts,
            [this](const AIEndpoint&) { return model.make(); } };
    }

    AIWidgetWindows& windows()
    {
        if (!m_windows)
            m_windows = std::make_unique<AIWidgetWindows>(AIWidgetWindowsServices { sessionServices(),
                pasteboard, [this] { ++settingsOpened; }, [this] { activate(); }, nullptr });
        return *m_windows;
    }

    // As the app does: every open window comes forward, oldest first.
    void activate()
    {
        ++activations;
        for (const auto& window : m_windows->windows())
            gtk_window_present(window->window());
    }

    // Runs what the session posted and what GTK has pending.
    void pump()
    {
        for (int round = 0; round < 5; ++round) {
            queue.runPending();
            while (gtk_events_pending())
                gtk_main_iteration_do(FALSE);
        }
    }

    std::shared_ptr<MemorySecretStore> keys = std::make_shared<MemorySecretStore>();
    AIConfig config { temporary.path() / "support" / "ai-settings.json",
        AIKeyStore(keys, "Zembrio AI", "key") };
    std::filesystem::path drafts = temporary.path() / "support" / "ai-drafts";
    HeldModel model;
    RecordingPasteboard pasteboard;
    WidgetCopy clock;
    WidgetCopy second;
    int settingsOpened { 0 };
    int activations { 0 };

private:
    std::unique_ptr<AIWidgetWindows> m_windows;
};

} // namespace zembrio::testing
