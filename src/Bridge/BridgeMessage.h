// The native form of one message that a widget page posts: one case per kind, read strictly from the JSON
// object the page sent.
#pragma once

#include "Bridge/GlassItem.h"
#include "Bridge/PageRect.h"
#include "Bridge/WebViewItem.h"
#include "Support/Json.h"
#include "Widgets/SettingField.h"
#include "Widgets/WidgetMeta.h"
#include "Widgets/WidgetPrefs.h"
#include "Widgets/WidgetStatus.h"

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zembrio {

struct BridgeMessage {
    struct Run {
        std::string command;
        bool operator==(const Run&) const = default;
    };
    struct Rects {
        std::vector<PageRect> rects;
        bool operator==(const Rects&) const = default;
    };
    struct DockTabs {
        std::vector<PageRect> rects;
        bool operator==(const DockTabs&) const = default;
    };
    // What a page reports for one widget copy; owners record its status as the widget's. A page never reports
    // "loading".
    struct Status {
        std::string id;
        WidgetStatus status { WidgetStatus::error({}) };
        std::optional<Json> meta; // the exported metadata object, only for ok
        std::vector<SettingField> settings; // only for ok
        bool resizable { false };
        bool themed { true };
        bool operator==(const Status&) const = default;
    };
    struct Resized {
        std::string id;
        std::optional<double> scale;
        std::optional<double> scaleY;
        std::optional<WidgetSize> size;
        bool operator==(const Resized&) const = default;
    };
    struct Preview {
        PreviewReport report;
        bool operator==(const Preview&) const = default;
    };
    struct Moved {
        std::string id;
        WidgetOffset offset;
        // A place the page chose by itself for a copy without one ("auto"), with the page size it was chosen
        // in when the message gave a usable one.
        bool automatic { false };
        std::optional<WidgetSize> pageSize;
        bool operator==(const Moved&) const = default;
    };
    // A widget moved or resized with the pointer, from the press that starts it to the release.
    enum class Gesture { Move, Resize };
    struct Dragging {
        bool active { false };
        Gesture gesture { Gesture::Move };
        bool operator==(const Dragging&) const = default;
    };
    struct SystemSubscriptions {
        std::map<std::string, std::optional<double>> sources; // interval in seconds; none: the default
        bool operator==(const SystemSubscriptions&) const = default;
    };
    struct Glass {
        std::vector<GlassItem> items;
        bool operator==(const Glass&) const = default;
    };
    struct WebViews {
        std::vector<WebViewItem> items;
        bool operator==(const WebViews&) const = default;
    };
    struct ContextMenu {
        std::string id;
        bool operator==(const ContextMenu&) const = default;
    };
    struct SystemGet {
        std::string source;
        bool operator==(const SystemGet&) const = default;
    };
    struct SystemAction {
        std::string source;
        std::string action;
        Json arguments = Json::object(); // as the page sent it
        // The copy whose widget asks, when the page says; the bridge believes it only for a copy the page
        // shows.
        std::optional<std::string> copy;
        bool operator==(const SystemAction& other) const
        {
            return source == other.source && action == other.action && arguments == other.arguments
                && copy == other.copy;
        }
    };
    struct StackSelect {
        std::string stack;
        std::string widget;
        bool operator==(const StackSelect&) const = default;
    };
    struct Fetch {
        std::optional<std::string> owner;
        std::string url;
        std::string method { "GET" };
        std::map<std::string, std::string> headers;
        std::optional<std::string> body;
        bool operator==(const Fetch&) const = default;
    };
    struct OpenURL {
        std::string url;
        bool operator==(const OpenURL&) const = default;
    };
    struct Log {
        std::string message;
        bool operator==(const Log&) const = default;
    };
    struct Ready {
        bool operator==(const Ready&) const = default;
    };
    // The page is about to run the widget's code; posted only when the running widget changes, so the last
    // one names the widget to blame when the page stops answering.
    struct Running {
        std::string widget; // the widget id
        bool operator==(const Running&) const = default;
    };

    using Case = std::variant<Run, Rects, DockTabs, Status, Resized, Preview, Moved, Dragging,
        SystemSubscriptions, Glass, WebViews, ContextMenu, SystemGet, SystemAction, StackSelect, Fetch,
        OpenURL, Log, Ready, Running>;

    Case value;

    // The whole parser: nothing when the body is not an object, its "type" is not one of the twenty kinds
    // (matched exactly), or a required field of the kind is missing or of the wrong JSON type. Optional
    // fields of the wrong type take their defaults; other fields are ignored.
    static std::optional<BridgeMessage> read(const Json& body);

    // The case when it is of that kind.
    template <typename Kind> const Kind* as() const { return std::get_if<Kind>(&value); }

    bool operator==(const BridgeMessage&) const = default;
};

} // namespace zembrio
