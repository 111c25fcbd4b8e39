// How a screen's desktop window and its widget page are set up to draw: the window's place among the
// windows, and the page's rendering settings. Shared with the idle benchmark's bare WebKit reference, so that
// it is measured as the app draws.
#pragma once

#include <webkit2/webkit2.h>

namespace zembrio {

// A transparent window below every other, on all workspaces, kept out of the task bar, the pager and the
// focus: the desktop type hint, keep-below and sticky, an RGBA visual where the screen has one, and painted
// by the app (its draw handler clears it, see clearDesktopWindow). Call before the window is realized.
void prepareDesktopWindow(GtkWindow*);

// A transparent window above every normal window, on all workspaces, kept out of the task bar, the pager and
// the focus: the utility type hint, keep-above and sticky, otherwise as a desktop window. Call before the
// window is realized.
void prepareFloatingWindow(GtkWindow*);

// A "draw" handler that clears the window to transparent before its child draws over it.
gboolean clearDesktopWindow(GtkWidget*, cairo_t*, gpointer);

// Composited by WebKit: the settings every widget page uses.
void applyWidgetPageRendering(WebKitSettings*);

// Has the web processes started later paint their layers on the CPU and only composite them with GL: widget
// pages are small, and without a GPU Mesa's software GL paints them at a third more cost. A value the user
// set is kept. Call at the start of main, before any other thread runs.
void prepareWidgetPagePainting();

} // namespace zembrio
