// Creating and rewriting agent-made widgets, the approval asked before one goes on the desktop, and the copy
// tools, against a real widgets folder with scripted renders and answers.
#include "MCPToolTestSupport.h"

#include "MCP/WidgetApproval.h"

#include <gtest/gtest.h>

using namespace zembrio;
using namespace zembrio::testing;

namespace {

// Exports no command, declares no hosts and touches no files, so it gives the approval nothing to
// ask about.
constexpr const char* plainCode = "export const render = () => <div>Hi</div>;";
// The exported `command` is what makes the approval treat this code as running shell commands.
constexpr const char* commandCode = "export const command = \"date\";\nexport const render = () => null;";

// Reads the exact bytes, without newline translation, so a missing or extra line feed shows up in
// a comparison. A file that can't be opened reads as an empty string.
std::string fileText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

} // namespace

TEST(MCPWritingTools, CreateSavesIntoAIWidgetsOffTheDesktop)
{
    ToolHarness harness;
    // The hex escape ends at P, which is no hex digit, so the string is the four bytes 0x89, P, N,
    // G compared below.
    harness.previews.answer.image = PagePicture { "\x89PNG", 10, 10 };
    // The code comes wrapped in prose and a Markdown fence, as a chat answer might be; what lies
    // outside the fence must not reach the file.
    auto result = harness.call("create_widget",
        { { "name", "Clock" },
            { "code", "Here it is:\n```jsx\n" + std::string(plainCode) + "\n```\nEnjoy." } });
    EXPECT_FALSE(result.isError) << result.text;
    // The id follows from the path below the widgets folder: in "AI
    // Widgets/clock.widget/index.jsx" the space becomes an underscore, and slashes and dots become
    // hyphens.
    EXPECT_TRUE(
        result.text.starts_with("Created AI_Widgets-clock-widget-index-jsx (not on the desktop yet).\n"))
        << result.text;
    EXPECT_TRUE(result.text.ends_with("\nScreenshot attached (glass is approximated in previews)."));
    EXPECT_EQ(result.imagePNG, (std::vector<std::uint8_t> { 0x89, 'P', 'N', 'G' }));
    // The fenced block, its last line feed included.
    EXPECT_EQ(
        fileText(harness.widgetsFolder / "AI Widgets/clock.widget/index.jsx"), std::string(plainCode) + "\n");
    EXPECT_FALSE(harness.store->prefs("AI_Widgets-clock-widget-index-jsx").enabled);
    // Creating a widget renders it once, which is where the screenshot comes from. Tests that
    // count renders later have to clear this one first.
    ASSERT_EQ(harness.previews.renders.size(), 1u);
    EXPECT_EQ(harness.previews.renders[0].entry, "AI Widgets/clock.widget/index.jsx");
    EXPECT_EQ(harness.previews.renders[0].root, harness.widgetsFolder);

    // The same name again gets the next free folder; a name of symbols alone the slug of no name.
    EXPECT_EQ(harness.create("Clock", plainCode), "AI_Widgets-clock_2-widget-index-jsx");
    EXPECT_TRUE(std::filesystem::exists(harness.widgetsFolder / "AI Widgets/clock 2.widget/index.jsx"));
    // The fallback slug is "widget", and the folder adds its own ".widget", hence the word twice
    // in the id.
    EXPECT_EQ(harness.create("!!!", plainCode), "AI_Widgets-widget-widget-index-jsx");
}

// Follows one widget with three copies through a rewrite that adds a command: the file is replaced
// at once, the copies leave the desktop, and their settings survive.
TEST(MCPWritingTools, UpdateThatNeedsApprovalAgainSwitchesOffEveryCopy)
{
    ToolHarness harness;
    auto id = harness.create("Notes", plainCode);
    // The field has to be known before a copy can be given a value for it.
    harness.store->setSchema(
        { SettingField("city", SettingField::Kind::Text, "City", JSONValue("Oslo")) }, id);
    harness.enable(id);
    // The copy comes wrapped in two layers, and both must hold a value for the test to go on.
    auto second = harness.duplicate(*harness.store, id, {}).value().value();
    ASSERT_TRUE(harness.applySettings(*harness.store, { { "city", JSONValue("Rome") } }, second));
    auto third = harness.duplicate(*harness.store, id, {}).value().value();
    // Leaves two of three copies on the desktop. The reply counts those it takes off, so it says 2
    // although the widget has 3.
    harness.store->updatePrefs(third, [](WidgetPrefs& prefs) { prefs.enabled = false; });

    auto result = harness.call("update_widget", { { "id", id }, { "code", commandCode } });
    EXPECT_TRUE(result.text.starts_with("Updated " + id
        + ". It runs shell commands, so its 2 copies were taken off the desktop (each keeps its settings) "
          "until "
          "add_to_desktop is approved again.\n"))
        << result.text;
    // The new code is saved without waiting for approval; what is held back is the widget's place
    // on the desktop.
    EXPECT_EQ(fileText(harness.widgetsFolder / "AI Widgets/notes.widget/index.jsx"), commandCode);
    for (const auto& copy : { id, second, third })
        EXPECT_FALSE(harness.store->prefs(copy).enabled) << copy;
    // The copies stay, with their settings.
    EXPECT_EQ(harness.store->copies(*harness.store->widget(id)).size(), 3u);
    EXPECT_EQ(harness.store->prefs(second).settings.at("city"), JSONValue("Rome"));

    // Rewritten again while off the desktop: nothing to take off, and nothing said.
    result = harness.call("update_widget", { { "id", id }, { "code", commandCode } });
    EXPECT_TRUE(result.text.starts_with("Updated " + id + ".\n")) << result.text;
}

// First checks the comparison of old and new code by itself, then that update_widget acts on its
// result.
TEST(MCPWritingTools, ReapprovalReasons)
{
    struct Case {
        const char* name;
        const char* before;
        const char* after;
        // Empty when the rewrite may stay on the desktop without asking again.
        std::optional<WidgetApproval::Reason> reason;
    };
    const std::string hosts = "export const meta = { network: [\"a.example\"] };";
    // Commands need approval after any rewrite, even an unchanged one. Hosts and files are
    // compared with the old code: a dropped host or a file access that was there before gives no
    // reason.
    const Case cases[] = {
        { "commands, as before", commandCode, commandCode, WidgetApproval::Reason::Commands },
        { "nothing asked", plainCode, plainCode, std::nullopt },
        { "a new host", "export const meta = { network: [\"a.example\"] };",
            "export const meta = { network: [\"a.example\", \"b.example\"] };",
            WidgetApproval::Reason::NewHosts },
        { "a host dropped", "export const meta = { network: [\"a.example\", \"b.example\"] };",
            "export const meta = { network: [\"a.example\"] };", std::nullopt },
        { "files now", plainCode, "const f = useFolder(\"~\");", WidgetApproval::Reason::Files },
        { "files before too", "const f = useFolder(\"~\");", "const g = useFolder(\"~\");", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(WidgetApproval::reapprovalReason(c.before, c.after), c.reason) << c.name;

    // A new host takes the one copy on the desktop off, and says why.
    ToolHarness harness;
    auto id = harness.create(
        "Feed", "export const meta = { network: [\"a.example\"] };\n" + std::string(plainCode));
    harness.enable(id);
    // The number of hosts stays at one, but b.example was not declared before, so it counts as
    // new. The code calls no useFetch: for this check the declaration is enough.
    auto result = harness.call("update_widget",
        { { "id", id },
            { "code", "export const meta = { network: [\"b.example\"] };\n" + std::string(plainCode) } });
    EXPECT_TRUE(result.text.starts_with("Updated " + id
        + ". It now loads data from new hosts, so it was taken off the desktop until add_to_desktop is "
          "approved "
          "again.\n"))
        << result.text;
    EXPECT_FALSE(harness.store->prefs(id).enabled);
}

// Makes the same call three times: unanswered, refused and allowed. The preference changes with
// the last one.
TEST(MCPWritingTools, AddToDesktopAsksWhenTheWidgetRunsCommands)
{
    ToolHarness harness;
    auto id = harness.create(
        "Shell", "export const meta = { network: [\"*\", \"b.example\"] };\n" + std::string(commandCode));
    // Drops the render made by create(), so the one counted below belongs to the question.
    harness.previews.renders.clear();
    // These stand for what the widget tried to run while it was rendered; seven is one more than
    // the question lists.
    for (int i = 1; i <= 7; ++i)
        harness.previews.answer.attemptedCommands.push_back("echo " + std::to_string(i));

    // Closed without an answer: declined, nothing changes.
    auto result = harness.call("add_to_desktop", { { "id", id } });
    // The script is empty, so runModal returns 2, the number of buttons. That is not the index of
    // Allow, and anything else counts as a refusal.
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.text,
        "The user declined to add shell because it runs shell commands. Consider using the useSystem data "
        "API "
        "instead.");
    EXPECT_FALSE(harness.store->prefs(id).enabled);
    ASSERT_EQ(harness.questions.shown.size(), 1u);
    EXPECT_EQ(harness.questions.activations, 1);
    // The widget was rendered with no settings to list its commands: six of seven.
    ASSERT_EQ(harness.previews.renders.size(), 1u);
    EXPECT_TRUE(harness.previews.renders[0].settings.empty());
    // The host "*" is shown as "any website". Hosts are listed here although the code never calls
    // useFetch, because commands alone already raise the question.
    EXPECT_EQ(harness.questions.shown[0],
        (Alert { "Allow “shell” to run commands?",
            "An AI made this widget. It runs commands on your computer:\n\n• echo 1\n• echo 2\n• echo 3\n• "
            "echo "
            "4\n• echo 5\n• echo 6\n\nIt also loads data from:\n• any website\n• b.example\n\nOnly allow it "
            "if "
            "you trust what it does.",
            { "Allow", "Don't Allow" }, std::nullopt, Alert::Style::Warning }));

    // Index 1 is "Don't Allow", which has the same effect as closing the question.
    harness.questions.answers = { 1 };
    EXPECT_TRUE(harness.call("add_to_desktop", { { "id", id } }).isError);
    // The two refusals are not remembered: the question comes up again, and index 0, "Allow", puts
    // the widget on the desktop.
    harness.questions.answers = { 0 };
    result = harness.call("add_to_desktop", { { "id", id } });
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.text,
        "shell is on the desktop. The user can drag it anywhere, and right-click it to edit its settings.");
    EXPECT_TRUE(harness.store->prefs(id).enabled);
}

// Checks which code raises a question and its exact wording, then that add_to_desktop skips the
// question where none is due.
TEST(MCPWritingTools, TheAccessQuestion)
{
    struct Case {
        const char* name;
        std::string code;
        // Empty when the code needs no question.
        std::optional<Alert> alert;
    };
    // One host more than the question lists, so a7.example does not appear in the expected text.
    // The line feed at the end lets code be appended.
    std::string seven = "export const meta = { network: [\"a1.example\", \"a2.example\", \"a3.example\", "
                        "\"a4.example\", \"a5.example\", \"a6.example\", \"a7.example\"] };\n";
    // The internet part needs both a declared host and a useFetch call; either alone asks nothing.
    // useFolder and openPath both count as file access. The snippets need not run (u and p are
    // undefined), since the question is worked out from the code's text.
    const Case cases[] = {
        { "nothing to ask", plainCode, std::nullopt },
        { "useFetch without a declared host", "const d = useFetch(\"https://x.example\");", std::nullopt },
        { "declared hosts but no fetch", seven + plainCode, std::nullopt },
        { "fetches from seven hosts", seven + "const d = useFetch(\"https://a1.example\");",
            Alert { "Allow “W” to use the internet?",
                "An AI made this widget.\n\nIt loads data from:\n• a1.example\n• a2.example\n• a3.example\n• "
                "a4.example\n• a5.example\n• a6.example\nIt can't reach any other site.",
                { "Allow", "Don't Allow" }, std::nullopt, Alert::Style::Warning } },
        { "files", "const f = useFolder(\"~/Documents\");",
            Alert { "Allow “W” to use your files?",
                "An AI made this widget.\n\nIt looks at the files and folders on your computer, and can open "
                "them.",
                { "Allow", "Don't Allow" }, std::nullopt, Alert::Style::Warning } },
        { "both", "export const meta = { network: [\"*\"] };\nuseFetch(u); openPath(p);",
            Alert { "Allow “W” to use the internet and your files?",
                "An AI made this widget.\n\nIt loads data from:\n• any website\nIt can't reach any other "
                "site.\n\nIt looks at the files and folders on your computer, and can open them.",
                { "Allow", "Don't Allow" }, std::nullopt, Alert::Style::Warning } },
        { "commands given as code list none", commandCode,
            Alert { "Allow “W” to run commands?",
                "An AI made this widget. It runs commands on your computer.\n\nOnly allow it if you trust "
                "what it "
                "does.",
                { "Allow", "Don't Allow" }, std::nullopt, Alert::Style::Warning } },
    };
    // The empty third argument means no attempted commands are known. The command case then ends
    // its sentence with a full stop where a list would otherwise follow a colon.
    for (const auto& c : cases)
        EXPECT_EQ(WidgetApproval::alert("W", c.code, {}), c.alert) << c.name;

    // Without a question the widget goes on the desktop at once; so does any community widget.
    ToolHarness harness;
    auto id = harness.create("Plain", plainCode);
    EXPECT_FALSE(harness.call("add_to_desktop", { { "id", id } }).isError);
    EXPECT_TRUE(harness.store->prefs(id).enabled);
    // The same code would raise a question in an agent-made widget; here the widget's source
    // decides, not what the code does.
    StoreHarness::writeFileBelow(harness.communityFolder, "Runner/index.jsx", commandCode);
    harness.store->rescan();
    // Relies on community widgets being listed after the agent-made one; the assertion below stops
    // the test if that order changes.
    auto community = harness.store->widgets().back();
    ASSERT_EQ(community.source, Widget::Source::Community);
    EXPECT_FALSE(harness.call("add_to_desktop", { { "id", community.id } }).isError);
    EXPECT_TRUE(harness.questions.shown.empty());
}

// Calls the tool unapproved, then approved with bad settings, then approved with good ones. The
// copy count shows that the first two leave nothing behind.
TEST(MCPWritingTools, DuplicateAsksWhatAddToDesktopAsks)
{
    ToolHarness harness;
    auto id = harness.create("Runner", commandCode);
    harness.store->setSchema({ SettingField("city", SettingField::Kind::Text, "City", JSONValue("Oslo")),
                                 SettingField("count", SettingField::Kind::Number, "Count", JSONValue(3.0)) },
        id);
    // Enabled through the store and not through add_to_desktop, so the user has never approved
    // this widget.
    harness.enable(id);

    // On the desktop already, yet asked again; no answer is no approval.
    auto result = harness.call("duplicate_widget", { { "id", id } });
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(
        result.text, "This widget runs shell commands and isn't approved yet. Call add_to_desktop first.");
    EXPECT_EQ(harness.questions.shown.size(), 1u);
    // The original alone is counted.
    EXPECT_EQ(harness.store->copies(*harness.store->widget(id)).size(), 1u);

    // Settings the schema lacks are all listed, and nothing is added.
    harness.questions.answers = { 0 };
    result = harness.call("duplicate_widget", { { "id", id }, { "settings", { { "a", 1 }, { "b", 2 } } } });
    EXPECT_TRUE(result.isError);
    EXPECT_TRUE(result.text.starts_with(
        "No copy was added:\n- a: no such setting\n- b: no such setting\n\nSettings of "
        "runner (copy "
        + id + "):\n"))
        << result.text;
    EXPECT_EQ(harness.store->copies(*harness.store->widget(id)).size(), 1u);

    harness.questions.answers = { 0 };
    result = harness.call("duplicate_widget", { { "id", id }, { "settings", { { "city", "Rome" } } } });
    EXPECT_FALSE(result.isError) << result.text;
    // Copies are numbered with the original as the first, so the first duplicate ends in ~2. The
    // failed attempts above used up no number.
    auto copy = id + "~2";
    EXPECT_TRUE(result.text.starts_with(
        "Added a copy of runner to the desktop, a little below the original. Its id is " + copy
        + ".\nSettings of "
          "runner (copy "
        + copy + "):\n"))
        << result.text;
    // The settings are printed with a space on both sides of the colon, so the search text has to
    // match that form.
    EXPECT_NE(result.text.find("\"value\" : \"Rome\""), std::string::npos) << result.text;
    EXPECT_EQ(harness.store->prefs(copy).settings.at("city"), JSONValue("Rome"));
}

// Checks the exact text, layout included, because the agent gets settings as text and takes keys
// and values from it.
TEST(MCPWritingTools, SettingsAsTheAgentReadsThem)
{
    ToolHarness harness;
    auto id = harness.create("Weather", plainCode);
    // No schema known: one render finds none, and the sentence says so.
    auto result = harness.call("get_widget_settings", { { "id", id } });
    // The name shown is the lower-case slug of the folder, not the "Weather" given at creation.
    EXPECT_EQ(result.text,
        "weather has no settings. To make it customizable, add `export const settings` to its code (see "
        "read_docs).");

    auto city = SettingField("city", SettingField::Kind::Text, "City", JSONValue("Oslo"));
    city.help = "Where";
    harness.store->setSchema({ city }, id);
    // Set in the opposite order to the expected text, which lists accent before text. The hex
    // digits come back in the case they were given.
    harness.store->setColor("text", "#00FF00", id);
    harness.store->setColor("accent", "#ff0000", id);
    result = harness.call("get_widget_settings", { { "id", id } });
    // No value has been stored yet, so "value" repeats the default, Oslo. The keys of a field are
    // printed alphabetically, and the type wording is taken from the field itself so that this
    // test doesn't fix it.
    EXPECT_EQ(result.text,
        "Settings of weather (copy " + id
            + "):\n[\n  {\n    \"default\" : \"Oslo\",\n    \"help\" : \"Where\",\n    \"key\" : \"city\",\n "
              "   "
              "\"label\" : \"City\",\n    \"type\" : \""
            + city.typeDescription()
            + "\",\n    \"value\" : \"Oslo\"\n  }\n]\nColors picked over the theme: accent #ff0000, text "
              "#00FF00 "
              "(change with set_theme colors).");

    // The city is valid and x is unknown. One bad entry refuses the whole call, so the valid one
    // is not applied either.
    result = harness.call(
        "set_widget_settings", { { "id", id }, { "values", { { "city", "Rome" }, { "x", 1 } } } });
    EXPECT_TRUE(result.isError);
    EXPECT_TRUE(result.text.starts_with("Nothing was changed:\n- ")) << result.text;
    result = harness.call("set_widget_settings", { { "id", id }, { "values", { { "city", "Rome" } } } });
    EXPECT_FALSE(result.isError);
    // The widget was never enabled, so the reply points to preview_widget as the way to see the
    // change.
    EXPECT_TRUE(result.text.starts_with("Updated; it isn't on the desktop (preview_widget with id " + id
        + " renders it). Settings of weather"))
        << result.text;
}
