// A tool host over a real widgets folder and store, with scripted offscreen renders and scripted answers to
// its questions.
#pragma once

#include "App/AlertPresenter.h"
#include "MCP/MCPPreviews.h"
#include "MCP/MCPToolHost.h"
#include "Platform/Testing/EmptySystemHub.h"
#include "Widgets/WidgetStoreTestSupport.h"

#include <deque>
#include <stdexcept>

namespace zembrio::testing {

// Answers every render with `answer`, later, and keeps what each render was asked.
class ScriptedPreviews final : public MCPPreviews {
public:
    struct Render {
        std::filesystem::path root;
        std::string entry;
        std::map<std::string, JSONValue> settings;
        WidgetTheme theme;
        PreviewAppearance appearance;
    };

    explicit ScriptedPreviews(MainQueue& queue)
        : m_queue(queue)
    {
    }
    // The second path is not recorded, so a test cannot check it through `renders`.
    void render(const std::filesystem::path& root, const std::filesystem::path&, const std::string& entry,
        const std::map<std::string, JSONValue>& settings, WidgetTheme theme, PreviewAppearance appearance,
        Completion done) override
    {
        // Recorded at once, before the queue runs, so a request shows up here even while its reply
        // is still pending.
        renders.push_back({ root, entry, settings, theme, appearance });
        // The answer is copied into the task now: changing `answer` afterwards affects later
        // renders, not this one. Posting it makes `done` run on a later turn of the queue instead
        // of inside render().
        m_queue.post([done = std::move(done), answer = answer] { done(answer); });
    }

    WidgetPreview answer;
    std::vector<Render> renders;

private:
    // A reference, so the queue has to outlive this object and any reply still posted on it.
    MainQueue& m_queue;
};

// Answers each question with the next scripted button (closing it, when the script has run out).
class ScriptedQuestions final : public AlertPresenter {
public:
    void activateApp() override { ++activations; }
    std::size_t runModal(const Alert& alert) override
    {
        shown.push_back(alert);
        // One past the last index, so it matches no button: with "Allow" and "Don't Allow" this
        // gives 2.
        if (answers.empty())
            return alert.buttons.size();
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }

    // Indices into the alert's buttons, counted from 0 and used up from the front, one for each
    // question.
    std::deque<std::size_t> answers;
    std::vector<Alert> shown;
    int activations { 0 };
};

class ToolHarness : public StoreHarness {
public:
    ToolHarness()
    {
        std::filesystem::create_directories(widgetsFolder);
        // The store has to exist before the host below, whose services dereference it.
        make().rescan();
        host = std::make_unique<MCPToolHost>(MCPToolHostServices {
            .queue = queue,
            .defaults = defaults,
            .store = *store,
            .hub = hub,
            .resources = temporary.path() / "resources",
            .socketPath = [this] { return temporary.path() / "mcp.sock"; },
            .peerUser = {},
            .previews = &previews,
            .alerts = &questions,
        });
    }

    MCPToolResult call(const std::string& name, const Json& arguments = Json::object())
    {
        std::optional<MCPToolResult> answer;
        host->call(name, arguments, [&](MCPToolResult result) { answer = std::move(result); });
        // A tool may need several turns, as a render posts its reply to the queue and a keyring
        // request needs an answer in between. The bound of 20 turns a tool that never answers into
        // an exception instead of a hang.
        for (int turn = 0; turn < 20 && !answer; ++turn) {
            queue.runPending();
            answerKeyring();
        }
        if (!answer)
            throw std::runtime_error("the tool never answered");
        return *answer;
    }

    // Creates an agent-made widget with the code and gives its id.
    std::string create(const std::string& name, const std::string& code)
    {
        auto result = call("create_widget", { { "name", name }, { "code", code } });
        auto text = result.text;
        // The id is the word after "Created ": it starts at index 8 and ends before the next
        // space. This relies on ids holding no spaces.
        auto start = std::string_view("Created ").size();
        return text.substr(start, text.find(' ', start) - start);
    }

    // Writes the preference straight into the store, so no approval question is asked on the way.
    void enable(const std::string& copyID)
    {
        store->updatePrefs(copyID, [](WidgetPrefs& prefs) { prefs.enabled = true; });
    }

    EmptySystemHub hub;
    ScriptedPreviews previews { queue };
    ScriptedQuestions questions;
    // Declared last and so destroyed first: it was given pointers to `previews` and `questions`,
    // which must still exist while it shuts down.
    std::unique_ptr<MCPToolHost> host;
};

} // namespace zembrio::testing
