// logind as far as the lock-screen tests of the real app need it, on the system bus the test points
// DBUS_SYSTEM_BUS_ADDRESS at: owns org.freedesktop.login1, answers GetSessionByPID with one session of its
// own, and emits that session's Lock on SIGUSR1 and Unlock on SIGUSR2. Prints "serving" once it owns the name
// and "asked" for each session asked for. Exits with status 1 when the name is taken or there is no bus.
#include <gio/gio.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* sessionPath = "/org/freedesktop/login1/session/_1";

constexpr const char* managerXML = R"xml(
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
  </interface>
</node>)xml";

GDBusConnection* s_connection = nullptr;

void answer(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
    GDBusMethodInvocation* invocation, gpointer)
{
    if (std::strcmp(method, "GetSessionByPID") == 0) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", sessionPath));
        std::printf("asked\n");
        std::fflush(stdout);
        return;
    }
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
}

gboolean emit(gpointer signalName)
{
    g_dbus_connection_emit_signal(s_connection, nullptr, sessionPath, "org.freedesktop.login1.Session",
        static_cast<const char*>(signalName), nullptr, nullptr);
    g_dbus_connection_flush_sync(s_connection, nullptr, nullptr);
    std::printf("emitted %s\n", static_cast<const char*>(signalName));
    std::fflush(stdout);
    return G_SOURCE_CONTINUE;
}

} // namespace

int main()
{
    GError* error = nullptr;
    s_connection = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!s_connection) {
        std::fprintf(stderr, "FakeLogind: no system bus: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(managerXML, nullptr);
    static const GDBusInterfaceVTable table { answer, nullptr, nullptr, {} };
    g_dbus_connection_register_object(
        s_connection, "/org/freedesktop/login1", node->interfaces[0], &table, nullptr, nullptr, nullptr);
    // Do not queue: 4 asks for the name only if nobody has it.
    GVariant* reply
        = g_dbus_connection_call_sync(s_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", "org.freedesktop.login1", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    guint32 result = 0;
    if (reply) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
    }
    if (result != 1) {
        std::fprintf(stderr, "FakeLogind: could not own org.freedesktop.login1\n");
        return 1;
    }
    g_unix_signal_add(SIGUSR1, emit, const_cast<char*>("Lock"));
    g_unix_signal_add(SIGUSR2, emit, const_cast<char*>("Unlock"));
    std::printf("serving\n");
    std::fflush(stdout);
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
    return 0;
}
