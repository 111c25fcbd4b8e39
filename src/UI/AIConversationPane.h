// The left-hand column of a builder window: the header with the model in use and the way to the AI settings,
// the conversation (or the guidance while it is empty), and the composer that sends a request or stops the
// model. It follows the session and the configuration and keeps only the composer's text. Main thread only.
#pragma once

#include "AI/AIChatContent.h"
#include "AI/AIWidgetSession.h"
#include "Support/GLibPtr.h"
#include "Support/Signal.h"

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace zembrio {

class AIConfig;
class MainQueue;

struct AIConversationPaneServices {
    MainQueue& queue;
    AIConfig& config;
    // Opens the settings window on its AI tab.
    std::function<void()> openAISettings;
};

class AIConversationPane {
public:
    AIConversationPane(AIWidgetSession&, AIConversationPaneServices);
    ~AIConversationPane();
    AIConversationPane(const AIConversationPane&) = delete;
    AIConversationPane& operator=(const AIConversationPane&) = delete;

    // The column; its container owns it.
    GtkWidget* widget() const { return m_root; }
    // Gives the composer's text field the keyboard focus.
    void focusComposer();

    // What the column shows, for the window's tests.
    std::string modelName() const;
    std::string placeholder() const;
    std::string input() const;
    void setInput(const std::string&);
    // Return in the text field.
    void submit();
    GtkWidget* sendButton() const { return m_send; }
    GtkWidget* stopButton() const { return m_stop; }
    GtkWidget* textField() const { return GTK_WIDGET(m_text); }
    // The guidance of an empty conversation, absent once the first entry is there.
    GtkWidget* emptyState() const { return m_emptyState; }
    std::optional<AIChatContent::EmptyState> emptyStateKind() const { return m_emptyStateKind; }
    // "Open AI Settings" of the guidance without a model.
    GtkWidget* openSettingsButton() const { return m_openSettings; }
    // The buttons of the create guidance's examples, in order.
    std::vector<GtkWidget*> exampleButtons() const;
    std::size_t rowCount() const { return m_rows.size(); }
    GtkAdjustment* conversationScroll() const { return m_scroll.get(); }

private:
    void buildHeader(GtkWidget* column);
    void buildComposer(GtkWidget* column);
    void refreshHeader();
    void refreshEmptyState();
    void refreshEntries();
    void refreshComposer();
    void scrollToEnd();

    AIWidgetSession& m_session;
    AIConversationPaneServices m_services;
    GtkWidget* m_root {};
    GObjectPtr<GtkWidget> m_rootHold;
    GtkWidget* m_modelLabel {};
    GtkWidget* m_list {};
    GObjectPtr<GtkAdjustment> m_scroll;
    GtkWidget* m_emptyState {};
    std::optional<AIChatContent::EmptyState> m_emptyStateKind;
    GtkWidget* m_openSettings {};
    GtkWidget* m_bottom {};
    GtkTextView* m_text {};
    GtkWidget* m_placeholder {};
    GtkWidget* m_send {};
    GtkWidget* m_stop {};
    // The row of each entry, by the entry's id, and the entries they show.
    std::map<std::string, GtkWidget*> m_rows;
    std::map<std::string, AIWidgetSession::Entry> m_shown;
    std::size_t m_entryCount { 0 };
    bool m_scrollPending { false };
    GIdleCall m_scrollSettled { [this] { m_scrollPending = false; } };
    Connection m_sessionConnection;
    Connection m_configConnection;
};

} // namespace zembrio
