// The answer of one agent tool and its JSON form.
#include "MCP/MCPToolResult.h"

#include <gtest/gtest.h>

using namespace zembrio;

TEST(MCPToolResult, TextAloneIsOneTextItem)
{
    // An empty text still yields its own content item, so content[0] is there to read; no picture
    // bytes were given, so no image item follows.
    EXPECT_EQ(MCPToolResult { "" }.json(),
        Json::parse(R"({"content": [{"type": "text", "text": ""}], "isError": false})"));
}

TEST(MCPToolResult, AScreenshotFollowsAsPaddedBase64)
{
    // Lengths 1, 2 and 3 give two, one and no padding characters.
    const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> cases { { { 0x89 }, "iQ==" },
        { { 0x89, 'P' }, "iVA=" }, { { 0x89, 'P', 'N' }, "iVBO" } };
    for (const auto& [bytes, base64] : cases) {
        // With isError true the picture is still sent: the flag and the image item are
        // independent, and the text item keeps its place in front.
        MCPToolResult result { "shot", bytes, true };
        EXPECT_EQ(result.json(),
            Json::parse(R"({"content": [{"type": "text", "text": "shot"},
                {"type": "image", "data": ")"
                + base64 + R"(", "mimeType": "image/png"}], "isError": true})"));
    }
}

TEST(MCPToolResult, CommonFailuresSayWhatToDo)
{
    EXPECT_EQ(MCPToolResult::missing("source"), MCPToolResult::error("Missing argument: source"));
    // Without an id the sentence stays whole by naming "(none)", so a caller may pass on an absent
    // argument as it is.
    EXPECT_EQ(
        MCPToolResult::notFound(std::nullopt).text, "No widget with id (none). Use list_widgets to see ids.");
    EXPECT_EQ(MCPToolResult::notFound("clock-jsx").text,
        "No widget with id clock-jsx. Use list_widgets to see ids.");
    EXPECT_TRUE(MCPToolResult::notFound("x").isError);
}
