// What one row of the Widgets tab shows and does for a widget copy, read from the widget store each time it
// is drawn: the switch, the name, summary, status and origin, the last error and its fix report, the
// display picker's items, the buttons' states and the context menu; and the row of a classic widget file.
// Every change goes through the store. The GTK rows are in UI/WidgetListView.
#pragma once

#include "Platform/DisplayList.h"
#include "Widgets/WidgetCopies.h"
#include "Widgets/WidgetPrefs.h"
#include "Widgets/WidgetStatus.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

class Pasteboard;
class WidgetStore;

namespace WidgetRowContent {

inline constexpr const char* showOnDesktopTitle = "Show on Desktop";
inline constexpr const char* onTooltip = "On the desktop";
inline constexpr const char* offTooltip = "Removed from the desktop";
inline constexpr const char* communityOrigin = "Zembrio Community";
inline constexpr const char* copyErrorTitle = "Copy Error for AI";
inline constexpr const char* settingsTitle = "Settings";
inline constexpr const char* settingsTooltip = "Change this widget's theme and settings";
inline constexpr const char* duplicateTitle = "Duplicate";
inline constexpr const char* duplicateTooltip = "Add another copy of this widget, with its own settings";
inline constexpr const char* resetTitle = "Reset Position";
inline constexpr const char* resetTooltip = "Move back to where the widget places itself";
inline constexpr const char* deleteTitle = "Delete Widget";
inline constexpr const char* deleteTooltip = "Delete this widget (moves it to the Trash)";
inline constexpr const char* removeFromDesktopTitle = "Remove from Desktop";
inline constexpr const char* removeCopyTitle = "Remove This Copy";
inline constexpr const char* editSettingsTitle = "Edit Settings";
inline constexpr const char* openCodeTitle = "Open Code";
inline constexpr const char* displayTitle = "Display";
inline constexpr const char* mainDisplayTitle = "Main Display";
inline constexpr const char* allDisplaysTitle = "All Displays";
inline constexpr const char* disconnectedDisplayTitle = "Disconnected Display";
// "Show in Finder", as this platform says it.
std::string revealTitle();

// Whether the list offers deleting the row's widget: only on a user widget's first copy.
enum class Deletable { No, Yes };

struct Row {
    bool enabled { true };
    bool isJSX { true };
    bool isCommunity { false };
    std::optional<std::int64_t> number;
    // The widget's status, only while the copy is on the desktop.
    std::optional<WidgetStatus> status;
    std::string name;
    // Only for an added copy that the store tells apart.
    std::optional<std::string> summary;
    std::string origin;
    // The error message shown under the origin: on the desktop and the status is an error.
    std::optional<std::string> error;
    ScreenChoice screen { ScreenChoice::main() };
    bool canResetPosition { false };
    std::filesystem::path file;
    Deletable deletable { Deletable::No };
};

Row row(const WidgetCopy&, const WidgetStore&, Deletable);

enum class Action { TurnOff, TurnOn, EditSettings, Duplicate, ResetPosition, OpenCode, Reveal, Delete };
struct MenuItem {
    std::string title;
    Action action;
    bool enabled { true };
    bool destructive { false };
    bool dividerBefore { false };
    bool operator==(const MenuItem&) const = default;
};
// The row's context menu, in order.
std::vector<MenuItem> menu(const Row&);

// On: only `enabled` changes. Off: a first copy is kept in the list first, then the copy leaves the desktop
// (an added copy is deleted).
void turnOn(const WidgetCopy&, WidgetStore&);
void turnOff(const WidgetCopy&, WidgetStore&);
// Another copy with empty settings; what comes back is not looked at.
void duplicate(const WidgetCopy&, WidgetStore&);
void resetPosition(const WidgetCopy&, WidgetStore&);
// Changes only `screen`.
void chooseScreen(const WidgetCopy&, WidgetStore&, const ScreenChoice&);

// The widget file's text, when it is UTF-8 text of at most maximumCodeSize bytes.
inline constexpr std::uintmax_t maximumCodeSize = 1024 * 1024;
std::optional<std::string> code(const std::filesystem::path&);
// The fix report of the error: the widget's display name, the one message and its code when readable.
std::string fixReport(const WidgetCopy&, const WidgetStore&, const std::string& error);
void copyFixReport(const WidgetCopy&, const WidgetStore&, const std::string& error, Pasteboard&);

// The status symbol: a green check while running, an orange triangle after an error, nothing otherwise.
struct Badge {
    const char* symbol;
    const char* tooltip;
    enum class Tone { Success, Warning } tone;
    bool operator==(const Badge&) const = default;
};
std::optional<Badge> badge(const std::optional<WidgetStatus>&);

// The display picker: "Main Display", "All Displays", and with two screens or a display that is not
// connected, after a divider, each screen by name and "Disconnected Display" for the missing one.
struct ScreenItem {
    std::string title;
    ScreenChoice value;
    bool operator==(const ScreenItem&) const = default;
};
struct ScreenPicker {
    std::vector<ScreenItem> items;
    // The items from this index on come after the divider; none without a divider.
    std::optional<std::size_t> dividerBefore;
    // The item of the selection; none when no item holds it.
    std::optional<std::size_t> chosen;
    bool operator==(const ScreenPicker&) const = default;
};
bool isSpecificDisplayMissing(const ScreenChoice&, const std::vector<DisplayInfo>&);
ScreenPicker screenPicker(const ScreenChoice&, const std::vector<DisplayInfo>&);

} // namespace WidgetRowContent

} // namespace zembrio
