// A private message bus for tests (GTestDBus runs its own dbus-daemon) and a service of the test's own on
// it: one object whose methods answer a fixed reply, or nothing at all while the service is silent.
#pragma once

#include "Platform/SystemBus.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace zembrio::testing {

// Runs the default main context until the condition holds; gives up (and fails) after ten seconds.
inline void runUntil(const std::function<bool()>& condition)
{
    bool expired = false;
    guint guard = g_timeout_add_seconds(
        10,
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    while (!condition() && !expired)
        g_main_context_iteration(nullptr, TRUE);
    if (!expired)
        g_source_remove(guard);
    EXPECT_FALSE(expired) << "nothing happened in ten seconds";
}

class PrivateBus {
public:
    PrivateBus()
        : m_bus(g_test_dbus_new(G_TEST_DBUS_NONE))
    {
        g_test_dbus_up(m_bus);
    }
    ~PrivateBus()
    {
        g_test_dbus_down(m_bus);
        g_object_unref(m_bus);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when no daemon could be started.
    std::string address() const
    {
        const char* address = g_test_dbus_get_bus_address(m_bus);
        return address ? address : "";
    }

private:
    GTestDBus* m_bus;
};

// Owns a bus name and serves one object. Each method named in `replies` answers the GVariant text given for
// it (a tuple, such as "({'a': <1>},)"); a handler may count or change things first.
class TestService {
public:
    TestService(const std::string& address, const std::string& name, const std::string& path,
        const std::string& xml, std::map<std::string, std::string> replies)
        : m_replies(std::move(replies))
    {
        m_connection = g_dbus_connection_new_for_address_sync(address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!m_connection)
            return;
        m_filter = g_dbus_connection_add_filter(m_connection, dropWhileSilent, this, nullptr);
        m_node = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
        static const GDBusInterfaceVTable table { answer, nullptr, nullptr, {} };
        m_object = g_dbus_connection_register_object(
            m_connection, path.c_str(), m_node->interfaces[0], &table, this, nullptr, nullptr);
        GVariant* reply
            = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name.c_str(), 4u),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply) {
            guint32 answer = 0;
            g_variant_get(reply, "(u)", &answer);
            m_ready = answer == 1;
            g_variant_unref(reply);
        }
    }
    ~TestService()
    {
        if (!m_connection)
            return;
        g_dbus_connection_unregister_object(m_connection, m_object);
        g_dbus_connection_remove_filter(m_connection, m_filter);
        g_dbus_node_info_unref(m_node);
        g_object_unref(m_connection);
    }
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    bool ready() const { return m_ready; }
    void setSilent(bool silent) { m_silent = silent; }
    int calls() const { return m_calls; }
    void setReply(const std::string& method, std::string reply) { m_replies[method] = std::move(reply); }

    // The last arguments a method was called with, as GVariant text.
    std::string lastArguments() const { return m_lastArguments; }

    void emit(const std::string& path, const std::string& interface, const std::string& member)
    {
        g_dbus_connection_emit_signal(
            m_connection, nullptr, path.c_str(), interface.c_str(), member.c_str(), nullptr, nullptr);
        g_dbus_connection_flush_sync(m_connection, nullptr, nullptr);
    }

private:
    static GDBusMessage* dropWhileSilent(
        GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data)
    {
        auto* service = static_cast<TestService*>(data);
        if (!incoming || !service->m_silent
            || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
            return message;
        g_object_unref(message);
        return nullptr;
    }

    static void answer(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* service = static_cast<TestService*>(data);
        ++service->m_calls;
        gchar* arguments = g_variant_print(parameters, FALSE);
        service->m_lastArguments = arguments;
        g_free(arguments);
        auto reply = service->m_replies.find(method);
        if (reply == service->m_replies.end()) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.zembrio.Error.NoReply", "No reply set");
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new_parsed(reply->second.c_str()));
    }

    std::map<std::string, std::string> m_replies;
    GDBusConnection* m_connection { nullptr };
    GDBusNodeInfo* m_node { nullptr };
    guint m_object { 0 };
    guint m_filter { 0 };
    std::atomic<bool> m_silent { false };
    int m_calls { 0 };
    std::string m_lastArguments;
    bool m_ready { false };
};

// One call and its reply, running the main loop until it comes; the callback never runs inside the call.
inline SystemBus::Reply callAndWait(SystemBus& bus, SystemBus::Call call)
{
    bool answered = false;
    SystemBus::Reply reply;
    bus.call(std::move(call), [&](SystemBus::Reply value) {
        answered = true;
        reply = std::move(value);
    });
    EXPECT_FALSE(answered) << "the callback never runs inside the call";
    runUntil([&] { return answered; });
    return reply;
}

} // namespace zembrio::testing
