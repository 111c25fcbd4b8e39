// The settings form's and panel's derived values.
#include "App/WidgetSettingsContent.h"

#include "Desktop/HiddenElements.h"
#include "Support/GLibPtr.h"
#include "Widgets/WidgetStore.h"

#include <algorithm>
#include <glib.h>

namespace zembrio::WidgetSettingsContent {

// Derives what the settings form and its panel show from a widget copy, the store and the recorded
// sites, and keeps no state between calls beyond one constant table. Captions build on each other:
// themeCaption wraps targetName. webSite finds an address and hands it to siteOfAddress, which
// checks it and leaves the site key to HiddenElements. panelHeight estimates from the schema and
// stored list values, while panelOrigin is plain geometry over the screens it is given.
const std::array<ColorRow, 3>& colorRows()
{
    static const std::array<ColorRow, 3> rows { {
        { "Accent", "Highlights, today, selected chips", "accent", ColorFallback::Accent },
        { "Text", "Labels and numbers", "text", ColorFallback::White },
        { "Background", "The card behind it", "background", ColorFallback::Grey },
    } };
    return rows;
}

std::string targetName(const WidgetStore& store, const WidgetCopy& copy)
{
    std::string name = store.displayName(copy.widget);
    // A copy without a summary shows the bare display name.
    if (auto summary = store.copySummary(copy))
        name += " \u00b7 " + *summary;
    return name;
}

std::string themeCaption(const WidgetStore& store, const WidgetCopy& copy)
{
    return "For \u201c" + targetName(store, copy) + "\u201d";
}

std::optional<std::string> request(std::string_view change)
{
    auto first = change.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::nullopt;
    auto last = change.find_last_not_of(" \t");
    // A character other than space or tab exists here, so last is valid: "  show seconds" gives
    // first 2, last 13 and a length of 12.
    return std::string(change.substr(first, last - first + 1));
}

std::optional<std::string> siteOfAddress(std::string_view address)
{
    // An address with white space or control characters in it does not parse, as a strict URL reader has it.
    if (std::any_of(address.begin(), address.end(), [](char byte) {
            // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fail the <=
            // 0x20 test, so they are compared unsigned.
            auto code = static_cast<unsigned char>(byte);
            return code <= 0x20 || code == 0x7f;
        }))
        return std::nullopt;
    std::string text(address);
    // g_uri_parse accepts only absolute URIs, so "example.com/a" needs a scheme before it can
    // parse.
    if (text.find("://") == std::string::npos)
        text = "https://" + text;
    GUniquePtr<GUri> uri(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!uri)
        return std::nullopt;
    // GLib hands the scheme back as written; "HTTPS://" is a web address all the same.
    GUniquePtr<char> scheme(g_ascii_strdown(g_uri_get_scheme(uri.get()), -1));
    std::string_view lowered(scheme.get());
    if (lowered != "http" && lowered != "https")
        return std::nullopt;
    const char* host = g_uri_get_host(uri.get());
    return HiddenElements::site(host ? std::optional<std::string_view>(host) : std::nullopt);
}

std::optional<std::string> webSite(
    const WidgetStore& store, const WidgetCopy& copy, const std::map<std::string, std::string>& widgetSites)
{
    // A recorded site wins and is returned as it stands, without passing through siteOfAddress.
    if (auto recorded = widgetSites.find(copy.id); recorded != widgetSites.end())
        return recorded->second;
    auto settings = store.settings(copy.id);
    const std::string* address = nullptr;
    // Declared outside the loop because address points into it after the loop ends.
    std::optional<JSONValue> fallback;
    // A saved "url" hides the schema default even when it is not a string; the default is looked
    // up only when nothing is saved.
    if (auto saved = settings.find("url"); saved != settings.end()) {
        address = saved->second.string();
    } else if (auto schema = store.schemas().find(copy.widget.id); schema != store.schemas().end()) {
        for (const SettingField& field : schema->second) {
            if (field.key == "url") {
                fallback = field.defaultValue;
                address = fallback->string();
                break;
            }
        }
    }
    if (!address)
        return std::nullopt;
    return siteOfAddress(*address);
}

std::string panelTitle(const WidgetStore& store, const WidgetCopy& copy)
{
    std::string title = store.displayName(copy.widget);
    // Only a numbered copy gets a suffix, whereas targetName adds a summary whenever there is one.
    if (copy.number())
        title += " \u2014 " + store.copySummary(copy).value_or("Copy");
    return title;
}

double panelHeight(const std::vector<SettingField>& schema, const WidgetStore& store, const WidgetCopy& copy,
    const std::map<std::string, std::string>& widgetSites)
{
    double units = 3.6;
    bool hasURL = false;
    for (const SettingField& field : schema) {
        if (field.key == "url")
            hasURL = true;
        switch (field.kind) {
        case SettingField::Kind::Location:
            units += 1.6;
            break;
        case SettingField::Kind::List: {
            units += 2.2;
            // A value that is no array adds nothing beyond the base 2.2.
            JSONValue value = store.value(field, copy.id);
            if (const auto* items = value.array())
                units += static_cast<double>(items->size());
            break;
        }
        default:
            units += field.help ? 1.5 : 1.0;
        }
    }
    // Added once, even when both conditions hold.
    if (hasURL || widgetSites.contains(copy.id))
        units += 4.0;
    // A three-item list and one plain field with help make 3.6 + 2.2 + 3 + 1.5 = 10.3 units, so
    // 391.4 + 40 + 50 = 481.4 points.
    double height = units * 38 + 40 + (schema.empty() ? 20 : 50);
    return std::clamp(height, 180.0, 620.0);
}

ScreenPoint panelOrigin(ScreenPoint pointer, double width, double height,
    const std::vector<PanelScreen>& screens, std::optional<std::size_t> mainScreen)
{
    ScreenRect visible;
    // The whole frame is tested, not the work area, so a pointer over a reserved edge still finds
    // its screen.
    auto holding = std::find_if(screens.begin(), screens.end(),
        [&](const PanelScreen& screen) { return screen.frame.contains(pointer); });
    if (holding != screens.end())
        visible = holding->visible;
    else if (mainScreen && *mainScreen < screens.size())
        visible = screens[*mainScreen].visible;
    double x = pointer.x + 16;
    // With a right edge at 1920, a pointer at 1700 and a width of 400, 1716 + 400 passes the edge
    // and x becomes 1284.
    if (visible.maxX() < x + width)
        x = pointer.x - width - 16;
    // std::clamp would be undefined for a panel wider than the area, where the limits cross. Here
    // a width of 400 in an area from 0 to 360 gives -40.
    x = std::min(std::max(x, visible.x), visible.maxX() - width);
    // Y grows downwards here: the top edge sits 20 points above the pointer, and the top of the work area
    // wins over its bottom.
    double y = std::max(visible.y, std::min(pointer.y - 20, visible.maxY() - height));
    return { x, y };
}

} // namespace zembrio::WidgetSettingsContent
