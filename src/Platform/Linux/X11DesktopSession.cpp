// GtkSettings, GSettings and file monitors for the appearance and time zone; XScreenSaver for idle time.
#include "Platform/Linux/X11DesktopSession.h"

#include "Support/GLibPtr.h"
#include "Support/Text.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Last: Xlib defines macros (None, Bool, Status) that other headers must not see.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace zembrio {

namespace {

constexpr const char* interfaceSchema = "org.gnome.desktop.interface";
constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* portalSettings = "org.freedesktop.portal.Settings";
// Serves twice: as the match on the first argument of "SettingChanged", so that the bus delivers
// changes of this group alone, and as the group asked for in the "Read" call.
constexpr const char* appearanceNamespace = "org.freedesktop.appearance";
constexpr int portalCallLimit = 2000; // milliseconds

// The portal's colour scheme in a Read answer or a SettingChanged value: a variant holding a "u", possibly
// wrapped once more in a variant (Read wraps it twice).
std::optional<std::uint32_t> colorSchemeOf(GVariant* value)
{
    GUniquePtr<GVariant> held;
    // Three levels cover the deepest expected answer. For a variant in a variant in a "u", depth 0
    // and depth 1 each unwrap once and depth 2 finds the number. A "u" passed in directly returns
    // at depth 0, and anything nested deeper gives no scheme.
    for (int depth = 0; value && depth < 3; ++depth) {
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
            return g_variant_get_uint32(value);
        if (!g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT))
            return std::nullopt;
        value = g_variant_get_variant(value);
        // The child is fetched before the reset releases its parent, and it holds a reference of
        // its own, so it outlives the wrapper. The caller's own value is never put in `held` and
        // so is not released here.
        held.reset(value);
    }
    return std::nullopt;
}

// GNOME's interface settings, when their schema is installed (making GSettings of a missing schema aborts).
GObjectPtr<GSettings> interfaceSettings()
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    // The default source can be null when no schemas are installed at all. TRUE makes the lookup
    // go on to the parent sources too.
    GUniquePtr<GSettingsSchema> schema(
        source ? g_settings_schema_source_lookup(source, interfaceSchema, TRUE) : nullptr);
    if (!schema)
        return {};
    return GObjectPtr<GSettings>::adopt(g_settings_new(interfaceSchema));
}

// Asked before reading, because g_settings_get_string ends the process on a key the installed
// schema lacks, and older schemas may lack some.
bool hasKey(GSettings* settings, const char* key)
{
    GUniqueOutPtr<GSettingsSchema> schema;
    g_object_get(settings, "settings-schema", schema.out(), nullptr);
    return schema && g_settings_schema_has_key(schema.get(), key);
}

// Empty when the key is missing, which the callers' comparisons then treat as not dark.
std::string stringSetting(GSettings* settings, const char* key)
{
    if (!hasKey(settings, key))
        return {};
    GUniquePtr<char> value(g_settings_get_string(settings, key));
    return value ? value.get() : "";
}

} // namespace

// Holds what the session has to release: its own X connection, the change watches, and the bus
// subscription with its pending calls. X and GSettings are opened on first use, and each is tried
// only once.
class X11DesktopSession::State {
public:
    ~State()
    {
        // Pending portal calls still finish, with a cancelled error, and that is when their
        // callbacks free the handles they carry. The subscription has to be removed here as well,
        // since its callback holds a plain pointer to the session.
        g_cancellable_cancel(m_portalCalls.get());
        if (m_portalSubscription)
            g_dbus_connection_signal_unsubscribe(m_portalBus.get(), m_portalSubscription);
        unwatch();
        if (m_display)
            XCloseDisplay(m_display);
    }

    // Null when there is no display or it lacks the screen saver extension. Either result is
    // remembered, so a failed connection is not tried again at every idle query. Without the
    // extension the connection stays open until the destructor closes it.
    Display* display()
    {
        if (!m_display && !m_triedDisplay) {
            m_triedDisplay = true;
            m_display = XOpenDisplay(nullptr);
            int eventBase = 0, errorBase = 0;
            m_hasScreenSaver = m_display && XScreenSaverQueryExtension(m_display, &eventBase, &errorBase);
        }
        return m_hasScreenSaver ? m_display : nullptr;
    }

    GSettings* settings()
    {
        if (!m_triedSettings) {
            m_triedSettings = true;
            m_settings = interfaceSettings();
        }
        return m_settings.get();
    }

    void setHandler(std::function<void()> handler)
    {
        // Old watches go first, so that setting a handler twice does not make one change call it
        // twice. An empty handler therefore leaves nothing watched.
        unwatch();
        m_handler = std::move(handler);
        if (!m_handler)
            return;
        // The same order of sources as in prefersDarkAppearance(): GSettings is watched only when
        // there are no GtkSettings, so the source watched is the one read.
        if (GtkSettings* gtk = gtk_settings_get_default()) {
            m_gtkSettings = GObjectPtr<GtkSettings>::retain(gtk);
            for (const char* signal :
                { "notify::gtk-application-prefer-dark-theme", "notify::gtk-theme-name" })
                m_gtkSignals.push_back(
                    g_signal_connect_swapped(gtk, signal, G_CALLBACK(&State::changed), this));
        } else if (GSettings* gnome = settings()) {
            // Fires for a change of any key in the schema, so the handler can run although the
            // appearance is the same.
            m_settingsSignal = g_signal_connect_swapped(gnome, "changed", G_CALLBACK(&State::changed), this);
        }
        for (const char* path : { "/etc/localtime", "/etc/timezone" }) {
            auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(path));
            // WATCH_MOVES also reports a file renamed over the path, a common way to replace a
            // time zone file in one step. A path that cannot be monitored is skipped and the rest
            // still work.
            auto monitor = GObjectPtr<GFileMonitor>::adopt(
                g_file_monitor_file(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr));
            if (!monitor)
                continue;
            g_signal_connect_swapped(monitor.get(), "changed", G_CALLBACK(&State::changed), this);
            m_monitors.push_back(std::move(monitor));
        }
    }

private:
    void unwatch()
    {
        // The handlers are disconnected while m_gtkSettings still holds its reference; the ids
        // mean nothing without the object.
        for (gulong id : m_gtkSignals)
            g_signal_handler_disconnect(m_gtkSettings.get(), id);
        m_gtkSignals.clear();
        m_gtkSettings = {};
        if (m_settingsSignal) {
            g_signal_handler_disconnect(m_settings.get(), m_settingsSignal);
            m_settingsSignal = 0;
        }
        for (auto& monitor : m_monitors) {
            g_signal_handlers_disconnect_by_data(monitor.get(), this);
            g_file_monitor_cancel(monitor.get());
        }
        m_monitors.clear();
    }

    static void changed(State* self)
    {
        if (!self->m_handler)
            return;
        // Runs a copy, because the handler may lead back to setHandler(), which would destroy
        // m_handler in the middle of its own call. Nothing of `self` is used afterwards.
        auto handler = self->m_handler;
        handler();
    }

    Display* m_display { nullptr };
    bool m_triedDisplay { false };
    bool m_hasScreenSaver { false };
    GObjectPtr<GSettings> m_settings;
    bool m_triedSettings { false };
    std::function<void()> m_handler;
    GObjectPtr<GtkSettings> m_gtkSettings;
    std::vector<gulong> m_gtkSignals;
    gulong m_settingsSignal { 0 };
    std::vector<GObjectPtr<GFileMonitor>> m_monitors;
    // Shared by the bus lookup and the "Read" call, so one cancel stops whichever is pending.
    GObjectPtr<GCancellable> m_portalCalls = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    GObjectPtr<GDBusConnection> m_portalBus;
    // Zero while there is no subscription; otherwise m_portalBus is set too.
    guint m_portalSubscription { 0 };

    friend class X11DesktopSession;
};

X11DesktopSession::X11DesktopSession(AsksPortal asksPortal)
    : DesktopSession([this](SignalObservers observers) { observersChanged(observers); })
    , m_state(std::make_unique<State>())
{
    // The portal answers later, through the main loop. Until then prefersDarkAppearance() uses the
    // toolkit's settings.
    if (asksPortal == AsksPortal::Yes)
        askPortal();
}

// Only 1 and 2 decide. Any other number, 0 included, gives no preference, and the choice falls to
// the toolkit's settings.
std::optional<bool> X11DesktopSession::portalPrefersDark(std::uint32_t colorScheme)
{
    if (colorScheme == 1)
        return true;
    if (colorScheme == 2)
        return false;
    return std::nullopt;
}

// Each answer carries a weak handle of its own, freed with the answer, so that an answer after the session
// is gone (or cancelled by it) reaches nobody.
void X11DesktopSession::askPortal()
{
    using Handle = WeakHandle<X11DesktopSession>;
    g_bus_get(
        G_BUS_TYPE_SESSION, m_state->m_portalCalls.get(),
        +[](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Handle> self(static_cast<Handle*>(data));
            auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, nullptr));
            auto* session = self->get();
            if (!session || !bus)
                return;
            State& state = *session->m_state;
            state.m_portalBus = bus;
            // Subscribed before the current value is read, so that a change made between the two
            // steps is not missed.
            state.m_portalSubscription = g_dbus_connection_signal_subscribe(
                bus.get(), portalName, portalSettings, "SettingChanged", portalPath, appearanceNamespace,
                G_DBUS_SIGNAL_FLAGS_NONE,
                +[](GDBusConnection*, const char*, const char*, const char*, const char*,
                     GVariant* parameters, gpointer data) {
                    // g_variant_get requires the format to match the value, so a signal of another
                    // shape is dropped first.
                    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
                        return;
                    GUniqueOutPtr<char> group;
                    GUniqueOutPtr<char> key;
                    GUniqueOutPtr<GVariant> value;
                    g_variant_get(parameters, "(ssv)", group.out(), key.out(), value.out());
                    if (std::string_view(key.get()) != "color-scheme")
                        return;
                    auto scheme = colorSchemeOf(value.get());
                    static_cast<X11DesktopSession*>(data)->portalAnswered(
                        scheme ? portalPrefersDark(*scheme) : std::nullopt);
                },
                session, nullptr);
            // With NO_AUTO_START the call does not launch a portal that isn't running; it fails
            // instead. On failure or timeout portalAnswered() is not called and the preference
            // stays as it was.
            g_dbus_connection_call(
                bus.get(), portalName, portalPath, portalSettings, "Read",
                g_variant_new("(ss)", appearanceNamespace, "color-scheme"), G_VARIANT_TYPE("(v)"),
                G_DBUS_CALL_FLAGS_NO_AUTO_START, portalCallLimit, state.m_portalCalls.get(),
                +[](GObject* bus, GAsyncResult* result, gpointer data) {
                    std::unique_ptr<Handle> self(static_cast<Handle*>(data));
                    GUniquePtr<GVariant> answer(
                        g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr));
                    auto* session = self->get();
                    if (!session || !answer)
                        return;
                    GUniquePtr<GVariant> value(g_variant_get_child_value(answer.get(), 0));
                    auto scheme = colorSchemeOf(value.get());
                    session->portalAnswered(scheme ? portalPrefersDark(*scheme) : std::nullopt);
                },
                new Handle(session->m_weakFactory.handle()));
        },
        new Handle(m_weakFactory.handle()));
}

void X11DesktopSession::portalAnswered(std::optional<bool> prefersDark)
{
    // Compares the resulting appearance, not the portal's value. If the GTK theme is already dark
    // and the portal answers 1, both readings are true and nothing is emitted. An answer of no
    // preference clears the earlier one and may bring the theme's choice back.
    bool before = prefersDarkAppearance();
    m_portalPrefersDark = prefersDark;
    if (prefersDarkAppearance() != before)
        changed.emit();
}

// Defined here, where State is a complete type, as its unique_ptr needs in order to delete it.
X11DesktopSession::~X11DesktopSession() = default;

bool X11DesktopSession::isDarkThemeName(std::string_view name)
{
    std::string lower = asciiLower(std::string(name));
    auto endsWith = [&](std::string_view suffix) {
        // The length check keeps the subtraction from wrapping below zero for names shorter than
        // the suffix.
        return lower.size() >= suffix.size()
            && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    // The separator is part of the match: "Adwaita-Dark" counts once lowered, while "dark" alone
    // or "Darkly" does not.
    return endsWith("-dark") || endsWith(":dark") || endsWith("_dark");
}

bool X11DesktopSession::prefersDarkAppearance()
{
    // A portal preference, light or dark, overrides the theme; without one GtkSettings decide, and
    // GSettings are read only when those are absent.
    if (m_portalPrefersDark)
        return *m_portalPrefersDark;
    if (GtkSettings* gtk = gtk_settings_get_default()) {
        gboolean preferDark = FALSE;
        GUniqueOutPtr<char> theme;
        g_object_get(
            gtk, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", theme.out(), nullptr);
        return preferDark || (theme && isDarkThemeName(theme.get()));
    }
    GSettings* gnome = m_state->settings();
    if (!gnome)
        return false;
    return stringSetting(gnome, "color-scheme") == "prefer-dark"
        || isDarkThemeName(stringSetting(gnome, "gtk-theme"));
}

std::optional<double> X11DesktopSession::idleSeconds()
{
    Display* x = m_state->display();
    if (!x)
        return std::nullopt;
    XFreePtr<XScreenSaverInfo> info(XScreenSaverAllocInfo());
    if (!info)
        return std::nullopt;
    if (!XScreenSaverQueryInfo(x, DefaultRootWindow(x), info.get()))
        return std::nullopt;
    // The extension counts in milliseconds: 90500 becomes 90.5 seconds.
    return static_cast<double>(info->idle) / 1000.0;
}

// Theme and time zone files are watched only while someone observes. The portal subscription is
// separate and keeps m_portalPrefersDark current regardless.
void X11DesktopSession::observersChanged(SignalObservers observers)
{
    if (observers == SignalObservers::Connected)
        m_state->setHandler([this] { changed.emit(); });
    else
        m_state->setHandler({});
}

} // namespace zembrio
