// The MCP tab's texts and state without the toolkit: the setup texts for each AI app, the command path and
// its quoting, the switch against a real tool host and its socket, copying, the guide and pasting.
#include "MCP/MCPSettingsContent.h"

#include "MCPToolTestSupport.h"
#include "Platform/Pasteboard.h"
#include "Platform/Testing/RecordingWorkspace.h"

#include <gtest/gtest.h>

using namespace zembrio;
using namespace zembrio::testing;

namespace {

using Client = MCPSettingsContent::Client;

// Appends each text instead of keeping only the last one, so a test can compare the full list of
// copies as well as its end.
class RecordingPasteboard final : public Pasteboard {
public:
    void setText(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

class TabHarness : public ToolHarness {
public:
    RecordingPasteboard pasteboard;
    RecordingWorkspace workspace;
    std::vector<std::string> pasted;
    // The last argument is a fixed command path, which makes the copied texts predictable whatever
    // executable runs the tests. The paste callback captures this harness, so the harness has to
    // outlive any content built from these services.
    MCPSettingsServices services { *host, defaults, pasteboard, workspace, temporary.path() / "llms.txt",
        [this](std::string text) { pasted.push_back(std::move(text)); }, "/usr/bin/zembrio" };
};

} // namespace

TEST(MCPSettingsContent, SetupTexts)
{
    const std::string path = "/opt/Zembrio/bin/zembrio";
    // Even a path without special characters stands in double quotes on a command line, although
    // shellWord alone returns such a path bare.
    EXPECT_EQ(MCPSettingsContent::text(Client::ClaudeCode, path),
        "claude mcp add zembrio --transport stdio -- \"/opt/Zembrio/bin/zembrio\" --mcp");
    EXPECT_EQ(MCPSettingsContent::text(Client::Codex, path),
        "codex mcp add zembrio -- \"/opt/Zembrio/bin/zembrio\" --mcp");
    EXPECT_EQ(MCPSettingsContent::text(Client::ClaudeDesktop, path),
        "{\n  \"mcpServers\": {\n    \"zembrio\": {\n      \"command\": \"/opt/Zembrio/bin/zembrio\",\n      "
        "\"args\": "
        "[\"--mcp\"]\n    }\n  }\n}");
    EXPECT_EQ(MCPSettingsContent::text(Client::Manual, path),
        "Transport: stdio\nCommand:   /opt/Zembrio/bin/zembrio\nArguments: --mcp");

    // A path with a blank, quotes and a backslash: shell-quoted on command lines, JSON-escaped in JSON.
    const std::string odd = "/home/a b/it's \"z\"\\zembrio";
    // Within single quotes a shell takes each character literally except the single quote, so that
    // one is written as '\'': close, escaped quote, reopen. The double quotes and the backslash
    // stay as they are.
    EXPECT_EQ(MCPSettingsContent::text(Client::ClaudeCode, odd),
        "claude mcp add zembrio --transport stdio -- '/home/a b/it'\\''s \"z\"\\zembrio' --mcp");
    EXPECT_EQ(MCPSettingsContent::text(Client::Codex, odd),
        "codex mcp add zembrio -- '/home/a b/it'\\''s \"z\"\\zembrio' --mcp");
    auto json = MCPSettingsContent::text(Client::ClaudeDesktop, odd);
    // Parsing the text and comparing with the raw path proves the JSON escaping by a round trip.
    EXPECT_EQ(Json::parse(json)["mcpServers"]["zembrio"]["command"], odd);
    // Seven line breaks mean the same eight-line layout as for the plain path.
    EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 7);
    EXPECT_EQ(MCPSettingsContent::shellWord("/usr/bin/zembrio"), "/usr/bin/zembrio");
    // Without the quotes an empty word would vanish from the command line instead of being an
    // empty argument.
    EXPECT_EQ(MCPSettingsContent::shellWord(""), "''");

    // Label and lookup have to be inverses, so two clients sharing a label would fail here.
    for (auto client : MCPSettingsContent::clients)
        EXPECT_EQ(MCPSettingsContent::clientNamed(MCPSettingsContent::label(client)), client);
    // The lookup respects case, and an unknown label gives no client instead of a default.
    EXPECT_EQ(MCPSettingsContent::clientNamed("claude code"), std::nullopt);
    EXPECT_EQ(MCPSettingsContent::label(Client::ClaudeDesktop), "Claude Desktop");

    // This process's own executable.
    EXPECT_EQ(MCPSettingsContent::commandPath(), std::filesystem::read_symlink("/proc/self/exe").string());
}

TEST(MCPSettingsContent, TheSwitchStopsAndStartsTheServer)
{
    TabHarness harness;
    harness.host->start();
    ASSERT_TRUE(harness.host->isRunning());
    auto socket = harness.temporary.path() / "mcp.sock";
    MCPSettingsContent content(harness.services);
    EXPECT_TRUE(content.enabled());
    EXPECT_TRUE(content.running());

    // Switching off has to do three things: stop the server, remove its socket file and store the
    // choice in the defaults.
    content.setEnabled(false);
    EXPECT_FALSE(content.running());
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_FALSE(MCPToolHost::isEnabled(harness.defaults));
    // A second content made from the same services also reads as off, so the state does not live
    // in the first object alone.
    EXPECT_FALSE(MCPSettingsContent(harness.services).enabled());

    content.setEnabled(true);
    EXPECT_TRUE(content.running());
    // Asks for a socket and not just for an existing path, so a plain file left there would not
    // pass.
    EXPECT_TRUE(std::filesystem::is_socket(socket));
    EXPECT_TRUE(MCPToolHost::isEnabled(harness.defaults));
}

TEST(MCPSettingsContent, CopyingTheGuideAndPasting)
{
    TabHarness harness;
    MCPSettingsContent content(harness.services);
    EXPECT_EQ(content.client(), Client::ClaudeCode);
    EXPECT_FALSE(content.copied());
    content.copy();
    EXPECT_TRUE(content.copied());
    EXPECT_EQ(harness.pasteboard.texts,
        (std::vector<std::string> {
            "claude mcp add zembrio --transport stdio -- \"/usr/bin/zembrio\" --mcp" }));
    // Choosing the client that is already chosen keeps the copied mark; only the change to Manual
    // clears it, because the text shown is then no longer the one copied.
    content.choose(Client::ClaudeCode);
    EXPECT_TRUE(content.copied());
    content.choose(Client::Manual);
    EXPECT_FALSE(content.copied());
    // Two copies in a row show that the mark stays set and does not toggle.
    content.copy();
    content.copy();
    EXPECT_TRUE(content.copied());
    EXPECT_EQ(
        harness.pasteboard.texts.back(), "Transport: stdio\nCommand:   /usr/bin/zembrio\nArguments: --mcp");

    // The guide is revealed only when it is there.
    content.showGuide();
    EXPECT_TRUE(harness.workspace.revealed().empty());
    // The file appears only after the first showGuide, so the second call has to look at the disk
    // again.
    StoreHarness::writeFileBelow(harness.temporary.path(), "llms.txt", "# Guide\n");
    content.showGuide();
    EXPECT_EQ(harness.workspace.revealed(), (std::vector { harness.temporary.path() / "llms.txt" }));

    // An empty text still reaches the paste callback; it is not dropped on the way.
    content.pasteWidget("");
    EXPECT_EQ(harness.pasted, (std::vector<std::string> { "" }));
}
