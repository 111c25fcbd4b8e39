// What the settings form and its floating panel show of one copy, derived afresh from the widget store each
// time they are asked for: the name of the copy edited, its web site, the colour rows, the AI request, and
// the panel's title, estimated height and place beside the pointer.
#pragma once

#include "Platform/ScreenGeometry.h"
#include "Widgets/SettingField.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio {

class WidgetStore;
struct WidgetCopy;

namespace WidgetSettingsContent {

inline constexpr const char* requestPlaceholder = "Change it with AI, e.g. \u201cshow seconds\u201d";
inline constexpr const char* requestFooter
    = "Describe a change in plain words; you'll see a preview before it's applied.";
inline constexpr const char* themesFooter = "Themes restyle widgets built with Zembrio's design kit.";
inline constexpr const char* unthemedNote
    = "Theme choices are saved, but won't affect this widget until it uses Zembrio's design kit.";
inline constexpr const char* restyleRequest
    = "Restyle this widget to use Zembrio's design kit (Card, text styles and color variables) so desktop "
      "themes apply to it. Keep its layout and content.";

// The colour a row's well shows while the copy has no override of its own.
enum class ColorFallback { Accent, White, Grey };

struct ColorRow {
    const char* label;
    const char* help;
    const char* key;
    ColorFallback fallback;
};

// The three overrides, in the form's order.
const std::array<ColorRow, 3>& colorRows();

// The widget's display name and, when the store tells the copy apart, " · " and its summary.
std::string targetName(const WidgetStore&, const WidgetCopy&);
// "For “<target name>”", the theme row's caption.
std::string themeCaption(const WidgetStore&, const WidgetCopy&);

// The request the AI field sends: the text without its spaces and tabs at either end (newlines stay); none
// for a text that is blank that way.
std::optional<std::string> request(std::string_view change);

// The site key of an address text: "https://" put in front when it has no "://", then the host's site key
// when it parses and its scheme is http or https in any letter case; none otherwise.
std::optional<std::string> siteOfAddress(std::string_view address);
// The copy's web site: the site its live page recorded (widgetSites), else the site of its "url" setting
// (the saved value, else the schema default; a value that is not a string gives none).
std::optional<std::string> webSite(
    const WidgetStore&, const WidgetCopy&, const std::map<std::string, std::string>& widgetSites);

// The panel's title: the widget's display name; for a later copy " — " and its summary, or "Copy".
std::string panelTitle(const WidgetStore&, const WidgetCopy&);

// The panel's estimated content height in points: 3.6 units of 38 points, plus per field 1.6 (location),
// 2.2 and the items of its array value (list), 1.5 with help text or 1.0; 4 more when the schema has a "url"
// field or the copy has a recorded site; × 38 + 40, + 50 with fields or + 20 without; within 180 … 620.
double panelHeight(const std::vector<SettingField>& schema, const WidgetStore&, const WidgetCopy&,
    const std::map<std::string, std::string>& widgetSites);

inline constexpr double panelWidth = 400;
inline constexpr double panelMinimumWidth = 360;
inline constexpr double panelMinimumHeight = 180;

// One screen: its whole frame and its work area, in X11's y-down points.
struct PanelScreen {
    ScreenRect frame;
    ScreenRect visible;
};

// The top-left corner of a panel of the frame size beside the pointer: 16 points to its right, or to its left
// when it would pass the right edge; its top 20 points above the pointer; kept inside the work area of the
// first screen that holds the pointer (else the main screen's, else the zero rectangle), the top and right
// edges winning over the bottom and left ones for a panel larger than the area.
ScreenPoint panelOrigin(ScreenPoint pointer, double width, double height,
    const std::vector<PanelScreen>& screens, std::optional<std::size_t> mainScreen);

} // namespace WidgetSettingsContent

} // namespace zembrio
