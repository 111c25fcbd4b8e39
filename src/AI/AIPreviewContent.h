// What the builder window's preview column shows and enables, apart from how GTK draws it: the picture or
// the placeholder, the badge, the draft's details and the button row with each button's enabling, all read
// from the session; and the session's operation behind each button. Main thread.
#pragma once

#include "AI/AIWidgetSession.h"

#include <optional>
#include <string>
#include <vector>

namespace zembrio::AIPreviewContent {

using Draft = AIWidgetSession::Draft;

// What the column reads of a session.
struct Facts {
    bool isEdit { false };
    std::optional<Draft> draft;
    bool isWorking { false };
    bool installed { false };
    std::optional<int> appliedVersion;
    bool canUndo { false };
};
Facts facts(const AIWidgetSession&);

// A draft without errors while the model rests.
bool ready(const Facts&);
// The shown draft is the version applied or installed last.
bool applied(const Facts&);

// "Building" while the model works, else "Your widget will appear here"; shown wherever there is no picture.
const char* placeholder(const Facts&);
// Whether the draft's picture stands in the area (a draft whose render showed nothing has none).
bool showsPicture(const Facts&);
// "Saved" or "Preview", from version 1 on; none before the first change.
std::optional<std::string> badge(const Facts&);

enum class Tone { Error, Dim, Warning };
struct Detail {
    const char* symbol;
    std::string text;
    Tone tone;
    int maxLines; // 0: no limit
    bool operator==(const Detail&) const = default;
};
// The first error, the settings' labels and whether the draft runs commands, in that order; empty without
// a draft or when it has none of them.
std::vector<Detail> details(const Facts&);

enum class Action { CopyCode, AddToMenuBar, AddToDesktop, Update, Undo, Apply };
enum class Style { Standard, Prominent };
struct Button {
    Action action;
    const char* title;
    Style style;
    bool enabled;
    bool operator==(const Button&) const = default;
};
// "Copy Code" (with a draft) at the start of the row.
std::optional<Button> copyButton(const Facts&);
// The mode's buttons at the row's end, left to right.
std::vector<Button> modeButtons(const Facts&);

// Calls the session's operation behind a mode button (Copy Code is the column's own).
void perform(Action, AIWidgetSession&);

} // namespace zembrio::AIPreviewContent
