// Key grabs on the root window, and the key presses they bring.
#include "Platform/Linux/X11GlobalHotKey.h"

#include "Platform/Linux/RootWindowFilter.h"

#include "Support/Log.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <array>
#include <map>

namespace zembrio {

namespace {

// Turns a shortcut into an X keycode and modifier mask, grabs it on the root window and emits
// pressed when a matching press arrives through the root-window filter. At most one shortcut is
// held at a time, in m_grabbed, which is set only once every grab has succeeded and which
// keyEvent, release and the next grab rely on. Requests that can fail run between a push and a pop
// of GDK's error trap, because an untrapped X error would by default end the program.
Display* xDisplay()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return nullptr;
    return GDK_DISPLAY_XDISPLAY(display);
}

// The lock keys' modifiers: Caps Lock, and Num Lock on Mod2 as every keymap of today puts it.
constexpr std::array<unsigned, 4> lockCombinations { 0, LockMask, Mod2Mask, LockMask | Mod2Mask };
// The lock bits are left out, so a press with Caps Lock or Num Lock on still compares equal to the
// shortcut's own mask.
constexpr unsigned relevantModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

} // namespace

X11GlobalHotKey::X11GlobalHotKey()
    : m_filter(std::make_unique<RootWindowFilter>(
        GDK_KEY_PRESS_MASK, [this](const XEvent& event) { keyEvent(event); }))
{
}

X11GlobalHotKey::~X11GlobalHotKey()
{
    release();
}

unsigned long X11GlobalHotKey::keysym(const std::string& key)
{
    static const std::map<std::string, unsigned long> named {
        { "-", XK_minus },
        { "=", XK_equal },
        { "[", XK_bracketleft },
        { "]", XK_bracketright },
        { ";", XK_semicolon },
        { "'", XK_apostrophe },
        { ",", XK_comma },
        { ".", XK_period },
        { "/", XK_slash },
        { "\\", XK_backslash },
        { "`", XK_grave },
        { "space", XK_space },
        { "return", XK_Return },
        { "enter", XK_Return },
        { "tab", XK_Tab },
        { "left", XK_Left },
        { "right", XK_Right },
        { "up", XK_Up },
        { "down", XK_Down },
    };
    if (auto found = named.find(key); found != named.end())
        return found->second;
    // X gives these characters key symbols equal to their ASCII codes, so "a" becomes 0x61.
    // Capital letters are not accepted and end at 0.
    if (key.size() == 1 && ((key[0] >= 'a' && key[0] <= 'z') || (key[0] >= '0' && key[0] <= '9')))
        return static_cast<unsigned char>(key[0]);
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f') {
        int number = 0;
        for (std::size_t index = 1; index < key.size(); ++index) {
            if (key[index] < '0' || key[index] > '9')
                return 0;
            number = number * 10 + (key[index] - '0');
        }
        // "f12" adds up to 1 * 10 + 2 = 12 and gives XK_F1 + 11, which is XK_F12; "f0" and "f13"
        // fall through to 0. A lone "f" was already taken as the letter above.
        if (number >= 1 && number <= 12)
            return XK_F1 + number - 1;
    }
    return 0;
}

unsigned X11GlobalHotKey::modifierMask(KeyShortcut::Modifiers modifiers)
{
    unsigned mask = 0;
    if (modifiers.contains(KeyShortcut::Modifiers::command))
        mask |= Mod4Mask;
    if (modifiers.contains(KeyShortcut::Modifiers::control))
        mask |= ControlMask;
    if (modifiers.contains(KeyShortcut::Modifiers::option))
        mask |= Mod1Mask;
    if (modifiers.contains(KeyShortcut::Modifiers::shift))
        mask |= ShiftMask;
    return mask;
}

bool X11GlobalHotKey::grab(const KeyShortcut& shortcut)
{
    // The old shortcut goes first, so a refused grab leaves none held rather than the previous
    // one.
    release();
    Display* display = xDisplay();
    unsigned long symbol = keysym(shortcut.key);
    if (!display || !symbol || !m_filter->root())
        return false;
    int keycode = XKeysymToKeycode(display, symbol);
    // Keycode 0 means that no key of the current keymap produces the symbol.
    if (!keycode)
        return false;
    unsigned modifiers = modifierMask(shortcut.modifiers);
    Window root = GDK_WINDOW_XID(m_filter->root());
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    // A key another client grabbed already is refused with BadAccess, which comes back as an error.
    gdk_x11_display_error_trap_push(gdkDisplay);
    for (unsigned locks : lockCombinations)
        XGrabKey(display, keycode, modifiers | locks, root, False, GrabModeAsync, GrabModeAsync);
    // XGrabKey returns before the server has answered. Waiting here makes any refusal arrive while
    // the trap is still in place.
    XSync(display, False);
    if (gdk_x11_display_error_trap_pop(gdkDisplay)) {
        // One refusal fails the whole shortcut, but other lock combinations may have been granted,
        // so all four are given back. Errors from this clean-up are ignored.
        gdk_x11_display_error_trap_push(gdkDisplay);
        for (unsigned locks : lockCombinations)
            XUngrabKey(display, keycode, modifiers | locks, root);
        gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
        return false;
    }
    m_grabbed = Grabbed { keycode, modifiers };
    return true;
}

void X11GlobalHotKey::release()
{
    if (!m_grabbed)
        return;
    // Emptied before the display is checked, so the shortcut counts as released even when there is
    // no display left to ask.
    Grabbed grabbed = *std::exchange(m_grabbed, std::nullopt);
    Display* display = xDisplay();
    if (!display || !m_filter->root())
        return;
    Window root = GDK_WINDOW_XID(m_filter->root());
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdkDisplay);
    // The server matches an ungrab by keycode and exact modifiers, so this repeats the four
    // combinations that grab used.
    for (unsigned locks : lockCombinations)
        XUngrabKey(display, grabbed.keycode, grabbed.modifiers | locks, root);
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
}

void X11GlobalHotKey::keyEvent(const XEvent& event)
{
    if (event.type != KeyPress || !m_grabbed)
        return;
    const XKeyEvent& key = event.xkey;
    // With cmd+space held and Num Lock on, the state is Mod4Mask | Mod2Mask; masking leaves
    // Mod4Mask, which matches. An additional Shift would stay in the state and be turned away.
    if (static_cast<int>(key.keycode) != m_grabbed->keycode
        || (key.state & relevantModifiers) != m_grabbed->modifiers)
        return;
    pressed.emit();
}

} // namespace zembrio
