// GtkSettings, GSettings and file monitors for the appearance and time zone; XScreenSaver for idle time.
#include "Platform/Linux/X11DesktopSession.h"

#include "Support/GLibPtr.h"
#include "Support/Text.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <string>
#include <vector>

// Last: Xlib defines macros (None, Bool, Status) that other headers must not see.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace zembrio {

namespace {

constexpr const char* interfaceSchema = "org.gnome.desktop.interface";

// GNOME's interface settings, when their schema is installed (making GSettings of a missing schema aborts).
GObjectPtr<GSettings> interfaceSettings()
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GUniquePtr<GSettingsSchema> schema(
        source ? g_settings_schema_source_lookup(source, interfaceSchema, TRUE) : nullptr);
    if (!schema)
        return {};
    return GObjectPtr<GSettings>::adopt(g_settings_new(interfaceSchema));
}

bool hasKey(GSettings* settings, const char* key)
{
    GUniqueOutPtr<GSettingsSchema> schema;
    g_object_get(settings, "settings-schema", schema.out(), nullptr);
    return schema && g_settings_schema_has_key(schema.get(), key);
}

std::string stringSetting(GSettings* settings, const char* key)
{
    if (!hasKey(settings, key))
        return {};
    GUniquePtr<char> value(g_settings_get_string(settings, key));
    return value ? value.get() : "";
}

} // namespace

class X11DesktopSession::State {
public:
    ~State()
    {
        unwatch();
        if (m_display)
            XCloseDisplay(m_display);
    }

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
        unwatch();
        m_handler = std::move(handler);
        if (!m_handler)
            return;
        if (GtkSettings* gtk = gtk_settings_get_default()) {
            m_gtkSettings = GObjectPtr<GtkSettings>::retain(gtk);
            for (const char* signal :
                { "notify::gtk-application-prefer-dark-theme", "notify::gtk-theme-name" })
                m_gtkSignals.push_back(
                    g_signal_connect_swapped(gtk, signal, G_CALLBACK(&State::changed), this));
        } else if (GSettings* gnome = settings()) {
            m_settingsSignal = g_signal_connect_swapped(gnome, "changed", G_CALLBACK(&State::changed), this);
        }
        for (const char* path : { "/etc/localtime", "/etc/timezone" }) {
            auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(path));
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

    friend class X11DesktopSession;
};

X11DesktopSession::X11DesktopSession()
    : DesktopSession([this](SignalObservers observers) { observersChanged(observers); })
    , m_state(std::make_unique<State>())
{
}

X11DesktopSession::~X11DesktopSession() = default;

bool X11DesktopSession::isDarkThemeName(std::string_view name)
{
    std::string lower = asciiLower(std::string(name));
    auto endsWith = [&](std::string_view suffix) {
        return lower.size() >= suffix.size()
            && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    return endsWith("-dark") || endsWith(":dark") || endsWith("_dark");
}

bool X11DesktopSession::prefersDarkAppearance()
{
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
    return static_cast<double>(info->idle) / 1000.0;
}

void X11DesktopSession::observersChanged(SignalObservers observers)
{
    if (observers == SignalObservers::Connected)
        m_state->setHandler([this] { changed.emit(); });
    else
        m_state->setHandler({});
}

} // namespace zembrio
