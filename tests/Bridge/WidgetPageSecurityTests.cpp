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
    EXPECT_TRUE(WidgetPageSecurity::isTrusted(true, "Zembrio", "App"));
    EXPECT_FALSE(WidgetPageSecurity::isTrusted(false, "zembrio", "app"));
}

TEST(WidgetPageSecurity, DecidesEveryNavigation)
{
    struct Case {
        std::optional<std::string_view> scheme;
        bool isMainFrame;
        bool linkActivated;
        Decision expected;
    };
    const Case cases[] = {
        { "zembrio", true, false, Decision::allow },
        { "ZEMBRIO", true, true, Decision::allow },
        { "https", true, false, Decision::cancel }, // a reload or script navigation leaves nothing
        { "https", true, true, Decision::openExternally },
        { "HTTP", true, true, Decision::openExternally },
        { "mailto", true, true, Decision::openExternally },
        { "file", true, true, Decision::cancel },
        { "javascript", true, true, Decision::cancel },
        { "about", true, false, Decision::cancel },
        { std::nullopt, true, true, Decision::cancel },
        { "https", false, false, Decision::allow },
        { "http", false, true, Decision::allow },
        { "data", false, false, Decision::allow },
        { "blob", false, false, Decision::allow },
        { "about", false, false, Decision::allow },
        { "zembrio", false, false, Decision::allow },
        { "file", false, false, Decision::cancel },
        { "javascript", false, false, Decision::cancel },
        { "mailto", false, true, Decision::cancel },
        { std::nullopt, false, false, Decision::cancel },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WidgetPageSecurity::decision(c.scheme, c.isMainFrame, c.linkActivated), c.expected)
            << c.scheme.value_or("(none)") << " main " << c.isMainFrame << " link " << c.linkActivated;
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
        { { true, "zembrio://app/runtime/index.html", false }, Policy::allow, {} },
        { { true, "https://example.com/", true }, Policy::cancel, { "https://example.com/" } },
        { { true, "mailto:me@example.com", true }, Policy::cancel, { "mailto:me@example.com" } },
        { { true, "https://example.com/", false }, Policy::cancel, {} },
        { { true, "file:///etc/passwd", true }, Policy::cancel, {} },
        { { true, std::nullopt, true }, Policy::cancel, {} },
        // A request for a new window has no target frame and counts as the main frame.
        { { std::nullopt, "https://example.com/new", true }, Policy::cancel, { "https://example.com/new" } },
        { { std::nullopt, "https://example.com/new", false }, Policy::cancel, {} },
        { { false, "https://embed.example/", false }, Policy::allow, {} },
        { { false, "data:text/html,hi", false }, Policy::allow, {} },
        { { false, "about:srcdoc", false }, Policy::allow, {} },
        { { false, "file:///etc/passwd", true }, Policy::cancel, {} },
        { { false, "no scheme", false }, Policy::cancel, {} },
    };
    for (const auto& c : cases) {
        RecordingWorkspace workspace;
        EXPECT_EQ(WidgetPageSecurity::policy(c.action, workspace), c.expected)
            << c.action.url.value_or("(none)");
        EXPECT_EQ(workspace.opened(), c.opened) << c.action.url.value_or("(none)");
    }
}
