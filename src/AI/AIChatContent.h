// What the builder window's conversation column shows, apart from how GTK draws it: the header's model name,
// which guidance fills the empty conversation, the composer's placeholder and when its send button is
// enabled, and what a submit hands to the session. Main thread.
#pragma once

#include "AI/AIEndpoint.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zembrio::AIChatContent {

// What the window builds: a new widget, or a change to a placed copy.
enum class Building { NewWidget, Change };
enum class HasDraft { No, Yes };

inline constexpr const char* noModel = "No AI model set up";
inline constexpr const char* changeButton = "Change";
inline constexpr const char* stopTooltip = "Stop";
inline constexpr const char* sendTooltip = "Send (Ctrl+Return)";

// "No AI model set up" without an endpoint, else the model, " · " and the provider's name.
std::string modelName(const std::optional<AIEndpoint>&);

// The guidance of an empty conversation: how to set up a model whenever one is missing, else what to ask.
enum class EmptyState { ConnectModel, DescribeChange, DescribeWidget };
EmptyState emptyState(const std::optional<std::string>& problem, Building);

inline constexpr const char* connectTitle = "Connect an AI model";
inline constexpr const char* openSettingsButton = "Open AI Settings";
// The problem followed by where a model comes from.
std::string connectText(const std::string& problem);
inline constexpr const char* changeTitle = "Describe the change";
inline constexpr const char* changeText = "For example: “show seconds”, “make the text bigger”, “add a 3-day "
                                          "forecast”. You'll see a preview before anything changes.";
inline constexpr const char* widgetTitle = "What should your widget show?";
inline constexpr const char* widgetText
    = "Describe it in plain words. You'll see it here before it goes on your desktop.";
// The requests the create guidance offers, each sent as it stands when clicked.
inline constexpr std::array<const char*, 5> examples { "A battery ring with time remaining",
    "My next three calendar events with join buttons", "A Pomodoro timer with start and pause",
    "Clocks for London, New York and Tokyo", "CPU and memory graphs for the last minute" };

// "Describe a change" for a change; for a new widget "Ask for changes" once a draft exists, else "Describe a
// widget".
std::string_view placeholder(Building, HasDraft);

// The send button is enabled when the text holds more than spaces and tabs (line breaks count) and a model
// is set up; it is drawn in the accent colour whenever the text holds anything at all.
bool canSend(std::string_view input, const std::optional<AIEndpoint>&);
inline bool sendHighlighted(std::string_view input)
{
    return !input.empty();
}

// Return and the send button: while the session works nothing happens and the text stays; otherwise the text
// goes to the session exactly as typed (the session trims it and answers a missing model itself) and the
// field empties.
enum class Working { No, Yes };
std::optional<std::string> submit(std::string& input, Working);

// The window's content: at least 760 × 480, opened at 980 × 640. The column takes half of the width beside
// the one-point divider, at least 360 and at most 520, and never so much that the preview keeps less than
// 380.
inline constexpr int windowWidth = 980;
inline constexpr int windowHeight = 640;
inline constexpr int minimumWidth = 760;
inline constexpr int minimumHeight = 480;
inline constexpr int minimumColumn = 360;
inline constexpr int maximumColumn = 520;
inline constexpr int minimumPreview = 380;
int columnWidth(int contentWidth);

} // namespace zembrio::AIChatContent
