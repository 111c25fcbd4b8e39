// WidgetPageSecurity: which frames may talk to the bridge, and where each kind of navigation goes.
#include "Bridge/WidgetPageSecurity.h"

#include "Platform/Testing/RecordingWorkspace.h"

#include <gtest/gtest.h>

using namespace zembrio;
using Decision = WidgetPageSecurity::Decision;
using Policy = WidgetPageSecurity::Policy;

TEST(WidgetPageSecurity, TrustsOnlyTheRuntimePagesMainFrame)
{
    struct Case {
        FrameIdentity frame;
        bool trusted;
    };
    const Case cases[] = {
        { { true, std::string(WidgetPageSecurity::runtimePageURL) }, true },
        { { true, "ZEMBRIO://APP/runtime/index.html?preview=1" }, true },
        { { true, "zembrio://app/widgets/clock.jsx" }, true },
        { { false, std::string(WidgetPageSecurity::runtimePageURL) }, false },
        { { false, "zembrio://app/widgets/frame.html" }, false },
        { { false, "about:srcdoc" }, false },
        { { false, "about:blank" }, false },
        { { true, "about:blank" }, false },
        { { true, "zembrio://other/runtime/index.html" }, false },
        { { true, "zembrio://app.example/runtime/index.html" }, false },
        { { true, "https://app/runtime/index.html" }, false },
        { { true, "zembrio:app/runtime/index.html" }, false },
        { { true, "" }, false },
        { { true, "not a url" }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(WidgetPageSecurity::isTrusted(c.frame), c.trusted)
            << c.frame.url << " main " << c.frame.isMainFrame;
    EXPECT_TRUE(WidgetPageSecurity::isTrusted(MainFrame::Yes, "Zembrio", "App"));
    EXPECT_FALSE(WidgetPageSecurity::isTrusted(MainFrame::No, "zembrio", "app"));
}

TEST(WidgetPageSecurity, DecidesEveryNavigation)
{
    struct Case {
        std::optional<std::string_view> scheme;
        MainFrame mainFrame;
        LinkActivated linkActivated;
        Decision expected;
    };
    const Case cases[] = {
        { "zembrio", MainFrame::Yes, LinkActivated::No, Decision::Allow },
        { "ZEMBRIO", MainFrame::Yes, LinkActivated::Yes, Decision::Allow },
        // A reload or a script's navigation leaves nothing.
        { "https", MainFrame::Yes, LinkActivated::No, Decision::Cancel },
        { "https", MainFrame::Yes, LinkActivated::Yes, Decision::OpenExternally },
        { "HTTP", MainFrame::Yes, LinkActivated::Yes, Decision::OpenExternally },
        { "mailto", MainFrame::Yes, LinkActivated::Yes, Decision::OpenExternally },
        { "file", MainFrame::Yes, LinkActivated::Yes, Decision::Cancel },
        { "javascript", MainFrame::Yes, LinkActivated::Yes, Decision::Cancel },
        { "about", MainFrame::Yes, LinkActivated::No, Decision::Cancel },
        { std::nullopt, MainFrame::Yes, LinkActivated::Yes, Decision::Cancel },
        { "https", MainFrame::No, LinkActivated::No, Decision::Allow },
        { "http", MainFrame::No, LinkActivated::Yes, Decision::Allow },
        { "data", MainFrame::No, LinkActivated::No, Decision::Allow },
        { "blob", MainFrame::No, LinkActivated::No, Decision::Allow },
        { "about", MainFrame::No, LinkActivated::No, Decision::Allow },
        { "zembrio", MainFrame::No, LinkActivated::No, Decision::Allow },
        { "file", MainFrame::No, LinkActivated::No, Decision::Cancel },
        { "javascript", MainFrame::No, LinkActivated::No, Decision::Cancel },
        { "mailto", MainFrame::No, LinkActivated::Yes, Decision::Cancel },
        { std::nullopt, MainFrame::No, LinkActivated::No, Decision::Cancel },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WidgetPageSecurity::decision(c.scheme, c.mainFrame, c.linkActivated), c.expected)
            << c.scheme.value_or("(none)") << " main " << (c.mainFrame == MainFrame::Yes) << " link "
            << (c.linkActivated == LinkActivated::Yes);
    }
}

TEST(WidgetPageSecurity, OpensOutsideOnlyWhatGoesOutside)
{
    struct Case {
        WidgetPageSecurity::NavigationAction action;
        Policy expected;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        { { true, "zembrio://app/runtime/index.html", false }, Policy::Allow, {} },
        { { true, "https://example.com/", true }, Policy::Cancel, { "https://example.com/" } },
        { { true, "mailto:me@example.com", true }, Policy::Cancel, { "mailto:me@example.com" } },
        { { true, "https://example.com/", false }, Policy::Cancel, {} },
        { { true, "file:///etc/passwd", true }, Policy::Cancel, {} },
        { { true, std::nullopt, true }, Policy::Cancel, {} },
        // A request for a new window has no target frame and counts as the main frame.
        { { std::nullopt, "https://example.com/new", true }, Policy::Cancel, { "https://example.com/new" } },
        { { std::nullopt, "https://example.com/new", false }, Policy::Cancel, {} },
        { { false, "https://embed.example/", false }, Policy::Allow, {} },
        { { false, "data:text/html,hi", false }, Policy::Allow, {} },
        { { false, "about:srcdoc", false }, Policy::Allow, {} },
        { { false, "file:///etc/passwd", true }, Policy::Cancel, {} },
        { { false, "no scheme", false }, Policy::Cancel, {} },
    };
    for (const auto& c : cases) {
        RecordingWorkspace workspace;
        EXPECT_EQ(WidgetPageSecurity::policy(c.action, workspace), c.expected)
            << c.action.url.value_or("(none)");
        EXPECT_EQ(workspace.opened(), c.opened) << c.action.url.value_or("(none)");
    }
}
