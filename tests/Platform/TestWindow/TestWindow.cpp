// A plain X client for the tests of the running apps: one top-level window with the window class, the title
// and the process id it is given, shown until the program is ended.
// Usage: zembrio-test-window INSTANCE CLASS TITLE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s INSTANCE CLASS TITLE\n", argv[0]);
        return 2;
    }
    Display* x = XOpenDisplay(nullptr);
    if (!x) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 200, 120, 0, 0, 0xFFFFFF);
    XClassHint classHint { argv[1], argv[2] };
    XSetClassHint(x, window, &classHint);
    XStoreName(x, window, argv[3]);
    XWMHints hints {};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(x, window, &hints);
    long pid = getpid();
    XChangeProperty(x, window, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(&pid), 1);
    XMapWindow(x, window);
    XFlush(x);
    XEvent event;
    for (;;)
        XNextEvent(x, &event);
}
