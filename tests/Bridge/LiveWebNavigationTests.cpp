// The navigation rules of live web pages: what they load, what goes to the system and what is cancelled.
#include "Bridge/LiveWebNavigation.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

struct Case {
    const char* url;
    bool clicked;
    NewWindow newWindow;
    NavigationDecision expected;
};

TEST(LiveWebNavigation, DecidesEveryKindOfAddress)
{
    using enum NavigationDecision;
    const Case cases[] = {
        { "https://example.com/", false, NewWindow::No, Allow },
        { "http://example.com/", true, NewWindow::No, Allow },
        { "about:blank", false, NewWindow::No, Allow },
        { "data:text/html,hi", false, NewWindow::No, Allow },
        { "blob:https://example.com/1", false, NewWindow::No, Allow },
        // A mail link goes to the mail app only when the user clicked it.
        { "mailto:someone@example.com", true, NewWindow::No, OpenExternally },
        { "mailto:someone@example.com", false, NewWindow::No, Cancel },
        // Nothing else leaves the page, clicked or not.
        { "zembrio://app/runtime/index.html", true, NewWindow::No, Cancel },
        { "file:///etc/passwd", true, NewWindow::No, Cancel },
        { "tel:123", true, NewWindow::No, Cancel },
        { "ssh://host", true, NewWindow::No, Cancel },
        { "no scheme", true, NewWindow::No, Cancel },
        // A new window opens in the browser only for a web or mail address the user clicked.
        { "https://example.com/", true, NewWindow::Yes, OpenExternally },
        { "http://example.com/", true, NewWindow::Yes, OpenExternally },
        { "mailto:someone@example.com", true, NewWindow::Yes, OpenExternally },
        { "https://example.com/", false, NewWindow::Yes, Cancel },
        { "about:blank", true, NewWindow::Yes, Cancel },
        { "data:text/html,hi", true, NewWindow::Yes, Cancel },
        { "file:///etc/passwd", true, NewWindow::Yes, Cancel },
        { "zembrio://app/", true, NewWindow::Yes, Cancel },
    };
    for (const Case& test : cases) {
        NavigationAction action;
        action.url = test.url;
        std::string url = test.url;
        auto colon = url.find(':');
        if (colon != std::string::npos && url.find(' ') == std::string::npos)
            action.scheme = url.substr(0, colon);
        action.linkActivated = test.clicked;
        EXPECT_EQ(LiveWebNavigation::decide(action, test.newWindow), test.expected)
            << test.url << (test.clicked ? " clicked" : "")
            << (test.newWindow == NewWindow::Yes ? " new window" : "");
    }
}

TEST(LiveWebNavigation, CancelsAnActionWithoutAnAddress)
{
    EXPECT_EQ(LiveWebNavigation::decide({ "", std::nullopt, true, true }, NewWindow::No),
        NavigationDecision::Cancel);
    EXPECT_EQ(LiveWebNavigation::decide({ "", std::string("https"), true, true }, NewWindow::Yes),
        NavigationDecision::Cancel);
}

} // namespace
} // namespace zembrio
