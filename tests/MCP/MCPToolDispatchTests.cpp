// The dispatcher's answers, tool by tool, with the arguments read leniently; and the reading tools' JSON.
#include "MCP/MCPToolHost.h"

#include "MCP/MCPTools.h"
#include "Platform/Testing/EmptySystemHub.h"
#include "Widgets/WidgetStoreTestSupport.h"

#include <gtest/gtest.h>

using namespace zembrio;
using namespace zembrio::testing;

namespace {

// A hub with one source. It calls back before get returns, so what a test sees depends only on how
// the host passes the answer on.
class CPUHub final : public SystemHub {
public:
    void get(const std::string& source, const ShownCopies&, Callback callback) override
    {
        // The return matters: without it an unknown source would be answered twice, first with the
        // failure and then with the sample.
        if (source != "cpu")
            return callback(failure(unknownSourceText(source)));
        // The keys are given as usage, then cores, while the sample test expects cores first, so
        // the written JSON must not depend on this order.
        callback(Json { { "usage", 12.5 }, { "cores", Json::array({ 1, 2 }) } });
    }
    void perform(const std::string& source, const std::string&, const Json&, const ActionCaller&,
        Callback callback) override
    {
        callback(failure(unknownSourceText(source)));
    }
    void setSubscriptions(const Subscriptions&, std::weak_ptr<SystemClient>) override { }
    void removeClient(const SystemClient&) override { }
};

// A widgets folder with a user widget of three copies, an agent's widget, a community one, an older-format
// widget, a file that said it is no widget and one that failed.
class DispatchHarness : public StoreHarness {
public:
    // The order counts. The files have to be on disk before rescan finds them, and the widgets
    // have to be known before statuses, a schema and a theme are set by id. Ids come from the path
    // below the folder, with a blank turned into an underscore and slashes and dots into hyphens:
    // AI Widgets/Notes.widget/index.jsx becomes AI_Widgets-Notes-widget-index-jsx.
    DispatchHarness()
    {
        std::filesystem::create_directories(resources);
        writeText(resources / "llms.txt", "# Guide\n");
        writeWidget("Clock.jsx");
        writeWidget("AI Widgets/Notes.widget/index.jsx");
        writeWidget("Old.coffee", "command: 'date'\n");
        writeWidget("Helper.jsx");
        writeWidget("Broken.jsx");
        // The community widget also sits in a folder called AI Widgets, so the tests can tell
        // whether a tool goes by that folder name alone when it decides what an agent made.
        writeFileBelow(communityFolder, "AI Widgets/Weather.jsx", widgetText);
        auto& made = make();
        made.rescan();
        // The two statuses have different results in list_widgets: Helper is left out, while
        // Broken stays listed with its message "boom".
        made.setStatus(WidgetStatus::notWidget(), "Helper-jsx");
        made.setStatus(WidgetStatus::error("boom"), "Broken-jsx");
        made.setSchema(
            { field("city", SettingField::Kind::Text), field("units", SettingField::Kind::Toggle) },
            "Clock-jsx");
        made.setTheme(WidgetTheme::Midnight, "Clock-jsx");
        // After both calls Clock has three copies: Clock-jsx itself, Clock-jsx~2 and Clock-jsx~3.
        second = duplicate(made, "Clock-jsx").value().value();
        third = duplicate(made, "Clock-jsx").value().value();
        host = std::make_unique<MCPToolHost>(MCPToolHostServices {
            .queue = queue,
            .defaults = defaults,
            .store = made,
            .hub = hub,
            .resources = resources,
            .socketPath = [this] { return temporary.path() / "mcp.sock"; },
            .peerUser = {},
        });
    }

    // Turns the callback interface into a plain call. Some answers may come only through the
    // queue, so the queue is run before the result is read.
    MCPToolResult call(const std::string& name, const Json& arguments = Json::object())
    {
        std::optional<MCPToolResult> answer;
        host->call(name, arguments, [&](MCPToolResult result) { answer = std::move(result); });
        queue.runPending();
        // A tool that never calls back ends the test with a clear message instead of a read from
        // an empty optional.
        if (!answer)
            throw std::runtime_error("the tool never answered");
        return *answer;
    }

    std::filesystem::path resources { temporary.path() / "resources" };
    CPUHub hub;
    std::string second, third;
    // Declared last so that it is destroyed first, while the hub and the store it was built with
    // still exist.
    std::unique_ptr<MCPToolHost> host;
};

// One call and its whole expected answer; the text is compared exactly, not searched for a part.
struct Case {
    const char* name;
    const char* tool;
    Json arguments;
    std::string text;
    bool isError;
};

// Runs the cases in order on one harness, so what one case changes is still there for the next,
// and reordering a table can change its results. The name is printed on failure to tell the cases
// apart. None of these answers may carry an image.
void expectAnswers(DispatchHarness& harness, const std::vector<Case>& cases)
{
    for (const auto& c : cases) {
        auto result = harness.call(c.tool, c.arguments);
        EXPECT_EQ(result.text, c.text) << c.name;
        EXPECT_EQ(result.isError, c.isError) << c.name;
        EXPECT_FALSE(result.imagePNG) << c.name;
    }
}

} // namespace

TEST(MCPToolDispatch, ReadingToolsAndTheirArguments)
{
    DispatchHarness harness;
    const std::string notFound = ". Use list_widgets to see ids.";
    // Ids and sources are trimmed, but tool names have to match exactly. An id of blanks or of
    // another type counts as absent and shows as "(none)", while a missing source has its own
    // message. A copy's id leads to its widget's code, so Clock-jsx~2 reads Clock.jsx, but
    // Clock-jsx~9 is refused because no such copy exists. The code follows a comment line with the
    // file's path.
    expectAnswers(harness,
        {
            { "a name in another case is no tool", "Read_docs", {}, "Unknown tool Read_docs", true },
            { "the empty name", "", {}, "Unknown tool ", true },
            { "the guide", "read_docs", {}, "# Guide\n", false },
            { "a widget's code", "read_widget", { { "id", "Clock-jsx" } },
                "// Clock.jsx\nexport const render = () => null;\n", false },
            { "an id trimmed", "read_widget", { { "id", "\n Clock-jsx\t" } },
                "// Clock.jsx\nexport const render = () => null;\n", false },
            { "a copy id names its widget", "read_widget", { { "id", "Clock-jsx~2" } },
                "// Clock.jsx\nexport const render = () => null;\n", false },
            { "a copy that does not exist", "read_widget", { { "id", "Clock-jsx~9" } },
                "No widget with id Clock-jsx~9" + notFound, true },
            { "an id of blanks", "read_widget", { { "id", "   " } }, "No widget with id (none)" + notFound,
                true },
            { "an id that is a number", "read_widget", { { "id", 4 } }, "No widget with id (none)" + notFound,
                true },
            { "no source", "sample_source", {}, "Missing argument: source", true },
            { "a source that is no text", "sample_source", { { "source", true } }, "Missing argument: source",
                true },
            { "a source the hub lacks", "sample_source", { { "source", "tides" } },
                "Unknown system source \"tides\"", true },
            { "a sample", "sample_source", { { "source", " cpu " } },
                "{\n  \"cores\" : [\n    1,\n    2\n  ],\n  \"usage\" : 12.5\n}", false },
        });
}

TEST(MCPToolDispatch, AWidgetWhoseFileWentIsReadAsEmpty)
{
    DispatchHarness harness;
    // There is no rescan after the removal, so the store still knows Clock-jsx. The answer is then
    // the path line with no code after it, and not an error.
    std::filesystem::remove(harness.widgetsFolder / "Clock.jsx");
    expectAnswers(harness, { { "gone", "read_widget", { { "id", "Clock-jsx" } }, "// Clock.jsx\n", false } });
}

// A file above the 16 MB cap is read up to the cap, whatever size it has.
TEST(MCPToolDispatch, AWidgetAboveTheCapIsCut)
{
    DispatchHarness harness;
    constexpr std::size_t cap = 16 * 1024 * 1024;
    // The file is 70,000 bytes longer than the cap of 16,777,216 bytes, so a reader that ignored
    // the cap would give a clearly different size.
    std::string code(cap + 70000, 'x');
    // Overwrites the first six characters without changing the length, which lets the test see
    // that the beginning is kept and the end is cut.
    std::copy_n("// big", 6, code.begin());
    writeText(harness.widgetsFolder / "Clock.jsx", code);
    auto text = harness.call("read_widget", { { "id", "Clock-jsx" } }).text;
    // The path line does not count towards the cap: its 13 characters come on top, which makes
    // 16,777,229.
    EXPECT_EQ(text.size(), std::string("// Clock.jsx\n").size() + cap);
    EXPECT_TRUE(text.starts_with("// Clock.jsx\n// big"));
}

TEST(MCPToolDispatch, ListsFourteenSources)
{
    DispatchHarness harness;
    // The tool takes no arguments, and one it does not know is ignored instead of refused.
    auto text = harness.call("list_sources", { { "ignored", 1 } }).text;
    auto end = text.find("\n\n");
    // Has to stop the test here: with end at npos the loop below would not finish, since start
    // would wrap round to 0 after the last line.
    ASSERT_NE(end, std::string::npos);
    std::vector<std::string> lines;
    // Splits the part before the blank line. The last source's line ends exactly at end, so start
    // becomes end + 1 and the loop stops without adding an empty line.
    for (std::size_t start = 0; start < end;) {
        auto next = text.find('\n', start);
        if (next > end)
            next = end;
        lines.push_back(text.substr(start, next - start));
        start = next + 1;
    }
    // An assertion and not an expectation, because front and back below need a list that is not
    // empty.
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines.front(),
        "- system: hostname, user, Linux version, model, chip, uptime, appearance (dark/light), accent "
        "color, idle "
        "time");
    EXPECT_TRUE(lines.back().starts_with("- photos: Pictures folder:"));
    EXPECT_EQ(text.substr(end),
        "\n\nUse with: const cpu = useSystem(\"cpu\"). Call sample_source for exact fields.");
}

TEST(MCPToolDispatch, WritingAndSettingsToolsCheckTheirArguments)
{
    DispatchHarness harness;
    const std::string notFound = "No widget with id (none). Use list_widgets to see ids.";
    const std::string notAIMade
        = "Only widgets made with create_widget can be updated. Use list_widgets to find them.";
    // The table also fixes which check comes first. update_widget without arguments complains
    // about the code, not the id. Updating Clock-jsx with the code "x" is refused for its origin,
    // although "x" is no widget either, so origin is checked before content. set_widget_settings
    // looks up the id before it looks at the values. An unknown id and a widget of another origin
    // get the same refusal from update_widget.
    expectAnswers(harness,
        {
            { "no name", "create_widget", { { "code", "x" } }, "Missing argument: name", true },
            { "a name that is a number", "create_widget", { { "name", 3 }, { "code", "x" } },
                "Missing argument: name", true },
            { "no code", "create_widget", { { "name", "x" } }, "Missing argument: code", true },
            { "update without anything", "update_widget", {}, "Missing argument: code", true },
            { "update of nothing", "update_widget", { { "id", "Nope" }, { "code", "x" } }, notAIMade, true },
            { "update of a user widget", "update_widget", { { "id", "Clock-jsx" }, { "code", "x" } },
                notAIMade, true },
            { "update of a community widget", "update_widget",
                { { "id", "community-AI_Widgets-Weather-jsx" }, { "code", "x" } }, notAIMade, true },
            { "preview of nothing", "preview_widget", {}, notFound, true },
            { "add of nothing", "add_to_desktop", {}, notFound, true },
            { "settings of nothing", "get_widget_settings", {}, notFound, true },
            { "setting nothing", "set_widget_settings", {}, notFound, true },
            { "values as a text", "set_widget_settings", { { "id", "Clock-jsx" }, { "values", "x" } },
                "Missing argument: values", true },
            { "duplicate of nothing", "duplicate_widget", {}, notFound, true },
            { "code that is no widget", "create_widget", { { "name", "x" }, { "code", "hello" } },
                "That isn't a widget: it needs `export const render = …`. Read read_docs for the format.",
                true },
            { "update to code that is no widget", "update_widget",
                { { "id", "AI_Widgets-Notes-widget-index-jsx" }, { "code", "hello" } },
                "That isn't a widget: it needs `export const render = …`.", true },
        });
    // Every name of the catalogue is a tool.
    for (auto name : MCPTools::names)
        EXPECT_FALSE(harness.call(std::string(name)).text.starts_with("Unknown tool")) << name;
}

TEST(MCPToolDispatch, RemovingAndDeleting)
{
    DispatchHarness harness;
    auto& store = *harness.store;
    std::vector<std::filesystem::path> trashed;
    // Stands in for the real Trash: it records the item, deletes it from the disk and reports
    // success without a new location.
    store.trashItem = [&](const std::filesystem::path& item) -> Result<std::optional<std::filesystem::path>> {
        trashed.push_back(item);
        std::filesystem::remove_all(item);
        return std::optional<std::filesystem::path>();
    };
    // The removal of the third copy comes first, so the count below is two of the original three.
    // The community widget is refused although its folder has the agent's folder name.
    expectAnswers(harness,
        {
            { "a copy is removed", "remove_from_desktop", { { "id", harness.third } },
                "Removed Clock from the desktop.", false },
            { "without an id", "remove_from_desktop", {},
                "No widget with id (none). Use list_widgets to see ids.", true },
            { "a user's widget is not deleted", "delete_widget", { { "id", "Clock-jsx" } },
                "Only widgets made with create_widget can be deleted.", true },
            { "nor a community one in a folder of that name", "delete_widget",
                { { "id", "community-AI_Widgets-Weather-jsx" } },
                "Only widgets made with create_widget can be deleted.", true },
            { "an agent's widget is", "delete_widget", { { "id", "AI_Widgets-Notes-widget-index-jsx" } },
                "Moved AI Widgets/Notes.widget/index.jsx to the Trash.", false },
        });
    EXPECT_EQ(store.copies(*store.widget("Clock-jsx")).size(), 2u);
    // The whole Notes.widget folder goes, not just its index.jsx, and it is the only item: the two
    // refused deletions must not have trashed anything.
    EXPECT_EQ(
        trashed, std::vector<std::filesystem::path> { harness.widgetsFolder / "AI Widgets/Notes.widget" });
    // The same tool and the same answer, but a different effect for the first copy: its id is also
    // the widget's, so it is switched off in the preferences and not taken away.
    expectAnswers(harness,
        { { "the first copy is switched off", "remove_from_desktop", { { "id", "Clock-jsx" } },
            "Removed Clock from the desktop.", false } });
    EXPECT_FALSE(store.prefs("Clock-jsx").enabled);
}

TEST(MCPToolDispatch, Themes)
{
    DispatchHarness harness;
    auto& store = *harness.store;
    const std::string themes
        = "liquid-glass, frosted, clear, solid, wallpaper, midnight, paper, terminal, neon, pastel";
    // The cases build on each other. The desktop goes to Paper and then to Liquid Glass, so when
    // Clock-jsx drops the Midnight theme set by the harness, its answer names Liquid Glass, the
    // theme it now follows. The note about the blur comes only with the desktop's theme. "default"
    // is accepted for a copy but not for the desktop, which has nothing to fall back on.
    expectAnswers(harness,
        {
            { "neither theme nor colors", "set_theme", {}, "Give a theme, or colors with an id.", true },
            { "colors that are no object", "set_theme", { { "colors", "red" } },
                "Give a theme, or colors with an id.", true },
            { "the desktop's theme", "set_theme", { { "theme", "paper" } }, "The desktop theme is now Paper.",
                false },
            { "glass on the desktop", "set_theme", { { "theme", "liquid-glass" } },
                "The desktop theme is now Liquid Glass. (This computer shows a blur instead: Liquid Glass is "
                "not "
                "available on Linux.)",
                false },
            { "glass for one copy", "set_theme", { { "theme", "liquid-glass" }, { "id", harness.second } },
                "Clock now uses Liquid Glass.", false },
            { "default needs a copy", "set_theme", { { "theme", "default" } },
                "The desktop needs a specific theme.", true },
            { "default for a copy follows the desktop", "set_theme",
                { { "theme", "default" }, { "id", "Clock-jsx" } }, "Clock now uses Liquid Glass.", false },
            { "a name in capitals", "set_theme", { { "theme", "Midnight" } },
                "Unknown theme Midnight. Themes: " + themes, true },
            { "an unknown copy", "set_theme", { { "theme", "neon" }, { "id", "nope" } },
                "No widget with id nope. Use list_widgets to see ids.", true },
        });
    // The refused calls at the end of the table must have left this as it was.
    EXPECT_EQ(store.theme(), WidgetTheme::LiquidGlass);
    EXPECT_EQ(store.theme(harness.second), WidgetTheme::LiquidGlass);
    // An empty theme means following the desktop, unlike the second copy, which holds Liquid Glass
    // as its own choice.
    EXPECT_FALSE(store.prefs("Clock-jsx").theme);
}

TEST(MCPToolDispatch, Colors)
{
    DispatchHarness harness;
    auto& store = *harness.store;
    // Gives the null in the table a colour to clear; otherwise that case would pass without
    // clearing anything.
    store.setColor("text", "#ffffff", "Clock-jsx");
    // Each answer sums up the colours now set, so an empty object simply reports accent #FF375F
    // again. Entries that cannot be used are gathered behind "Not applied" and make the answer an
    // error, while the accent set before survives. The word "theme" clears a colour in any case,
    // as null does. When colors are given, the unknown theme "nope" is not reported, and Clock
    // keeps the harness's Midnight.
    expectAnswers(harness,
        {
            { "colors without an id", "set_theme", { { "colors", Json::object() } },
                "`colors` needs the id of a widget or copy.", true },
            { "colors of an unknown widget", "set_theme", { { "colors", Json::object() }, { "id", "nope" } },
                "No widget with id nope. Use list_widgets to see ids.", true },
            { "one set in capitals, one cleared", "set_theme",
                { { "colors", { { "accent", "#FF375F" }, { "text", nullptr } } }, { "id", "Clock-jsx" } },
                "Clock: accent #FF375F.", false },
            { "nothing to change", "set_theme", { { "colors", Json::object() }, { "id", "Clock-jsx" } },
                "Clock: accent #FF375F.", false },
            { "a colour name and an unknown key", "set_theme",
                { { "colors", { { "background", "red" }, { "glow", "#ffffff" } } }, { "id", "Clock-jsx" } },
                "Clock: accent #FF375F.\nNot applied: background must be a hex color like #ff375f (or null "
                "to follow "
                "the theme). Unknown color \"glow\"; use accent, text, background.",
                true },
            { "theme also cleared by its word, a bad theme ignored", "set_theme",
                { { "colors", { { "accent", "THEME" } } }, { "theme", "nope" }, { "id", "Clock-jsx" } },
                "Clock: all colors follow the theme. Theme: Midnight.", false },
        });
    EXPECT_TRUE(store.prefs("Clock-jsx").colors.empty());
}

TEST(MCPToolDispatch, ListsTheWidgetsThatAreWidgets)
{
    DispatchHarness harness;
    auto text = harness.call("list_widgets").text;
    // The slashes of ids and paths are escaped, as the platform's writer does.
    auto listed = Json::parse(text);
    // Comparing parsed values ignores spacing and key order, but the order of the widgets counts.
    // Helper.jsx and Old.coffee are missing from the list. "copies" names only the additional
    // copies, since the first one shares the widget's own id, and keys such as "error" or
    // "settings" appear only where there is something to tell.
    Json expected = Json::parse(R"([
        {"id": "AI_Widgets-Notes-widget-index-jsx", "name": "Notes", "from": "ai", "onDesktop": true},
        {"id": "Broken-jsx", "name": "Broken", "from": "user", "onDesktop": true, "error": "boom"},
        {"id": "Clock-jsx", "name": "Clock", "from": "user", "onDesktop": true, "settings": ["city", "units"],
         "theme": "midnight", "copies": [{"id": "Clock-jsx~2", "label": "Copy 2", "onDesktop": true},
                                         {"id": "Clock-jsx~3", "label": "Copy 3", "onDesktop": true}]},
        {"id": "community-AI_Widgets-Weather-jsx", "name": "AI Widgets / Weather", "from": "community", "onDesktop": false}
    ])");
    EXPECT_EQ(listed, expected) << text;
}

TEST(MCPToolDispatch, AnEmptyFolderListsAsAnEmptyArray)
{
    StoreHarness harness;
    auto& store = harness.make();
    store.rescan();
    EmptySystemHub hub;
    MCPToolHost host({ harness.queue, harness.defaults, store, hub, harness.temporary.path(),
        [&] { return harness.temporary.path() / "mcp.sock"; }, {} });
    // With no widgets the text is a bare pair of brackets, so a caller can still parse it as an
    // array.
    EXPECT_EQ(host.listWidgets(), "[]");
}

TEST(MCPToolHostJSON, WritesThePlatformsPrettyForm)
{
    // The keys are given as b, a, c and have to come out sorted. The value also holds an empty
    // object, an empty array and a slash, each with its own rule: empty containers stay on one
    // line, and the slash is written with a backslash before it.
    Json value = Json::parse(R"({"b": [1, "a/b", {}], "a": {"z": null, "y": true}, "c": []})");
    EXPECT_EQ(MCPToolHost::prettyJSON(value, 1000),
        "{\n  \"a\" : {\n    \"y\" : true,\n    \"z\" : null\n  },\n  \"b\" : [\n    1,\n    \"a\\/b\",\n    "
        "{}\n  ],\n"
        "  \"c\" : []\n}");
    // A bare string is a valid value too, and the quotes around it are part of the output.
    EXPECT_EQ(MCPToolHost::prettyJSON(Json("tab\there \"q\""), 1000), "\"tab\\there \\\"q\\\"\"");
}

// The limit applies to the JSON text with its quotes. "abc" makes five characters and fits a limit
// of 5. "abcd" makes six, so the first five stay, the closing quote is lost and the marker follows
// on a new line, which means a cut text no longer parses. Characters are counted as a reader sees
// them: two flags are four code points but count as two, and with the quotes they just fit a limit
// of 4.
TEST(MCPToolHostJSON, CutsAfterTheLimitsCharacters)
{
    struct Case {
        const char* name;
        std::string text; // the JSON string's content; its JSON text has two more characters
        std::size_t limit;
        std::string expected;
    };
    const std::vector<Case> cases {
        { "exactly the limit", "abc", 5, "\"abc\"" },
        { "one over the limit", "abcd", 5, "\"abcd\n… (truncated)" },
        { "multi-byte characters count once", "ééé", 5, "\"ééé\"" },
        { "a flag counts once", "🇫🇷🇩🇪", 4, "\"🇫🇷🇩🇪\"" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MCPToolHost::prettyJSON(Json(c.text), c.limit), c.expected) << c.name;
}

TEST(MCPToolHostJSON, TheGuideOrWhatSaysItIsMissing)
{
    TemporaryFolder folder;
    // A missing guide gives a sentence the agent can read, not an exception.
    EXPECT_EQ(MCPToolHost::docs(folder.path()), "Documentation is missing from this build.");
    // Written after the first call, so the second one also shows that the missing guide was not
    // remembered.
    writeText(folder.path() / "llms.txt", "# Widgets\n");
    EXPECT_EQ(MCPToolHost::docs(folder.path()), "# Widgets\n");
}
