// Owns the Secret Service's name on the session bus and drops every call that reaches it, like a keyring
// daemon that hangs: callers wait for answers that never come. Runs until the bus goes away or it is killed.
#include <gio/gio.h>

#include <cstdio>

namespace {

GDBusMessage* dropMethodCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer)
{
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
        return message;
    g_object_unref(message);
    return nullptr;
}

} // namespace

int main()
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "no session bus: %s\n", error->message);
        return 1;
    }
    // Filtering before the name is ours means no call can slip through.
    g_dbus_connection_add_filter(bus, dropMethodCalls, nullptr, nullptr);
    constexpr guint32 doNotQueue = 4;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", doNotQueue),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) {
        std::fprintf(stderr, "couldn't ask for the name: %s\n", error->message);
        return 1;
    }
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    constexpr guint32 primaryOwner = 1;
    if (answer != primaryOwner) {
        std::fprintf(stderr, "the Secret Service's name belongs to another program\n");
        return 1;
    }
    // The connection ends the program when the bus closes it.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
