// Each reader asks for at most its bound and frees what Xlib hands over, whatever the answer.
#include "Support/GLibPtr.h"

// Last: Xlib defines macros that other headers must not see.
#include "Platform/Linux/X11Properties.h"

#include <X11/Xatom.h>

namespace zembrio::x11 {

namespace {

// At most a kilobyte of a text property.
constexpr long maximumTextLongs = 256;

} // namespace

std::vector<unsigned long> cardinals(Display* x, Window window, Atom property, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    int status = XGetWindowProperty(
        x, window, property, 0, maximumItems, False, type, &actualType, &format, &count, &remaining, &data);
    XFreePtr<unsigned char> owned(data);
    if (status != Success || !data || actualType != type || format != 32)
        return values;
    auto* items = reinterpret_cast<unsigned long*>(data);
    values.assign(items, items + count);
    return values;
}

std::string textProperty(Display* x, Window window, Atom property)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    int status = XGetWindowProperty(x, window, property, 0, maximumTextLongs, False, AnyPropertyType,
        &actualType, &format, &count, &remaining, &data);
    XFreePtr<unsigned char> owned(data);
    if (status != Success || !data || format != 8)
        return {};
    return std::string(reinterpret_cast<const char*>(data), count);
}

} // namespace zembrio::x11
