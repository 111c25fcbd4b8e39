// A status area's watcher for the tests of the real app: owns org.kde.StatusNotifierWatcher on the session
// bus and prints, one line each, the bus name and object path of every item that registers, until it is
// ended. Exits with status 1 when the name is taken already or there is no session bus.
#include "StatusWatcherInterface.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstring>

namespace {

void answer(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer)
{
    if (std::strcmp(method, "RegisterStatusNotifierItem") == 0
        && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) {
        const char* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        // An object path names an item on the sender's own connection.
        if (service[0] == '/')
            std::printf("%s %s\n", sender, service);
        else
            std::printf("%s /StatusNotifierItem\n", service);
        std::fflush(stdout);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* property(
    GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**, gpointer)
{
    if (std::strcmp(name, "RegisteredStatusNotifierItems") == 0)
        return g_variant_new_strv(nullptr, 0);
    if (std::strcmp(name, "IsStatusNotifierHostRegistered") == 0)
        return g_variant_new_boolean(TRUE);
    return g_variant_new_int32(0);
}

} // namespace

int main()
{
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection) {
        std::fprintf(stderr, "FakeStatusWatcher: no session bus: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(statusWatcherXML, nullptr);
    static const GDBusInterfaceVTable table { answer, property, nullptr, {} };
    g_dbus_connection_register_object(
        connection, "/StatusNotifierWatcher", node->interfaces[0], &table, nullptr, nullptr, nullptr);
    // Do not queue: 4 asks for the name only if nobody has it.
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    guint32 result = 0;
    if (reply) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
    }
    if (result != 1) {
        std::fprintf(stderr, "FakeStatusWatcher: could not own org.kde.StatusNotifierWatcher\n");
        return 1;
    }
    std::printf("watching\n");
    std::fflush(stdout);
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
    return 0;
}
