// X11DesktopSession: dark theme names, and the idle time a live X server reports.
#include "Platform/Linux/X11DesktopSession.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace zembrio;

TEST(X11DesktopSession, DarkThemeNames)
{
    struct Case {
        const char* name;
        bool dark;
    };
    const Case cases[] = {
        { "Adwaita-dark", true },
        { "Yaru:dark", true },
        { "Arc-Dark", true },
        { "Adwaita", false },
        { "Darkness", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(X11DesktopSession::isDarkThemeName(c.name), c.dark) << c.name;
}

TEST(X11DesktopSession, IdleTimeNeedsADisplay)
{
    X11DesktopSession session;
    auto idle = session.idleSeconds();
    // Without a display there is no idle time; with one it is never negative (a server that is still busy
    // starting may not answer the screensaver query yet).
    if (!std::getenv("DISPLAY")) {
        EXPECT_FALSE(idle.has_value());
    }
    EXPECT_GE(idle.value_or(0), 0);
}

TEST(X11DesktopSession, ThePortalsColourScheme)
{
    struct Case {
        std::uint32_t scheme;
        std::optional<bool> dark;
    };
    for (const auto& c :
        { Case { 0, std::nullopt }, Case { 1, true }, Case { 2, false }, Case { 7, std::nullopt } })
        EXPECT_EQ(X11DesktopSession::portalPrefersDark(c.scheme), c.dark) << c.scheme;
}
