// Reading the client list and each window's properties with errors trapped (a window may go at any moment
// and its properties are whatever its client wrote), grouping windows by process, and asking the window
// manager to activate a window.
#include "Platform/Linux/X11RunningApps.h"

#include "Platform/Linux/RootWindowFilter.h"
#include "Support/GLibPtr.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gio/gdesktopappinfo.h>
#include <set>

// Last: Xlib defines macros that other headers must not see.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "Platform/Linux/X11Properties.h"
// Xlib's Status would hide the project's.
#undef Status

namespace zembrio {

namespace {

// The longest desktop-file id looked up; longer ones name no installed app.
constexpr std::size_t longestID = 255;
// The most window classes whose desktop file is remembered.
constexpr std::size_t mostIdentities = 512;

Atom atom(const char* name)
{
    return gdk_x11_get_xatom_by_name(name);
}

Display* xDisplay()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return nullptr;
    return GDK_DISPLAY_XDISPLAY(display);
}

// A valid UTF-8 text, or empty.
std::string validText(std::string text)
{
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) ? text : std::string();
}

// The file name of the process's program: its executable, else the kernel's short name.
std::string programName(std::int64_t pid)
{
    if (pid <= 0)
        return {};
    std::error_code error;
    std::filesystem::path proc = std::filesystem::path("/proc") / std::to_string(pid);
    std::filesystem::path exe = std::filesystem::read_symlink(proc / "exe", error);
    if (!error && exe.has_filename()) {
        std::string name = exe.filename().string();
        if (auto deleted = name.find(" (deleted)"); deleted != std::string::npos)
            name.erase(deleted);
        return validText(name);
    }
    std::ifstream comm(proc / "comm");
    std::string name;
    std::getline(comm, name);
    return validText(name.substr(0, 64));
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A desktop file for an id without ".desktop"; none for a text that cannot be one.
GObjectPtr<GDesktopAppInfo> desktopFile(const std::string& id)
{
    if (id.empty() || id.size() > longestID || id.find('/') != std::string::npos
        || !g_utf8_validate(id.data(), static_cast<gssize>(id.size()), nullptr))
        return {};
    return GObjectPtr<GDesktopAppInfo>::adopt(g_desktop_app_info_new((id + ".desktop").c_str()));
}

std::string withoutSuffix(std::string id)
{
    constexpr std::string_view suffix = ".desktop";
    if (id.size() > suffix.size() && id.ends_with(suffix))
        id.erase(id.size() - suffix.size());
    return id;
}

} // namespace

struct X11RunningApps::Window {
    ::Window id { 0 };
    std::int64_t pid { 0 };
    WindowClass windowClass;
    bool normalType { true };
    bool minimised { false };
    bool regular { true };
};

// Root-window events (the client list and the active window) and each client window's state, reported once
// per turn of the main loop while anyone listens.
class X11RunningApps::Watch {
public:
    explicit Watch(X11RunningApps& owner)
        : m_owner(owner)
    {
        m_clientList = atom("_NET_CLIENT_LIST");
        m_activeWindow = atom("_NET_ACTIVE_WINDOW");
        m_state = atom("_NET_WM_STATE");
        if (m_filter.root())
            gdk_window_add_filter(nullptr, &Watch::anyWindow, this);
        watchClients();
    }
    ~Watch()
    {
        if (m_filter.root())
            gdk_window_remove_filter(nullptr, &Watch::anyWindow, this);
    }

private:
    // Client windows tell their own state changes only to those who ask; our own windows are GDK's and keep
    // the events GDK asked for.
    void watchClients()
    {
        Display* x = xDisplay();
        if (!x)
            return;
        GdkDisplay* display = gdk_display_get_default();
        gdk_x11_display_error_trap_push(display);
        std::set<::Window> current;
        for (unsigned long id : x11::cardinals(x, DefaultRootWindow(x), m_clientList, XA_WINDOW)) {
            current.insert(id);
            if (m_watched.contains(id) || gdk_x11_window_lookup_for_display(display, id))
                continue;
            XSelectInput(x, id, PropertyChangeMask);
        }
        gdk_x11_display_error_trap_pop_ignored(display);
        m_watched = std::move(current);
    }
    void handle(const XEvent& event)
    {
        if (event.type != PropertyNotify)
            return;
        if (event.xproperty.atom == m_clientList || event.xproperty.atom == m_activeWindow
            || (event.xproperty.atom == m_state && m_watched.contains(event.xproperty.window)))
            m_changed.schedule();
    }
    static GdkFilterReturn anyWindow(GdkXEvent* native, GdkEvent*, gpointer data)
    {
        auto* self = static_cast<Watch*>(data);
        const XEvent& event = *static_cast<XEvent*>(native);
        if (event.type == PropertyNotify && event.xproperty.atom == self->m_state)
            self->handle(event);
        return GDK_FILTER_CONTINUE;
    }
    void report()
    {
        watchClients();
        m_owner.changed.emit();
    }

    X11RunningApps& m_owner;
    Atom m_clientList { 0 };
    Atom m_activeWindow { 0 };
    Atom m_state { 0 };
    std::set<::Window> m_watched;
    GIdleCall m_changed { [this] { report(); } };
    // Last: made after, and gone before, everything its events use. Client-window events come through the
    // filter of every window, root-window ones through this one.
    RootWindowFilter m_filter { GDK_PROPERTY_CHANGE_MASK, [this](const XEvent& event) {
                                   if (event.type == PropertyNotify && event.xproperty.atom != m_state)
                                       handle(event);
                               } };
};

X11RunningApps::X11RunningApps(SystemIcons& icons)
    : RunningApps([this](SignalObservers observers) {
        if (observers == SignalObservers::Connected)
            m_watch = std::make_unique<Watch>(*this);
        else
            m_watch.reset();
    })
    , m_icons(icons)
{
}

X11RunningApps::~X11RunningApps() = default;

std::vector<std::string> X11RunningApps::desktopIDCandidates(const WindowClass& window)
{
    std::vector<std::string> candidates;
    for (const std::string& name : { window.gtkApplicationID, window.className, window.instance,
             lowered(window.className), lowered(window.instance), window.program }) {
        if (!name.empty() && std::find(candidates.begin(), candidates.end(), name) == candidates.end())
            candidates.push_back(name);
    }
    return candidates;
}

const X11RunningApps::Identity& X11RunningApps::identity(const WindowClass& window)
{
    std::string key
        = window.gtkApplicationID + '\n' + window.instance + '\n' + window.className + '\n' + window.program;
    if (auto known = m_identities.find(key); known != m_identities.end())
        return known->second;
    if (m_identities.size() >= mostIdentities)
        m_identities.clear();

    GObjectPtr<GDesktopAppInfo> file;
    for (const std::string& candidate : desktopIDCandidates(window)) {
        if ((file = desktopFile(candidate)))
            break;
    }
    if (!file) {
        if (!m_startupClasses) {
            m_startupClasses.emplace();
            GList* all = g_app_info_get_all();
            for (GList* item = all; item; item = item->next) {
                auto info = GObjectPtr<GAppInfo>::adopt(G_APP_INFO(item->data));
                const char* id = g_app_info_get_id(info.get());
                const char* startup = G_IS_DESKTOP_APP_INFO(info.get())
                    ? g_desktop_app_info_get_startup_wm_class(G_DESKTOP_APP_INFO(info.get()))
                    : nullptr;
                if (id && startup)
                    m_startupClasses->emplace(lowered(startup), withoutSuffix(id));
            }
            GUniquePtr<GList> list(all);
        }
        for (const std::string& name : { window.className, window.instance }) {
            auto found = m_startupClasses->find(lowered(name));
            if (!name.empty() && found != m_startupClasses->end() && (file = desktopFile(found->second)))
                break;
        }
    }

    Identity made;
    if (file) {
        made.hasDesktopFile = true;
        made.bundleID = withoutSuffix(g_app_info_get_id(G_APP_INFO(file.get())));
        if (const char* name = g_app_info_get_name(G_APP_INFO(file.get())))
            made.name = name;
    } else {
        made.bundleID = !window.program.empty() ? window.program : window.instance;
    }
    if (!made.name && !window.className.empty())
        made.name = window.className;
    else if (!made.name && !made.bundleID.empty())
        made.name = made.bundleID;
    return m_identities.emplace(key, std::move(made)).first->second;
}

// What a client sets before it maps a window (ICCCM) is read once per window; only the state, which changes
// as the window is minimised or shown again, is read each time.
bool X11RunningApps::readWindow(Display* x, Window& window)
{
    Atom hidden = atom("_NET_WM_STATE_HIDDEN");
    Atom skipTaskbar = atom("_NET_WM_STATE_SKIP_TASKBAR");
    if (auto known = m_windows.find(window.id); known != m_windows.end()) {
        window = known->second;
    } else {
        // A window still listed while it is being destroyed reads as nothing; it is not kept, or a new window
        // that takes its id from the next client would be taken for it.
        GdkDisplay* display = gdk_display_get_default();
        gdk_x11_display_error_trap_push(display);
        std::vector<unsigned long> pid = x11::cardinals(x, window.id, atom("_NET_WM_PID"), XA_CARDINAL);
        if (!pid.empty() && pid[0] > 0)
            window.pid = static_cast<std::int64_t>(pid[0] & 0xFFFFFFFFul);
        std::string wmClass = x11::textProperty(x, window.id, XA_WM_CLASS);
        std::size_t split = wmClass.find('\0');
        window.windowClass.instance = validText(wmClass.substr(0, split));
        if (split != std::string::npos) {
            std::string rest = wmClass.substr(split + 1);
            window.windowClass.className = validText(rest.substr(0, rest.find('\0')));
        }
        window.windowClass.gtkApplicationID
            = validText(x11::textProperty(x, window.id, atom("_GTK_APPLICATION_ID")));
        window.windowClass.program = programName(window.pid);
        std::vector<unsigned long> types = x11::cardinals(x, window.id, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM);
        window.normalType = types.empty() || types[0] == atom("_NET_WM_WINDOW_TYPE_NORMAL")
            || types[0] == atom("_NET_WM_WINDOW_TYPE_DIALOG");
        if (gdk_x11_display_error_trap_pop(display) != 0)
            return false;
        if (m_windows.size() >= static_cast<std::size_t>(x11::maximumItems))
            m_windows.clear();
        m_windows.emplace(window.id, window);
    }
    window.minimised = false;
    window.regular = window.normalType;
    for (unsigned long state : x11::cardinals(x, window.id, atom("_NET_WM_STATE"), XA_ATOM)) {
        window.minimised = window.minimised || state == hidden;
        if (state == skipTaskbar)
            window.regular = false;
    }
    return true;
}

std::vector<X11RunningApps::Window> X11RunningApps::clientWindows(const char* listName)
{
    std::vector<Window> windows;
    Display* x = xDisplay();
    if (!x)
        return windows;
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    std::set<::Window> listed;
    for (unsigned long id : x11::cardinals(x, DefaultRootWindow(x), atom(listName), XA_WINDOW)) {
        if (listed.insert(id).second)
            windows.push_back(Window { id });
    }
    // Windows that left the list are forgotten: an id may come back for another window.
    std::erase_if(m_windows, [&](const auto& known) { return !listed.contains(known.first); });
    std::erase_if(windows, [&](Window& window) { return !readWindow(x, window); });
    gdk_x11_display_error_trap_pop_ignored(display);
    return windows;
}

std::vector<RunningApp> X11RunningApps::running()
{
    Display* x = xDisplay();
    std::vector<unsigned long> active = x
        ? x11::cardinals(x, DefaultRootWindow(x), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW)
        : std::vector<unsigned long> {};
    ::Window activeWindow = active.empty() ? 0 : active[0];
    std::vector<RunningApp> apps;
    // An app is one process; windows without one are each an app of their own.
    std::map<std::int64_t, std::size_t> byProcess;
    for (const Window& window : clientWindows("_NET_CLIENT_LIST")) {
        std::size_t index = apps.size();
        if (auto known = window.pid ? byProcess.find(window.pid) : byProcess.end();
            known != byProcess.end()) {
            index = known->second;
        } else {
            const Identity& made = identity(window.windowClass);
            apps.push_back(RunningApp { window.pid, made.bundleID, made.name, true, false, false });
            if (window.pid)
                byProcess.emplace(window.pid, index);
        }
        RunningApp& app = apps[index];
        app.isHidden = app.isHidden && window.minimised;
        app.isActive = app.isActive || window.id == activeWindow;
        app.isRegular = app.isRegular || window.regular;
    }
    return apps;
}

std::optional<RunningApp> X11RunningApps::active()
{
    Display* x = xDisplay();
    if (!x)
        return std::nullopt;
    std::vector<unsigned long> active
        = x11::cardinals(x, DefaultRootWindow(x), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
    if (active.empty() || !active[0])
        return std::nullopt;
    // The active window alone tells its app; whether the app is hidden or regular takes all its windows.
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    Window window { active[0] };
    bool read = readWindow(x, window);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (!read)
        return std::nullopt;
    const Identity& made = identity(window.windowClass);
    return RunningApp { window.pid, made.bundleID, made.name, window.minimised, true, window.regular };
}

std::optional<std::string> X11RunningApps::icon(const RunningApp& app, int pixels)
{
    if (app.bundleID.empty() || !desktopFile(app.bundleID))
        return std::nullopt;
    return m_icons.applicationIcon(app.bundleID + ".desktop", pixels);
}

std::optional<bool> X11RunningApps::activate(const std::string& bundleID)
{
    Display* x = xDisplay();
    if (!x || bundleID.empty())
        return std::nullopt;
    std::string id = withoutSuffix(bundleID);
    // The app of each process once, then its topmost window.
    std::map<std::int64_t, bool> matches;
    std::optional<::Window> target;
    for (const Window& window : clientWindows("_NET_CLIENT_LIST_STACKING")) {
        auto [match, added] = matches.try_emplace(window.pid);
        if (added || !window.pid)
            match->second = identity(window.windowClass).bundleID == id;
        if (match->second)
            target = window.id;
    }
    if (!target)
        return std::nullopt;
    std::vector<unsigned long> active
        = x11::cardinals(x, DefaultRootWindow(x), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = *target;
    event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    // From a pager, on the user's behalf, at the server's time.
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = static_cast<long>(gdk_x11_get_server_time(gdk_get_default_root_window()));
    event.xclient.data.l[2] = active.empty() ? 0 : static_cast<long>(active[0]);
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    int sent = XSendEvent(
        x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(x);
    bool failed = gdk_x11_display_error_trap_pop(display) != 0;
    return sent != 0 && !failed;
}

bool X11RunningApps::isInstalled(const std::string& bundleID)
{
    return bool(desktopFile(withoutSuffix(bundleID)));
}

void X11RunningApps::launch(const std::string& bundleID, LaunchCallback done)
{
    GObjectPtr<GDesktopAppInfo> file = desktopFile(withoutSuffix(bundleID));
    if (!file)
        return done(failure("No app with bundle id " + bundleID));
    GdkDisplay* display = gdk_display_get_default();
    GObjectPtr<GAppLaunchContext> context;
    if (display)
        context = GObjectPtr<GAppLaunchContext>::adopt(
            G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
    auto* callback = new LaunchCallback(std::move(done));
    g_app_info_launch_uris_async(
        G_APP_INFO(file.get()), nullptr, context.get(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<LaunchCallback> done(static_cast<LaunchCallback*>(data));
            GUniqueOutPtr<GError> error;
            if (!g_app_info_launch_uris_finish(G_APP_INFO(source), result, error.out())) {
                std::string reason = error ? error->message : "The app could not be started.";
                return (*done)(failure(reason));
            }
            (*done)(Status {});
        },
        callback);
}

} // namespace zembrio
