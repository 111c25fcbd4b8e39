// X11GlobalHotKey: every key of the shortcut table has an X key symbol, and the modifiers their masks.
// gtest before Xlib, whose macros clash with its names.
#include <gtest/gtest.h>

#include "Platform/Linux/X11GlobalHotKey.h"

#include <X11/X.h>
#include <X11/keysym.h>

using namespace zembrio;

TEST(X11GlobalHotKey, NamesEveryKeyOfTheTable)
{
    for (const auto& [name, code] : KeyShortcut::keys())
        EXPECT_NE(X11GlobalHotKey::keysym(name), 0u) << name;
    struct Case {
        const char* key;
        unsigned long symbol;
    };
    const Case cases[] = { { "2", XK_2 }, { "a", XK_a }, { "space", XK_space }, { "enter", XK_Return },
        { "f12", XK_F12 }, { "f1", XK_F1 }, { "`", XK_grave }, { "f13", 0 }, { "f", XK_f }, { "f0", 0 },
        { "home", 0 }, { "A", 0 }, { "", 0 } };
    for (const auto& c : cases)
        EXPECT_EQ(X11GlobalHotKey::keysym(c.key), c.symbol) << c.key;
}

TEST(X11GlobalHotKey, MapsCommandToSuper)
{
    using M = KeyShortcut::Modifiers;
    EXPECT_EQ(X11GlobalHotKey::modifierMask(M::command | M::shift), unsigned(Mod4Mask | ShiftMask));
    EXPECT_EQ(X11GlobalHotKey::modifierMask(M::control | M::option), unsigned(ControlMask | Mod1Mask));
    EXPECT_EQ(X11GlobalHotKey::modifierMask(M {}), 0u);
}
