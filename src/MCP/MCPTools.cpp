// The fixed catalogue of the agent tools.
#include "MCP/MCPTools.h"

#include "Support/PlatformTexts.h"
#include "Widgets/WidgetTheme.h"

#include <string>
#include <utility>
#include <vector>

namespace zembrio::MCPTools {

namespace {

// Only the tool's own description goes through platformText; the descriptions inside the
// properties are stored as given, so wording that has to differ by platform belongs in the tool
// description. Nothing here checks that the names in required are keys of properties, so the two
// must be kept in step by hand.
Json tool(
    std::string_view name, std::string_view description, Json properties, std::vector<std::string> required)
{
    return { { "name", name }, { "description", platformText(description) },
        { "inputSchema",
            { { "type", "object" }, { "properties", std::move(properties) }, { "required", required } } } };
}

// The schema of a string argument. Without a description the key is left out altogether, so text()
// gives just {"type": "string"}, as the plain "id" arguments use it.
Json text(std::string_view description = {})
{
    Json schema { { "type", "string" } };
    if (!description.empty())
        schema["description"] = description;
    return schema;
}

// The schema of an argument whose keys are not fixed here, such as a widget's own settings. It
// lists no properties, so the description is the one place where the agent learns which keys and
// values fit.
Json object(std::string_view description)
{
    return { { "type", "object" }, { "description", description } };
}

// The names come from WidgetTheme::allCases, so a theme added there shows up in the schema of
// set_theme with no change here. "default" is added by hand as the value that makes a copy follow
// the desktop's theme again.
Json themeNames()
{
    Json names = Json::array();
    for (auto theme : WidgetTheme::allCases)
        names.push_back(WidgetTheme(theme).rawValue());
    names.push_back("default");
    return names;
}

// Entries are answered in the order they are added, and that order matches the names array in the
// header. Nothing compares the two, so a tool that is added, renamed or moved here needs the same
// change there.
Json build()
{
    // The properties of a tool without arguments. It is made an object on purpose, so that the
    // schema says "properties": {}, since JSON Schema wants an object in that place even when
    // there is nothing to list.
    Json none = Json::object();
    Json all = Json::array();
    all.push_back(tool("read_docs",
        "Read the Zembrio widget guide, API reference, design kit and examples. Read this before writing a "
        "widget.",
        none, {}));
    all.push_back(tool("list_sources",
        "List the native macOS data sources widgets can use with useSystem(), with what each provides.", none,
        {}));
    // The source is a free string with examples, not an enum, so the schema lets an unknown name
    // through and the check is left to the dispatcher.
    all.push_back(
        tool("sample_source", "Get a live sample of one data source, to see the exact shape of its data.",
            { { "source", text("e.g. \"cpu\", \"battery\", \"nowPlaying\"") } }, { "source" }));
    all.push_back(tool("list_widgets",
        "List installed widgets: id, name, where they come from, whether they're on the desktop, their "
        "settings, extra copies, and errors.",
        none, {}));
    all.push_back(tool("read_widget", "Read a widget's source code by id.", { { "id", text() } }, { "id" }));
    all.push_back(tool("create_widget",
        "Create a new widget from one complete JSX file. It's saved off the desktop and rendered off-screen; "
        "the result includes a screenshot, any errors and \"Heads up\" notes (for example, a widget that "
        "won't "
        "follow themes or resize). Fix problems with update_widget, then call add_to_desktop.",
        { { "name", text("Short display name") },
            { "code", text("The complete JSX file, including export const meta and export const render") } },
        { "name", "code" }));
    all.push_back(tool("update_widget",
        "Replace the code of a widget created with create_widget, and return a new screenshot and errors.",
        { { "id", text() }, { "code", text("The complete new JSX file") } }, { "id", "code" }));
    // Built apart from the call because text() knows only a type and a description; the enum is
    // added to that schema afterwards. The argument is not among the required ones, so an agent
    // may leave it out.
    Json appearance = text("Defaults to the system appearance");
    appearance["enum"] = { "light", "dark" };
    all.push_back(tool("preview_widget", "Render a widget off-screen and return a screenshot and errors.",
        { { "id", text() }, { "appearance", appearance } }, { "id" }));
    all.push_back(tool("add_to_desktop",
        "Show a widget (or one copy of it) on the desktop. If it runs shell commands, the user is asked to "
        "approve them first.",
        { { "id", text() } }, { "id" }));
    all.push_back(tool("remove_from_desktop",
        "Take a widget off the desktop (it stays installed). For an extra copy (id ending in ~N), the copy "
        "is "
        "removed.",
        { { "id", text() } }, { "id" }));
    all.push_back(tool("get_widget_settings",
        "Show the settings a widget offers (from its `export const settings`) and the current values of one "
        "copy. Use this to see what can be changed without editing code.",
        { { "id", text("Widget id, or a copy id like weather-widget-index-jsx~2") } }, { "id" }));
    // Both arguments are required, but the values may be partial: a key that is not sent keeps its
    // present value, so the agent need not read and resend all settings to change one.
    all.push_back(tool("set_widget_settings",
        "Change settings of one widget copy, e.g. {\"symbols\": [\"AAPL\", \"TSLA\"]} or {\"location\": "
        "{\"city\": \"Tokyo\", \"lat\": 35.68, \"lon\": 139.69}}. Prefer this over editing code when the "
        "user "
        "wants different data, places or options. The widget updates immediately.",
        { { "id", text() },
            { "values", object("Setting keys and new values; other settings keep their values") } },
        { "id", "values" }));
    Json theme { { "type", "string" }, { "enum", themeNames() } };
    // Nothing is required, because the arguments work in several combinations: a theme alone is
    // for the desktop, a theme with an id is for one copy, and colors go with an id. That colors
    // need an id is said in the description only; the schema does not express it.
    all.push_back(tool("set_theme",
        "Change how widgets look. `theme` without an id sets the desktop's theme; with an id it sets that "
        "widget copy's theme (\"default\" follows the desktop). `colors` (needs an id) overrides the theme's "
        "colors for that copy: accent (highlights), text and background, each a hex like #ff375f, or null to "
        "follow the theme again. Themes and colors restyle widgets built with the design kit's Card.",
        { { "theme", theme },
            { "colors",
                object("Optional, with id: {\"accent\": \"#ff375f\", \"text\": \"#ffffff\", \"background\": "
                       "\"#101018\"}; a null value clears that color") },
            { "id", text("Optional widget or copy id") } },
        {}));
    // Only the id is required; a copy can be asked for without any settings.
    all.push_back(tool("duplicate_widget",
        "Put another copy of a widget on the desktop with its own settings, e.g. a second Weather widget for "
        "another city. Returns the new copy's id.",
        { { "id", text() }, { "settings", object("Settings for the new copy (optional)") } }, { "id" }));
    all.push_back(tool("delete_widget", "Delete a widget created with create_widget (moves it to the Trash).",
        { { "id", text() } }, { "id" }));
    return all;
}

} // namespace

const Json& definitions()
{
    // A function-local static is initialized once, even when several threads make the first call
    // together, and lives until the program ends, so callers may keep the reference. The platform
    // texts are looked up during that one build.
    static const Json table = build();
    return table;
}

} // namespace zembrio::MCPTools
