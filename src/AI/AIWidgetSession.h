// One conversation of the widget builder: the model writes a widget through tools, every version is saved in
// the session's private staging folder and rendered offscreen, and the latest rendered version is the draft
// that the user installs, or applies to the copy being changed and can undo.
#pragma once

#include "AI/AIConfig.h"
#include "AI/AIEndpoint.h"
#include "AI/AIMessage.h"
#include "AI/AIModelClient.h"
#include "MCP/MCPToolResult.h"
#include "Platform/MainQueue.h"
#include "Support/Json.h"
#include "Support/Signal.h"
#include "Support/WeakHandle.h"
#include "Widgets/Widget.h"
#include "Widgets/WidgetCopies.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

class MCPPreviews;
class MCPToolHost;
class WidgetStore;
struct WidgetPreview;

// What a session borrows from the app; everything outlives it.
struct AIWidgetSessionServices {
    MainQueue& queue;
    WidgetStore& store;
    AIConfig& config;
    // The offscreen renders of every draft.
    MCPPreviews& previews;
    // Answers "list_sources" and "sample_source", and asks the user's consent for what a widget does.
    MCPToolHost& tools;
    // "ai-drafts" in the support folder: each session stages its widget in a folder of its own there.
    std::filesystem::path drafts;
    // Makes the model client of one run for the endpoint; a session without one, or given no client, answers
    // a send with an error entry.
    std::function<std::unique_ptr<AIModelClient>(const AIEndpoint&)> makeClient;
};

class AIWidgetSession {
public:
    // What the session builds: a new widget (no copy), or a change to the given copy.
    struct Mode {
        std::optional<WidgetCopy> edit;

        static Mode create() { return {}; }
        static Mode editing(WidgetCopy copy) { return { std::move(copy) }; }
        bool isEdit() const { return edit.has_value(); }
        bool operator==(const Mode&) const = default;
    };

    // One item of the conversation as the user reads it.
    struct Entry {
        enum class Kind { User, Assistant, Status, Error, Step };
        enum class State { Running, Done, Warning, Failed };

        std::string id; // a fresh UUID
        Kind kind { Kind::Status };
        std::string text;
        State state { State::Done };
        std::optional<std::string> detail;
        std::string symbol { "sparkle" };
        double started { 0 }; // the main queue's now() when made
        std::optional<double> finished;

        bool operator==(const Entry&) const = default;
    };

    // One saved and rendered version of the widget.
    struct Draft {
        std::string code;
        std::optional<std::string> image; // the offscreen screenshot, PNG
        std::optional<std::string> name; // meta's name
        std::vector<std::string> errors;
        std::vector<std::string> settings; // the schema's labels, in order
        std::vector<std::string> commands; // the shell commands it tried while rendering
        int version { 0 };

        bool operator==(const Draft&) const = default;
    };

    // Which observable field changed; reported only when its value differs (the undo action always).
    enum class Change { Entries, Working, Draft, Installed, Applied, Undo, Messages, WithoutImages };

    AIWidgetSession(Mode, AIWidgetSessionServices);
    // Cancels the work under way; the staging folder stays unless discard() removed it.
    ~AIWidgetSession();
    AIWidgetSession(const AIWidgetSession&) = delete;
    AIWidgetSession& operator=(const AIWidgetSession&) = delete;

    const Mode& mode() const { return m_mode; }
    const std::vector<Entry>& entries() const { return m_entries; }
    bool isWorking() const { return m_isWorking; }
    const std::optional<Draft>& draft() const { return m_draft; }
    const std::optional<std::string>& installedID() const { return m_installedID; }
    const std::optional<int>& appliedVersion() const { return m_appliedVersion; }
    bool canUndo() const { return static_cast<bool>(m_undoAction); }
    const std::vector<AIMessage>& messages() const { return m_messages; }
    const std::filesystem::path& staging() const { return m_staging; }
    // The widget file's path within the staging folder, "/"-separated.
    const std::string& entry() const { return m_entry; }
    const std::string& originalCode() const { return m_originalCode; }
    bool withoutImages() const { return m_withoutImages; }

    // The user's request: starts a run of the tool loop, unless the text is empty, a run is under way or no
    // model is set up (then an error entry says why).
    void send(const std::string& request);
    // Ends the work under way and says "Stopped.".
    void stop();
    // Cancels the work under way and removes the staging folder; the window calls it when it closes.
    void discard();

    // Installs the draft as a new widget in "AI Widgets" (placed in the menu bar or on the desktop), or
    // updates the widget an earlier install made.
    enum class MenuBar { No, Yes };
    void install(MenuBar);
    // Writes the draft over the edited copy's widget (a built-in one: an edited copy takes its place).
    void apply();
    // Undoes the latest apply.
    void undo();

    // The prompts and the builder's tools.
    // The system prompt with the widget guide (the agent tools' "read_docs"), cut for a local model.
    enum class Compact { No, Yes };
    static std::string systemPrompt(const Mode&, Compact, const std::string& docs);
    static std::string guide(const std::string& docs, Compact);
    static const std::vector<AITool>& tools();

    Signal<Change> changed;

private:
    // The report's last line when the render made a picture, and what the model reads there instead when
    // its run sends no pictures.
    static constexpr const char* screenshotAttached = "Screenshot attached.";
    static constexpr const char* screenshotNotSent
        = "A screenshot was made, but this model is not sent pictures: judge the widget by this report.";

    // The tests render drafts of a new widget as the tool loop's write step does.
    friend struct AIWidgetSessionProbe;

    Mode m_mode;
    AIWidgetSessionServices m_services;
    std::vector<Entry> m_entries;
    bool m_isWorking { false };
    std::optional<Draft> m_draft;
    std::optional<std::string> m_installedID;
    std::optional<int> m_appliedVersion;
    std::function<void()> m_undoAction;
    std::vector<AIMessage> m_messages;
    std::filesystem::path m_staging;
    std::string m_entry;
    std::string m_originalCode;
    bool m_withoutImages { false };
    // Set by discard(): nothing is rendered into the removed staging folder any more.
    bool m_discarded { false };

    // Renders the code as the next version: saves it over the staging folder's widget file, renders it
    // offscreen and makes it the draft; calls back on the main queue with the report for the model and
    // whether the draft was saved (an error result when it was not). Never inside this call; never once the
    // session is gone. Once discarded, it renders nothing and never calls back.
    enum class Saved { No, Yes };
    void render(const std::string& code, std::function<void(MCPToolResult, Saved)>);
    // Adds an entry (a fresh id, started now) and reports it; gives its index.
    std::size_t addEntry(Entry::Kind, std::string text, Entry::State = Entry::State::Done,
        std::optional<std::string> detail = std::nullopt, std::string symbol = "sparkle");
    // Ends the entry at the index with the state and detail, finished now, and reports it.
    void finishEntry(std::size_t index, Entry::State, std::optional<std::string> detail = std::nullopt);
    // The setters report a change only when the value differs (the undo action always).
    void setWorking(bool);
    void setDraft(std::optional<Draft>);
    void setMessages(std::vector<AIMessage>);
    void setWithoutImages(bool);
    void setInstalledID(std::optional<std::string>);
    void setAppliedVersion(std::optional<int>);
    void setUndoAction(std::function<void()>);

    void stageEdit(const WidgetCopy&);
    // Makes the draft out of a finished render and gives the report for the model.
    MCPToolResult finishRender(const std::string& code, const WidgetPreview&);

    // Install, apply and undo.
    // Copies the folder into "AI Widgets" as a new widget named after the name, off the desktop; gives the
    // widget as the store lists it after a rescan, or none.
    // The entry file gets the code, whatever the staged file holds by now.
    std::optional<Widget> copyIntoAIFolder(const std::filesystem::path& source, const std::string& name,
        const std::string& entryName, const std::string& code);
    void installNew(MenuBar, const Draft&);
    void updateInstalled(const Widget&, const Draft&);
    void applyInPlace(const WidgetCopy&, const Draft&);
    void applyBuiltIn(const WidgetCopy&, const Draft&);
    // Gives the edited copy the built-in copy's place, turns the built-in copy off, and keeps the undo.
    void placeEditedCopy(
        const std::string& builtIn, const Widget& edited, const std::string& copyName, int version);
    // Asks the tool host whether the widget may be shown (with the code, or its own file's text); calls back
    // only while the session exists.
    void approve(const Widget&, const std::optional<std::string>& code, std::function<void(bool)>);

    // The tool loop's state.
    // One run of the loop: its client, its copy of the endpoint, the system prompt, the turn, the request
    // under way and the tool results gathered so far.
    struct Run;
    // Bumped by every send, stop and discard: completions of an older generation do nothing.
    std::uint64_t m_generation { 0 };
    // The run of the latest send until it ends; dropping it cancels its request.
    std::shared_ptr<Run> m_run;
    // Ends the run under way, if any, without touching the transcript: its later completions do nothing.
    void cancelRun();
    // The text of the user message for the trimmed request: the widget and its settings come first in the
    // first request of an edit.
    std::string prompt(const std::string& request) const;
    // Answers the tool calls that a stopped run left without results, so that every call has its result.
    void answerStoppedCalls();
    void startRun(std::uint64_t generation, const AIEndpoint&);
    void requestTurn(const std::shared_ptr<Run>&);
    void receiveReply(const std::shared_ptr<Run>&, Result<AIMessage, AIClientError>);
    void runNextTool(const std::shared_ptr<Run>&);
    void endRun(const std::shared_ptr<Run>&);
    // Runs one tool of the model's reply and calls back with its result; never fails otherwise.
    void runTool(const std::string& name, const Json& arguments, std::function<void(MCPToolResult)>);
    std::string beginStep(std::string text, std::string symbol);
    void endStep(const std::string& id, std::optional<std::string> text, Entry::State,
        std::optional<std::string> detail);
    void removeStep(const std::string& id);
    void addMessage(AIMessage);
    // Whether the failed request says that the model takes no images.
    static bool rejectsImages(const AIClientError&);

    WeakHandleFactory<AIWidgetSession> m_weakFactory { *this };
};

} // namespace zembrio
