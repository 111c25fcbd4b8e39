// The key store when the Secret Service cannot be used: no session bus at all (run with
// DBUS_SESSION_BUS_ADDRESS pointing at nothing), or a service that never answers (run in a private
// D-Bus session without a keyring). Each suite runs in a process of its own.
#include "AI/AIKeyStore.h"
#include "Platform/Linux/LibsecretStore.h"
#include "Support/Log.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace zembrio {
namespace {

// Collects the log lines written while it lives.
class LogCapture {
public:
    LogCapture()
    {
        setLogSink([this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        });
    }
    ~LogCapture() { setLogSink({}); }

    std::vector<std::string> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

TEST(NoSecretServiceTest, GetGivesNoneAndSetFailsWithOneLogLine)
{
    LogCapture log;
    AIKeyStore store = AIKeyStore::widgetSecrets();

    EXPECT_EQ(store.get("clock-jsx/token"), std::nullopt);
    for (const std::optional<std::string>& value :
        { std::optional<std::string>("very-secret-value"), std::optional<std::string>() }) {
        Status status = store.set(value, "clock-jsx/token");
        ASSERT_FALSE(status.ok());
        EXPECT_FALSE(status.error().empty());
    }
    EXPECT_EQ(AIKeyStore::standard().get("openai"), std::nullopt);

    std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("[Zembrio] Secret Service unavailable: ")) << lines[0];
    EXPECT_EQ(lines[0].find("very-secret-value"), std::string::npos);
}

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// Drops every method call that reaches this connection, so that callers wait for an answer forever.
GDBusMessage* dropMethodCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer)
{
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
        return message;
    g_object_unref(message);
    return nullptr;
}

TEST(SilentSecretServiceTest, CallsGiveUpAtTheLimitWithOneLogLine)
{
    // Own the Secret Service's name on the session bus and never answer.
    std::unique_ptr<GDBusConnection, ObjectUnref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    ASSERT_TRUE(bus) << "needs a session bus";
    guint filter = g_dbus_connection_add_filter(bus.get(), dropMethodCalls, nullptr, nullptr);
    constexpr guint32 doNotQueue = 4;
    std::unique_ptr<GVariant, decltype(&g_variant_unref)> reply(
        g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.secrets", doNotQueue), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr),
        g_variant_unref);
    ASSERT_TRUE(reply);
    guint32 answer = 0;
    g_variant_get(reply.get(), "(u)", &answer);
    ASSERT_EQ(answer, 1u) << "the name must be ours alone";

    LogCapture log;
    AIKeyStore store(
        std::make_shared<LibsecretStore>(std::chrono::milliseconds(100)), "Zembrio AI", "Zembrio AI key");
    Status status = store.set("sk-silent", "openai");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "No answer within 100 ms");
    EXPECT_EQ(store.get("openai"), std::nullopt);

    EXPECT_EQ(log.lines(),
        std::vector<std::string> { "[Zembrio] Secret Service unavailable: No answer within 100 ms" });
    g_dbus_connection_remove_filter(bus.get(), filter);
}

} // namespace
} // namespace zembrio
