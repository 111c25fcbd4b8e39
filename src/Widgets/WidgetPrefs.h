// The saved state of one placed copy of a widget (WidgetPrefs) and its small companions: which displays it
// shows on, where it sits, its size and notch frame; with their JSON form in the preferences document.
#pragma once

#include "Support/Json.h"
#include "Support/Result.h"
#include "Widgets/JSONValue.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zembrio {

// Seconds from 1 January 2001 00:00:00 UTC to the given time, with fractions: how documents store dates.
double referenceDateSeconds(std::chrono::system_clock::time_point);

// On which displays a desktop copy shows: all of them, the main one, or one display by its display key (the
// display's UUID text). JSON: {"all": {}}, {"main": {}} or {"display": {"_0": key}}.
class ScreenChoice {
public:
    enum class Kind { All, Main, Display };

    static ScreenChoice all() { return ScreenChoice(Kind::All, {}); }
    static ScreenChoice main() { return ScreenChoice(Kind::Main, {}); }
    static ScreenChoice display(std::string displayKey)
    {
        return ScreenChoice(Kind::Display, std::move(displayKey));
    }

    Kind kind() const { return m_kind; }
    // The display key when the choice is one display, else nothing.
    const std::string* displayKey() const { return m_kind == Kind::Display ? &m_displayKey : nullptr; }

    // Fails unless the value is an object with exactly one of the keys "all", "main" and "display" (other
    // keys are ignored), holding an object, and for "display" an object whose "_0" is text.
    static Result<ScreenChoice> decode(const Json&);
    Json encode() const;

    bool operator==(const ScreenChoice&) const = default;

private:
    ScreenChoice(Kind kind, std::string displayKey)
        : m_kind(kind)
        , m_displayKey(std::move(displayKey))
    {
    }

    Kind m_kind;
    std::string m_displayKey; // empty unless m_kind is Display
};

// Where a copy sits on a display, in points. Both keys are required in JSON.
struct WidgetOffset {
    double x { 0 };
    double y { 0 };

    static Result<WidgetOffset> decode(const Json&);
    Json encode() const;
    bool operator==(const WidgetOffset&) const = default;
};

// A copy's size in points. Both keys are required in JSON.
struct WidgetSize {
    double width { 0 };
    double height { 0 };

    static Result<WidgetSize> decode(const Json&);
    Json encode() const;
    bool operator==(const WidgetSize&) const = default;
};

// A copy's frame inside the notch island's canvas, in points. All four keys are required in JSON.
struct WidgetFrame {
    double x { 0 };
    double y { 0 };
    double width { 0 };
    double height { 0 };

    static Result<WidgetFrame> decode(const Json&);
    Json encode() const;
    bool operator==(const WidgetFrame&) const = default;
};

// The state of one copy. A default-made value is the state of a copy that has none saved.
struct WidgetPrefs {
    bool enabled { true };
    ScreenChoice screen { ScreenChoice::main() };
    std::map<std::string, WidgetOffset> offsets; // by display key
    std::map<std::string, JSONValue> settings; // by setting key; a secret setting holds "@keychain"
    std::optional<std::string> copyOf; // the widget a duplicate copies
    std::optional<std::string> theme; // raw theme value; absent means the store's theme
    std::map<std::string, std::string> colors; // colour name to colour text
    std::optional<double> scale;
    std::optional<double> scaleY;
    std::optional<WidgetSize> size;
    bool menuBar { false };
    bool lockScreen { false };
    std::map<std::string, WidgetOffset> lockOffsets; // by display key
    bool onTop { false };
    bool onTopClickThrough { false };
    std::map<std::string, WidgetOffset> topOffsets; // by display key
    bool notch { false };
    std::optional<WidgetFrame> notchFrame;
    std::optional<double> lastUsed; // seconds since the reference date (see referenceDateSeconds)
    std::optional<std::string> stack;
    std::optional<bool> keptInList;

    // Starts from the defaults and reads every key; an absent key, or null, keeps its default. Fails when
    // the value is not an object, or a key holds a value of the wrong type anywhere inside. Unknown keys
    // are ignored. The failure names the key's path, starting with `location` when one is given.
    static Result<WidgetPrefs> decode(const Json&, std::string_view location = {});
    // Every non-optional key, and each optional one only when present.
    Json encode() const;

    bool operator==(const WidgetPrefs&) const = default;
};

} // namespace zembrio
