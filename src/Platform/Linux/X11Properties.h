// Reading a window's properties through Xlib, bounded, for the X11 classes that look at other clients'
// windows. Include it last, with Xlib, whose macros other headers must not see.
#pragma once

#include <string>
#include <vector>

#include <X11/Xlib.h>

namespace zembrio::x11 {

// The most items read of one list property: far more windows, types or states than any session has.
constexpr long maximumItems = 4096;

// One property of a window as a list of 32-bit items (longs in Xlib's form), at most `maximumItems`; empty
// when it is missing or has another type or format.
std::vector<unsigned long> cardinals(Display*, Window, Atom property, Atom type);

// A text property's bytes (of any 8-bit type), at most a kilobyte; empty when it is missing or has another
// format. NULs stay, as they separate the parts of WM_CLASS.
std::string textProperty(Display*, Window, Atom property);

} // namespace zembrio::x11
