// The AI builder's windows: each one conversation with a model about one widget, a new one or a change to a
// placed copy, with the conversation column beside the preview. The one AIWidgetWindows, made by main, opens
// them, keeps each with its session and discards the session as its window closes. Main thread only.
#pragma once

#include "AI/AIWidgetSession.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

class AIConversationPane;
class AIPreviewPane;
class Pasteboard;

// What the windows borrow; everything outlives them.
struct AIWidgetWindowsServices {
    // Handed to every window's session.
    AIWidgetSessionServices session;
    // Where "Copy Code" puts a draft's code.
    Pasteboard& pasteboard;
    // Opens the settings window on its AI tab.
    std::function<void()> openAISettings;
    // Brings the app forward, before a window is raised.
    std::function<void()> activateApp;
    // The application the windows belong to, if any.
    GtkApplication* application {};
};

// One open builder window with its session.
class AIWidgetWindow {
public:
    AIWidgetWindow(AIWidgetSession::Mode, const std::string& title, const AIWidgetWindowsServices&);
    ~AIWidgetWindow();
    AIWidgetWindow(const AIWidgetWindow&) = delete;
    AIWidgetWindow& operator=(const AIWidgetWindow&) = delete;

    GtkWindow* window() const { return m_window; }
    AIWidgetSession& session() { return *m_session; }
    AIConversationPane& conversation() { return *m_conversation; }
    AIPreviewPane& preview() { return *m_preview; }
    // The box of both columns, sized as the window's content.
    GtkWidget* content() const { return m_content; }

private:
    std::unique_ptr<AIWidgetSession> m_session;
    GtkWindow* m_window {};
    GtkWidget* m_content {};
    std::unique_ptr<AIConversationPane> m_conversation;
    std::unique_ptr<AIPreviewPane> m_preview;
};

class AIWidgetWindows {
public:
    static constexpr const char* createTitle = "New Widget with AI";
    // In the support folder: every session's staging folder is made there.
    static constexpr const char* draftsFolderName = "ai-drafts";
    // "Change “name” with AI".
    static std::string editTitle(const std::string& displayName);

    explicit AIWidgetWindows(AIWidgetWindowsServices);
    // Windows still open go without discarding their sessions: their staging folders stay.
    ~AIWidgetWindows();
    AIWidgetWindows(const AIWidgetWindows&) = delete;
    AIWidgetWindows& operator=(const AIWidgetWindows&) = delete;

    // Brings forward the window that changes this copy, or opens one; a prompt goes to its conversation.
    void edit(const WidgetCopy&, const std::optional<std::string>& prompt);
    // Always opens a new window for a new widget.
    void create(const std::optional<std::string>& prompt);

    // The open windows, oldest first.
    const std::vector<std::unique_ptr<AIWidgetWindow>>& windows() const { return m_windows; }

private:
    void open(AIWidgetSession::Mode, const std::optional<std::string>& prompt);
    // The window closes at once, even while its model works: its session is discarded and the window goes.
    void close(GtkWindow*);

    AIWidgetWindowsServices m_services;
    std::vector<std::unique_ptr<AIWidgetWindow>> m_windows;
};

} // namespace zembrio
