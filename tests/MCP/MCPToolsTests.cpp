// The catalogue of the agent tools.
#include "MCP/MCPTools.h"

#include <gtest/gtest.h>

using namespace zembrio;

namespace {

// Gives a reference into the catalogue, found by a linear search, so the tests don't depend on a
// tool's position.
const Json& toolNamed(const std::string& name)
{
    for (const auto& tool : MCPTools::definitions()) {
        if (tool["name"] == name)
            return tool;
    }
    // A reference must be returned even when nothing matches, and a static object stays valid
    // after the return. The failure is recorded separately.
    static const Json none;
    ADD_FAILURE() << "no tool " << name;
    return none;
}

} // namespace

TEST(MCPTools, ListsFifteenToolsInOrder)
{
    const auto& tools = MCPTools::definitions();
    // An assertion that stops the test, since the loop uses the same index into `names` and
    // front() and back() need a list that isn't empty.
    ASSERT_EQ(tools.size(), 15u);
    for (std::size_t i = 0; i < tools.size(); ++i) {
        EXPECT_EQ(tools[i]["name"], MCPTools::names[i]);
        EXPECT_EQ(tools[i]["inputSchema"]["type"], "object");
        EXPECT_TRUE(tools[i]["description"].is_string());
    }
    EXPECT_EQ(tools.front()["name"], "read_docs");
    EXPECT_EQ(tools.back()["name"], "delete_widget");
}

TEST(MCPTools, RequiredArgumentsAndArgumentNames)
{
    struct Case {
        const char* tool;
        Json required;
        // In alphabetical order, because the names are collected by walking a JSON object, whose
        // keys are sorted. `required` keeps the order of the schema instead: create_widget has
        // name, code there but code, name here.
        Json properties;
    };
    // A braced list of strings becomes a JSON array. Empty braces would give null, so tools
    // without arguments spell out Json::array().
    const std::vector<Case> cases {
        { "read_docs", Json::array(), Json::array() },
        { "list_sources", Json::array(), Json::array() },
        { "list_widgets", Json::array(), Json::array() },
        { "sample_source", { "source" }, { "source" } },
        { "create_widget", { "name", "code" }, { "code", "name" } },
        { "update_widget", { "id", "code" }, { "code", "id" } },
        { "preview_widget", { "id" }, { "appearance", "id" } },
        { "set_widget_settings", { "id", "values" }, { "id", "values" } },
        { "set_theme", Json::array(), { "colors", "id", "theme" } },
        { "duplicate_widget", { "id" }, { "id", "settings" } },
    };
    for (const auto& c : cases) {
        const auto& schema = toolNamed(c.tool)["inputSchema"];
        EXPECT_EQ(schema["required"], c.required) << c.tool;
        Json names = Json::array();
        for (const auto& [name, property] : schema["properties"].items())
            names.push_back(name);
        EXPECT_EQ(names, c.properties) << c.tool;
    }
}

TEST(MCPTools, EnumsOfThemeAndAppearance)
{
    EXPECT_EQ(toolNamed("set_theme")["inputSchema"]["properties"]["theme"]["enum"],
        Json({ "liquid-glass", "frosted", "clear", "solid", "wallpaper", "midnight", "paper", "terminal",
            "neon", "pastel", "default" }));
    EXPECT_EQ(toolNamed("preview_widget")["inputSchema"]["properties"]["appearance"]["enum"],
        Json({ "light", "dark" }));
    // Ids other than those two are the bare string schema.
    EXPECT_EQ(toolNamed("read_widget")["inputSchema"]["properties"]["id"], Json({ { "type", "string" } }));
}

TEST(MCPTools, DescriptionsNameNoMac)
{
    EXPECT_EQ(toolNamed("list_sources")["description"],
        "List the native Linux data sources widgets can use with useSystem(), with what each provides.");
    // dump() writes out the complete definition, so the search also covers argument names and
    // schema texts, not just the tool's description.
    for (const auto& tool : MCPTools::definitions())
        EXPECT_EQ(tool.dump().find("macOS"), std::string::npos) << tool["name"];
}
