// The MCP tab over a real tool host on a temporary socket: what it shows, and that its switch removes and
// makes the socket again.
#include "UI/MCPSettingsView.h"

#include "MCP/MCPToolTestSupport.h"
#include "Platform/Pasteboard.h"
#include "Platform/Testing/RecordingWorkspace.h"
#include "UI/Screens/ScreenShots.h"
#include "UI/Screens/WidgetTree.h"

#include <gtest/gtest.h>

using namespace zembrio;
using namespace zembrio::testing;

namespace {

// The tab is shown over a started tool host whose socket lies in a temporary folder, so its words
// can be compared with what is on disk. TabFixture starts the host and gathers the services the
// page is given, with recorders for the pasteboard and the workspace. Each test makes the fixture
// before the page and lets GTK settle after each change before it looks again.
class RecordingPasteboard final : public Pasteboard {
public:
    void setText(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

class TabFixture : public ToolHarness {
public:
    TabFixture() { host->start(); }

    RecordingPasteboard pasteboard;
    RecordingWorkspace workspace;
    // Has to stay below pasteboard and workspace, as members are initialised in the order they are
    // declared.
    MCPSettingsServices services { *host, defaults, pasteboard, workspace, temporary.path() / "llms.txt", {},
        "/usr/bin/zembrio" };
};

// Gives the first switch on the page, or null if there is none.
GtkSwitch* theSwitch(GtkWidget* page)
{
    for (auto* widget : descendants(page)) {
        if (GTK_IS_SWITCH(widget))
            return GTK_SWITCH(widget);
    }
    return nullptr;
}

} // namespace

TEST(MCPSettingsView, DrawsTheRunningServer)
{
    TabFixture fixture;
    shoot("settings-mcp", [&] { return makeMCPSettingsView(fixture.services); });
}

TEST(MCPSettingsView, TheSwitchRemovesAndMakesTheSocketAgain)
{
    TabFixture fixture;
    auto socket = fixture.temporary.path() / "mcp.sock";
    ShownWidget shown(makeMCPSettingsView(fixture.services));
    ASSERT_TRUE(std::filesystem::is_socket(socket));
    EXPECT_EQ(labelsWithText(shown.widget, "Running").size(), 1u);
    auto* toggle = theSwitch(shown.widget);
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(gtk_switch_get_active(toggle));

    // Setting the state from code notifies the page just as a click would.
    gtk_switch_set_active(toggle, FALSE);
    settle();
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_EQ(labelsWithText(shown.widget, "Stopped").size(), 1u);
    // The switch is also stored in the defaults, besides stopping the host.
    EXPECT_FALSE(MCPToolHost::isEnabled(fixture.defaults));

    gtk_switch_set_active(toggle, TRUE);
    settle();
    EXPECT_TRUE(std::filesystem::is_socket(socket));
    EXPECT_EQ(labelsWithText(shown.widget, "Running").size(), 1u);

    // Copy, then another client.
    auto* copy = findWithLabel(shown.widget, GTK_TYPE_BUTTON, "Copy");
    ASSERT_TRUE(copy);
    gtk_button_clicked(GTK_BUTTON(copy));
    settle();
    EXPECT_EQ(gtk_button_get_label(GTK_BUTTON(copy)), std::string("Copied"));
    EXPECT_EQ(fixture.pasteboard.texts.size(), 1u);
    // Another client has another command, so "Copied" no longer holds and the button goes back to
    // "Copy". The same button pointer is used throughout, so only its label may change.
    gtk_button_clicked(GTK_BUTTON(findWithLabel(shown.widget, GTK_TYPE_TOGGLE_BUTTON, "Codex")));
    settle();
    EXPECT_EQ(gtk_button_get_label(GTK_BUTTON(copy)), std::string("Copy"));
    EXPECT_EQ(labelsWithText(shown.widget, "codex mcp add zembrio -- \"/usr/bin/zembrio\" --mcp").size(), 1u);
}
