// The key store when the Secret Service cannot be used: no session bus at all (run with
// DBUS_SESSION_BUS_ADDRESS pointing at nothing), or a service that never answers (run through
// with-silent-keyring.sh). Each suite runs in a process of its own.
#include "AI/AIKeyStore.h"
#include "Platform/Linux/LibsecretStore.h"
#include "Support/Log.h"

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

TEST(SilentSecretServiceTest, CallsGiveUpAtTheLimitWithOneLogLine)
{
    LogCapture log;
    AIKeyStore store(
        std::make_shared<LibsecretStore>(std::chrono::milliseconds(100)), "Zembrio AI", "Zembrio AI key");
    Status status = store.set("sk-silent", "openai");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "No answer within 100 ms");
    EXPECT_EQ(store.get("openai"), std::nullopt);

    EXPECT_EQ(log.lines(),
        std::vector<std::string> { "[Zembrio] Secret Service unavailable: No answer within 100 ms" });
}

} // namespace
} // namespace zembrio
