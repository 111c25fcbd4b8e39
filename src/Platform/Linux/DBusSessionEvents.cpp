// The D-Bus signals and properties behind the session events.
#include "Platform/Linux/DBusSessionEvents.h"

#include "Support/GLibPtr.h"

#include <cstring>
#include <gio/gio.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace zembrio {

namespace {

// Turns signals from the system bus and the session bus into SessionEvent values emitted on the
// owner's events signal, and remembers whether the power-saver profile is on. Construction opens
// both buses, subscribes, and then asks asynchronously for the current profile and for the path of
// this process's session. Answers and signals come back later through C callbacks that reach the
// object by raw pointer, so destruction cancels the calls and unsubscribes before any member is
// freed. Session signals are dropped until the session's path is known.
constexpr const char* logindName = "org.freedesktop.login1";
constexpr const char* sessionInterface = "org.freedesktop.login1.Session";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
// power-profiles-daemon's newer and older names.
struct ProfileService {
    const char* name;
    const char* path;
    const char* interface;
};
// Both entries are subscribed to and read. Where both names answer, setProfile drops the repeated
// value, so a change is still announced once.
constexpr ProfileService profileServices[] = {
    { "org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles",
        "org.freedesktop.UPower.PowerProfiles" },
    { "net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "net.hadess.PowerProfiles" },
};

} // namespace

class DBusSessionEvents::Subscriptions {
public:
    explicit Subscriptions(DBusSessionEvents& owner)
        : m_owner(owner)
        , m_cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new()))
    {
        // A bus that cannot be opened leaves a null pointer, and its whole block of subscriptions
        // below is skipped.
        m_system = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
        m_session = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        if (GDBusConnection* system = m_system.get()) {
            subscribe(system, logindName, "org.freedesktop.login1.Manager", "PrepareForSleep",
                "/org/freedesktop/login1", &Subscriptions::prepareForSleep);
            // No path is given for the session signals, because findSession has not answered yet.
            // They come for every session, and the handlers compare the path themselves.
            subscribe(system, logindName, propertiesInterface, "PropertiesChanged", nullptr,
                &Subscriptions::sessionProperties);
            subscribe(system, logindName, sessionInterface, "Lock", nullptr, &Subscriptions::sessionLocked);
            subscribe(
                system, logindName, sessionInterface, "Unlock", nullptr, &Subscriptions::sessionUnlocked);
            for (const ProfileService& service : profileServices) {
                subscribe(system, service.name, propertiesInterface, "PropertiesChanged", service.path,
                    &Subscriptions::profileProperties);
                // Read after subscribing, so that a change between the two steps is not lost.
                readProfile(service);
            }
            findSession();
        }
        if (GDBusConnection* session = m_session.get()) {
            // These names are interfaces, not senders. The null sender accepts the signal from
            // whichever program emits it.
            for (const char* interface : { "org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver",
                     "org.mate.ScreenSaver", "org.cinnamon.ScreenSaver", "org.xfce.ScreenSaver" })
                subscribe(session, nullptr, interface, "ActiveChanged", nullptr, &Subscriptions::screenSaver);
        }
    }
    ~Subscriptions()
    {
        // The cancelled calls finish without a reply, so their callbacks return before they touch
        // this object. The unsubscribing must happen here in the body, while the connections and
        // the handler records still exist.
        g_cancellable_cancel(m_cancellable.get());
        for (const auto& [connection, id] : m_ids)
            g_dbus_connection_signal_unsubscribe(connection, id);
    }

    bool lowPower { false };

private:
    using Handler = void (*)(Subscriptions&, const char* path, GVariant* parameters);

    // The user data of one C callback: which object to call and which of its static handlers. GLib
    // keeps only the address.
    struct Subscription {
        Subscriptions* owner;
        Handler handler;
    };

    void subscribe(GDBusConnection* connection, const char* sender, const char* interface, const char* member,
        const char* path, Handler handler)
    {
        // Each record is allocated on its own, so its address stays valid when the vector grows
        // during later subscriptions.
        auto& subscription
            = m_handlers.emplace_back(std::make_unique<Subscription>(Subscription { this, handler }));
        // A null sender or path matches any. The lambda captures nothing, as it has to convert to
        // a C function pointer; everything it needs comes through the record.
        guint id = g_dbus_connection_signal_subscribe(
            connection, sender, interface, member, path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const char*, const char* path, const char*, const char*,
                GVariant* parameters, gpointer data) {
                auto* subscription = static_cast<Subscription*>(data);
                subscription->handler(*subscription->owner, path, parameters);
            },
            subscription.get(), nullptr);
        m_ids.emplace_back(connection, id);
    }

    void send(SessionEvent event) { m_owner.events.emit(event); }

    // logind sends true just before the system sleeps and false after it has woken.
    static void prepareForSleep(Subscriptions& self, const char*, GVariant* parameters)
    {
        // The type is checked first because g_variant_get requires the format to match the value.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
            return;
        gboolean sleeping = FALSE;
        g_variant_get(parameters, "(b)", &sleeping);
        self.send(sleeping ? SessionEvent::ScreensDidSleep : SessionEvent::ScreensDidWake);
    }

    static void screenSaver(Subscriptions& self, const char*, GVariant* parameters)
    {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
            return;
        gboolean active = FALSE;
        g_variant_get(parameters, "(b)", &active);
        // The screen saver locks the screens it blanks (where locking is on, which it does not say).
        if (active) {
            // The two branches mirror each other: sleep then lock on the way in, unlock then wake
            // on the way out.
            self.send(SessionEvent::ScreensDidSleep);
            self.send(SessionEvent::ScreenDidLock);
        } else {
            self.send(SessionEvent::ScreenDidUnlock);
            self.send(SessionEvent::ScreensDidWake);
        }
    }

    // logind asks this session's screen locker to lock or unlock ("loginctl lock-session"); other sessions'
    // requests are theirs.
    static void sessionLocked(Subscriptions& self, const char* path, GVariant*)
    {
        if (self.isOwnSession(path))
            self.send(SessionEvent::ScreenDidLock);
    }
    static void sessionUnlocked(Subscriptions& self, const char* path, GVariant*)
    {
        if (self.isOwnSession(path))
            self.send(SessionEvent::ScreenDidUnlock);
    }
    bool isOwnSession(const char* path) const
    {
        // An empty stored path means findSession has had no answer, and then no session counts as
        // this one.
        return !m_sessionPath.empty() && path && m_sessionPath == path;
    }

    // PropertiesChanged of this session's logind object: "Active".
    static void sessionProperties(Subscriptions& self, const char* path, GVariant* parameters)
    {
        if (!self.isOwnSession(path) || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)")))
            return;
        // The parameters are the interface name, the changed properties and the names of
        // invalidated ones; child 1 is the changed dictionary. With "Active" false in it,
        // SessionDidResignActive is sent.
        GUniquePtr<GVariant> changed(g_variant_get_child_value(parameters, 1));
        gboolean active = FALSE;
        // The lookup fails when the property is not in this change or is not a boolean, and
        // nothing is sent.
        if (g_variant_lookup(changed.get(), "Active", "b", &active))
            self.send(active ? SessionEvent::SessionDidBecomeActive : SessionEvent::SessionDidResignActive);
    }

    static void profileProperties(Subscriptions& self, const char*, GVariant* parameters)
    {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)")))
            return;
        GUniquePtr<GVariant> changed(g_variant_get_child_value(parameters, 1));
        const char* profile = nullptr;
        // The format "&s" borrows the text instead of copying it, so it may be used only while the
        // changed dictionary lives.
        if (g_variant_lookup(changed.get(), "ActiveProfile", "&s", &profile))
            self.setProfile(profile);
    }

    // Reports only a crossing of the power-saver boundary: "balanced" to "performance" sends
    // nothing, "balanced" to "power-saver" sends one event. A null profile counts as not low
    // power.
    void setProfile(const char* profile)
    {
        bool lowPowerNow = profile && std::strcmp(profile, "power-saver") == 0;
        if (lowPowerNow == lowPower)
            return;
        // Stored before the event is sent, so that an observer calling isLowPowerModeEnabled gets
        // the new value.
        lowPower = lowPowerNow;
        send(SessionEvent::PowerStateDidChange);
    }

    void readProfile(const ProfileService& service)
    {
        // Does not block: the answer comes from the main loop, at most 2000 milliseconds later.
        // The no-auto-start flag keeps this question from launching a daemon that is not running.
        g_dbus_connection_call(
            m_system.get(), service.name, service.path, propertiesInterface, "Get",
            g_variant_new("(ss)", service.interface, "ActiveProfile"), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, m_cancellable.get(),
            [](GObject* source, GAsyncResult* result, gpointer data) {
                GUniquePtr<GVariant> reply(
                    g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
                if (!reply)
                    return; // not running, or cancelled with its owner
                GUniqueOutPtr<GVariant> value;
                // The reply wraps the property in a variant, so the inner value is taken out and
                // its type checked before it is read as text.
                g_variant_get(reply.get(), "(v)", value.out());
                if (value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING))
                    static_cast<Subscriptions*>(data)->setProfile(g_variant_get_string(value.get(), nullptr));
            },
            this);
    }

    // This process's logind session object, whose "Active" property follows the user switching away.
    void findSession()
    {
        g_dbus_connection_call(
            m_system.get(), logindName, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
            "GetSessionByPID", g_variant_new("(u)", guint32(getpid())), G_VARIANT_TYPE("(o)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, m_cancellable.get(),
            [](GObject* source, GAsyncResult* result, gpointer data) {
                GUniquePtr<GVariant> reply(
                    g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
                if (!reply)
                    return;
                const char* path = nullptr;
                g_variant_get(reply.get(), "(&o)", &path);
                // The path is borrowed from the reply, so it is copied into the string before the
                // reply is freed. From here on this session's signals pass isOwnSession.
                static_cast<Subscriptions*>(data)->m_sessionPath = path ? path : "";
            },
            this);
    }

    DBusSessionEvents& m_owner;
    GObjectPtr<GCancellable> m_cancellable;
    GObjectPtr<GDBusConnection> m_system;
    GObjectPtr<GDBusConnection> m_session;
    std::vector<std::unique_ptr<Subscription>> m_handlers;
    // The connection pointers are borrowed from m_system and m_session, which hold the references.
    std::vector<std::pair<GDBusConnection*, guint>> m_ids;
    std::string m_sessionPath;
};

DBusSessionEvents::DBusSessionEvents()
    : m_subscriptions(std::make_unique<Subscriptions>(*this))
{
}

// Defined here, where Subscriptions is a complete type, as unique_ptr needs to delete it.
DBusSessionEvents::~DBusSessionEvents() = default;

bool DBusSessionEvents::isLowPowerModeEnabled()
{
    return m_subscriptions->lowPower;
}

} // namespace zembrio
