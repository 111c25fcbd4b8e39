// XRandR monitors, outputs, modes and EDIDs, and screen-change events read from the X connection on the
// GLib main loop.
#include "Platform/Linux/XRandRDisplayList.h"

#include "Support/GLibPtr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <glib-unix.h>
#include <glib.h>
#include <map>

// Last: Xlib defines macros (None, Bool, Status) that other headers must not see.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace zembrio {

namespace {

// Frames per second are the dot clock over the pixels in a whole scan, blanking included:
// 148,500,000 / (2200 × 1125) gives 60.
double modeRate(const XRRModeInfo& mode)
{
    double lines = mode.vTotal;
    // A doubled line is scanned twice, so a frame takes twice as long and the rate halves.
    if (mode.modeFlags & RR_DoubleScan)
        lines *= 2;
    // An interlaced scan draws half the lines at a time, so the result is the field rate:
    // 74,250,000 / (2200 × 562.5) gives 60.
    if (mode.modeFlags & RR_Interlace)
        lines /= 2;
    // Zero stands for an unknown rate and loses to any real one when displays() takes the maximum.
    if (mode.hTotal == 0 || lines <= 0)
        return 0;
    return static_cast<double>(mode.dotClock) / (static_cast<double>(mode.hTotal) * lines);
}

// Matches the start of the name, case included: "eDP-1" is built in, "DP-1" is not.
bool isBuiltInConnector(std::string_view connector)
{
    for (std::string_view prefix : { "eDP", "LVDS", "DSI" }) {
        if (connector.substr(0, prefix.size()) == prefix)
            return true;
    }
    return false;
}

// X has one scale for all screens: GDK's integer window scale, 1 unless GDK_SCALE says otherwise.
double windowScale()
{
    const char* scale = std::getenv("GDK_SCALE");
    // atoi yields 0 for text that is not a number, which then falls back to 1, so displays() never
    // divides by zero.
    int value = scale ? std::atoi(scale) : 1;
    return value >= 1 ? value : 1;
}

} // namespace

// One X connection, opened on first need and shared by the queries of displays() and the change
// watch. A failed open is tried again at the next call; a connection whose XRandR is missing or
// too old stays open but is never handed out.
class XRandRDisplayList::Connection {
public:
    ~Connection()
    {
        // The watch polls the connection's descriptor, and unwatch() still sends a request over
        // it, so both must come before closing.
        unwatch();
        if (m_display)
            XCloseDisplay(m_display);
    }

    // The display, opened now if it is not yet; nothing without one or without XRandR 1.5.
    Display* display()
    {
        if (m_display)
            return m_usable ? m_display : nullptr;
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return nullptr;
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        // XRRGetMonitors, which displays() relies on, needs version 1.5.
        m_usable = XRRQueryExtension(m_display, &eventBase, &errorBase)
            && XRRQueryVersion(m_display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
        // The server assigns the extension's event numbers at run time; readable() recognises its
        // events relative to this base.
        m_eventBase = eventBase;
        return m_usable ? m_display : nullptr;
    }

    // An empty handler ends the watch. A new handler given while watching only replaces the old
    // one, and the event source stays.
    void setHandler(std::function<void()> handler)
    {
        m_handler = std::move(handler);
        if (!m_handler)
            return unwatch();
        Display* x = display();
        if (!x || m_watch)
            return;
        XRRSelectInput(x, DefaultRootWindow(x),
            RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
        // Xlib buffers requests; without the flush the server might not learn of the selection
        // until some later call.
        XFlush(x);
        m_watch.reset(g_unix_fd_add(ConnectionNumber(x), G_IO_IN, &Connection::readable, this));
    }

private:
    void unwatch()
    {
        m_watch.reset();
        if (m_display && m_usable) {
            XRRSelectInput(m_display, DefaultRootWindow(m_display), 0);
            XFlush(m_display);
        }
    }

    // Runs when the descriptor has input, and drains the queue with XPending so that XNextEvent
    // never blocks the main loop.
    static gboolean readable(gint, GIOCondition, gpointer data)
    {
        auto* self = static_cast<Connection*>(data);
        bool changed = false;
        while (XPending(self->m_display)) {
            XEvent event;
            XNextEvent(self->m_display, &event);
            // Xlib caches the screen's size and refreshes it only when handed the event.
            XRRUpdateConfiguration(&event);
            // The extension has two event numbers: the base for screen changes, and base +
            // RRNotify for CRTC and output changes.
            if (event.type >= self->m_eventBase && event.type <= self->m_eventBase + RRNotify)
                changed = true;
        }
        // One call for a burst of events: a new resolution alone sends several.
        if (changed && self->m_handler) {
            // The handler may lead to setHandler(), which replaces m_handler; the copy keeps the
            // running function alive. Nothing of self is used afterwards.
            auto handler = self->m_handler;
            handler();
        }
        return G_SOURCE_CONTINUE;
    }

    Display* m_display { nullptr };
    bool m_usable { false };
    int m_eventBase { 0 };
    GSourceId m_watch;
    std::function<void()> m_handler;
};

// The base is built before m_connection, so its callback must not run until construction is over.
XRandRDisplayList::XRandRDisplayList()
    : DisplayList([this](SignalObservers observers) { observersChanged(observers); })
    , m_connection(std::make_unique<Connection>())
{
}

// Defined here because the unique_ptr can only delete Connection where that class is complete.
XRandRDisplayList::~XRandRDisplayList() = default;

void XRandRDisplayList::observersChanged(SignalObservers observers)
{
    if (observers == SignalObservers::Connected)
        m_connection->setHandler([this] { changed.emit(); });
    else
        m_connection->setHandler({});
}

std::string XRandRDisplayList::displayKey(
    std::string_view edid, std::string_view connector, bool edidShared, int number)
{
    // Without an EDID the key is just the monitor's position in the server's list, so it can
    // change when monitors come or go.
    if (edid.empty())
        return std::to_string(number);
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA1);
    g_checksum_update(
        checksum, reinterpret_cast<const guchar*>(edid.data()), static_cast<gssize>(edid.size()));
    // Two monitors with identical EDIDs would otherwise get one key. The price is that such a key
    // changes when the monitor moves to another connector.
    if (edidShared) {
        const guchar separator = 0;
        g_checksum_update(checksum, &separator, 1);
        g_checksum_update(checksum, reinterpret_cast<const guchar*>(connector.data()),
            static_cast<gssize>(connector.size()));
    }
    // SHA-1 gives 20 bytes, of which the text uses the first 16.
    guint8 digest[20];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    // A name-based UUID: version 5, RFC 4122 variant.
    digest[6] = static_cast<guint8>((digest[6] & 0x0F) | 0x50);
    digest[8] = static_cast<guint8>((digest[8] & 0x3F) | 0x80);
    // 32 hex digits, 4 hyphens and the terminating null.
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
        digest[0], digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7], digest[8],
        digest[9], digest[10], digest[11], digest[12], digest[13], digest[14], digest[15]);
    return text;
}

std::optional<std::string> XRandRDisplayList::edidName(std::string_view edid)
{
    // Four 18-byte descriptors from byte 54; a display-name one starts 00 00 00 FC 00, then up to 13
    // characters ended by a line feed and padded with spaces.
    for (std::size_t offset = 54; offset + 18 <= edid.size() && offset <= 108; offset += 18) {
        auto descriptor = edid.substr(offset, 18);
        // char may be signed, in which case 0xFC would read as -4 and never match without the
        // cast.
        if (descriptor[0] != 0 || descriptor[1] != 0 || descriptor[2] != 0
            || static_cast<unsigned char>(descriptor[3]) != 0xFC)
            continue;
        std::string name(descriptor.substr(5, 13));
        // With no line feed, find returns npos and all 13 characters are kept.
        name = name.substr(0, name.find('\n'));
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        if (!name.empty())
            return name;
    }
    return std::nullopt;
}

std::vector<DisplayInfo> XRandRDisplayList::displays()
{
    std::vector<DisplayInfo> result;
    Display* x = m_connection->display();
    if (!x)
        return result;
    Window root = DefaultRootWindow(x);
    int count = 0;
    std::unique_ptr<XRRMonitorInfo, decltype(&XRRFreeMonitors)> monitors(
        XRRGetMonitors(x, root, True, &count), &XRRFreeMonitors);
    // The Current variant returns what the server already knows, without the slow probing of the
    // hardware.
    std::unique_ptr<XRRScreenResources, decltype(&XRRFreeScreenResources)> resources(
        XRRGetScreenResourcesCurrent(x, root), &XRRFreeScreenResources);
    if (!monitors || !resources)
        return result;
    // The pointers lead into resources, which must outlive the map.
    std::map<RRMode, const XRRModeInfo*> modes;
    for (int i = 0; i < resources->nmode; ++i)
        modes[resources->modes[i].id] = &resources->modes[i];
    Atom edidAtom = XInternAtom(x, RR_PROPERTY_RANDR_EDID, False);

    // Holds what the key needs until every monitor has been read, since only then is it known
    // whether an EDID is shared.
    struct Entry {
        DisplayInfo info;
        std::string edid;
        std::string connector;
        bool primary;
        int number;
    };
    std::vector<Entry> entries;
    double scale = windowScale();
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& monitor = monitors.get()[i];
        Entry entry { {}, {}, {}, monitor.primary != 0, i };
        XFreePtr<char> monitorName(XGetAtomName(x, monitor.name));
        entry.connector = monitorName ? monitorName.get() : "";
        entry.info.x = monitor.x / scale;
        entry.info.y = monitor.y / scale;
        entry.info.width = monitor.width / scale;
        entry.info.height = monitor.height / scale;
        entry.info.scale = scale;
        // The first output stands for the whole monitor. With none, the EDID stays empty and the
        // key falls back to the number.
        if (monitor.noutput > 0) {
            RROutput output = monitor.outputs[0];
            std::unique_ptr<XRROutputInfo, decltype(&XRRFreeOutputInfo)> outputInfo(
                XRRGetOutputInfo(x, resources.get(), output), &XRRFreeOutputInfo);
            if (outputInfo) {
                for (int m = 0; m < outputInfo->nmode; ++m) {
                    if (auto mode = modes.find(outputInfo->modes[m]); mode != modes.end())
                        entry.info.maximumFramesPerSecond
                            = std::max(entry.info.maximumFramesPerSecond, modeRate(*mode->second));
                }
                if (outputInfo->crtc) {
                    std::unique_ptr<XRRCrtcInfo, decltype(&XRRFreeCrtcInfo)> crtc(
                        XRRGetCrtcInfo(x, resources.get(), outputInfo->crtc), &XRRFreeCrtcInfo);
                    if (crtc && crtc->mode) {
                        // Taken from the CRTC in real pixels, whereas width and height above are
                        // divided by the scale.
                        entry.info.pixelWidth = static_cast<int>(crtc->width);
                        entry.info.pixelHeight = static_cast<int>(crtc->height);
                        if (auto mode = modes.find(crtc->mode); mode != modes.end())
                            entry.info.refreshRate = modeRate(*mode->second);
                    }
                }
            }
            Atom type = None;
            int format = 0;
            unsigned long items = 0, remaining = 0;
            unsigned char* data = nullptr;
            // The length counts 32-bit units, so up to 1024 bytes are read.
            int status = XRRGetOutputProperty(x, output, edidAtom, 0, 256, False, False, AnyPropertyType,
                &type, &format, &items, &remaining, &data);
            XFreePtr<unsigned char> owned(data);
            if (status == Success && data && format == 8)
                entry.edid.assign(reinterpret_cast<const char*>(data), items);
        }
        entry.info.name = edidName(entry.edid).value_or(entry.connector);
        entry.info.builtIn = isBuiltInConnector(entry.connector);
        entries.push_back(std::move(entry));
    }
    // Stable, so the other monitors keep the server's order; the numbers were given before this
    // and do not change.
    std::stable_partition(entries.begin(), entries.end(), [](const Entry& entry) { return entry.primary; });
    for (auto& entry : entries) {
        // The count includes the entry itself, hence more than one.
        bool shared = std::count_if(entries.begin(), entries.end(), [&](const Entry& other) {
            return other.edid == entry.edid;
        }) > 1;
        entry.info.key = displayKey(entry.edid, entry.connector, shared, entry.number);
        // Only info is moved out; the EDIDs must stay for comparison with the entries still to
        // come.
        result.push_back(std::move(entry.info));
    }
    return result;
}

} // namespace zembrio
