// The desktop over the real desktop keyring, on the real GLib main loop: with a Secret Service that never
// answers, dragging widgets and saving a secret keep the main loop going, no keyring call runs on it and
// quitting does not wait for it; with a working keyring, a secret read in the background reaches the page
// once it arrives.
#include "Desktop/DesktopTestSupport.h"
#include "KeyringTestSupport.h"
#include "Platform/Linux/GLibMainQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

using namespace zembrio;
using namespace zembrio::testing;

namespace {

constexpr const char* setWidgets = "window.zembrio.setWidgets(widgets)";
const std::string service = AIKeyStore::widgetSecretsService;

// Passes every call on to the desktop keyring and notes the thread it came from and whether it returned.
class WatchedSecretStore final : public SecretStore {
public:
    std::optional<std::string> lookup(const SecretKey& key) override
    {
        Call call(*this);
        return m_keyring->lookup(key);
    }
    Status store(const SecretKey& key, const std::string& label, const std::string& value) override
    {
        Call call(*this);
        ++m_storing;
        auto stored = m_keyring->store(key, label, value);
        --m_storing;
        return stored;
    }
    Status clear(const SecretKey& key) override
    {
        Call call(*this);
        return m_keyring->clear(key);
    }

    bool calledOn(std::thread::id thread) const
    {
        std::lock_guard lock(m_mutex);
        return std::find(m_threads.begin(), m_threads.end(), thread) != m_threads.end();
    }
    int started() const { return m_started; }
    // Calls that are waiting for the keyring's answer now, and the stores among them.
    int waiting() const { return m_started - m_returned; }
    int storing() const { return m_storing; }

private:
    class Call {
    public:
        explicit Call(WatchedSecretStore& store)
            : m_store(store)
        {
            std::lock_guard lock(m_store.m_mutex);
            m_store.m_threads.push_back(std::this_thread::get_id());
            ++m_store.m_started;
        }
        ~Call() { ++m_store.m_returned; }

    private:
        WatchedSecretStore& m_store;
    };

    std::shared_ptr<SecretStore> m_keyring = SecretStore::keyring();
    mutable std::mutex m_mutex;
    std::vector<std::thread::id> m_threads;
    std::atomic<int> m_started { 0 };
    std::atomic<int> m_returned { 0 };
    std::atomic<int> m_storing { 0 };
};

// Two copies of a clock whose "token" setting lives in the keyring, on one screen, over a store and a desktop
// layer made as the app makes them, with the fake windows of the desktop platform.
class DesktopKeyringTest : public ::testing::Test {
protected:
    DesktopKeyringTest()
    {
        StoreHarnessBase::writeFileBelow(m_files.widgetsFolder, "Clock.jsx", StoreHarnessBase::widgetText);
        PrefsFile document;
        for (const char* copyID : { "Clock-jsx", "Clock-jsx~2" })
            document.widgets[copyID].settings["token"] = JSONValue(WidgetStore::secretMarker);
        document.widgets["Clock-jsx~2"].copyOf = "Clock-jsx";
        std::filesystem::create_directories(m_files.prefsURL.parent_path());
        if (auto saved = document.save(m_files.prefsURL); !saved)
            ADD_FAILURE() << saved.error();
        m_fakes.screens.screens = { screen("A") };
    }

    // Makes and starts the store and the layer, and lets the page say it is ready.
    void start()
    {
        m_store = std::make_unique<WidgetStore>(m_files.widgetsFolder, m_files.communityFolder,
            m_files.prefsURL, AIKeyStore(m_keyring, service, AIKeyStore::widgetSecretsLabel),
            WidgetStoreServices { m_files.defaults, m_queue, m_files.notifications });
        m_store->start();
        m_layer = std::make_unique<DesktopLayer>(*m_store,
            DesktopServices { m_queue, m_fakes.platform(),
                BridgeServices { m_hub, m_network, m_shell, m_workspace, m_fetches, m_fetcher, m_queue },
                "/nonexistent/runtime",
                SchemePictures { std::make_shared<IconRenderer>(m_icons),
                    std::make_shared<UserImage>(m_coder), &m_queue,
                    [](std::function<void()> read) { read(); } },
                nullptr, m_files.notifications, [](const std::string&) {} });
        m_layer->start();
        std::uint64_t id = m_layer->controllers().at("A")->window().windowID();
        for (const auto& made : m_fakes.windows.made) {
            if (made->id == id)
                m_window = made.get();
        }
        ASSERT_TRUE(m_window);
        m_window->post(Json { { "type", "ready" } });
    }

    // What the page was last told, widget by widget: each copy's token.
    std::map<std::string, Json> lastTokens() const
    {
        std::map<std::string, Json> tokens;
        auto pushes = m_window->webPage.argumentsOf(setWidgets);
        if (pushes.empty())
            return tokens;
        for (const Json& entry : pushes.back().at("widgets"))
            tokens[entry.at("id").get<std::string>()] = entry.at("settings").value("token", Json());
        return tokens;
    }

    // Runs the real main loop until the condition holds, looking again at least every few milliseconds (it
    // may wait on another thread); gives up after a while, so that a broken build fails instead of hanging.
    bool runUntil(const std::function<bool()>& done)
    {
        bool gaveUp = false;
        ScheduledCall limit = m_queue.schedule(30, [&] { gaveUp = true; });
        ScheduledCall look;
        std::function<void()> lookAgain = [&] { look = m_queue.schedule(0.01, lookAgain); };
        lookAgain();
        while (!done() && !gaveUp)
            g_main_context_iteration(nullptr, TRUE);
        return done();
    }

    StoreHarnessBase m_files;
    GLibMainQueue m_queue;
    std::shared_ptr<WatchedSecretStore> m_keyring = std::make_shared<WatchedSecretStore>();
    FakeDesktopPlatform m_fakes;
    RecordingSystemHub m_hub;
    NetworkAccess m_network;
    ShellRunner m_shell { m_queue, [] { return ShellRunner::Environment {}; } };
    RecordingWorkspace m_workspace;
    FetchGovernor m_fetches;
    WidgetFetcher m_fetcher { m_queue };
    FakeSystemIcons m_icons;
    NoPictureCoder m_coder;
    std::unique_ptr<WidgetStore> m_store;
    std::unique_ptr<DesktopLayer> m_layer;
    FakeDesktopWindow* m_window { nullptr };
    const std::thread::id m_mainThread = std::this_thread::get_id();
};

// Run with a Secret Service that owns its name and never answers.
TEST_F(DesktopKeyringTest, DraggingWidgetsNeverWaitsOnASilentKeyring)
{
    start();
    EXPECT_EQ(lastTokens(), (std::map<std::string, Json> { { "Clock-jsx", "" }, { "Clock-jsx~2", "" } }));

    EXPECT_TRUE(runUntil([&] { return m_keyring->waiting() > 0; })) << "the read reached the keyring";

    // Each step of the drag is a turn of the main loop; each one saves, syncs the pages and hands the main
    // loop back while the keyring has not answered the read of the secrets.
    constexpr int steps = 4;
    int step = 0;
    std::vector<int> waitingAtStep;
    std::function<void()> drag = [&] {
        m_store->setOffset(WidgetOffset { 10.0 * step, 20 }, "Clock-jsx", "A");
        waitingAtStep.push_back(m_keyring->waiting());
        if (++step < steps)
            m_queue.post(drag);
    };
    m_queue.post(drag);
    ASSERT_TRUE(runUntil([&] { return step == steps; }));

    EXPECT_FALSE(m_keyring->calledOn(m_mainThread)) << "no keyring call on the main thread";
    EXPECT_GE(m_keyring->started(), 1) << "the secrets are read in the background";
    EXPECT_EQ(waitingAtStep, std::vector<int>(steps, 1)) << "every step ran while the keyring stayed silent";
    auto pushes = m_window->webPage.argumentsOf(setWidgets);
    ASSERT_FALSE(pushes.empty());
    EXPECT_EQ(pushes.back().at("widgets").at(0).at("offset"), (Json { { "x", 30.0 }, { "y", 20.0 } }));
    EXPECT_EQ(lastTokens(), (std::map<std::string, Json> { { "Clock-jsx", "" }, { "Clock-jsx~2", "" } }));

    // Saving a secret hands the main loop back at once: other work keeps running while the keyring holds the
    // write, and the refusal arrives later with its sentence. The value is written nowhere.
    m_store->setSchema(
        { SettingField("token", SettingField::Kind::Secret, "Token", JSONValue()) }, "Clock-jsx");
    std::optional<Status> stored;
    m_store->setSetting("token", JSONValue("sk-never-in-clear"), "Clock-jsx",
        [&](Status done) { stored.emplace(std::move(done)); });
    EXPECT_FALSE(stored) << "the save does not wait for the keyring";
    int turnsWhileStoring = 0;
    ScheduledCall nextTurn;
    std::function<void()> otherWork = [&] {
        if (m_keyring->storing() > 0 && !stored)
            ++turnsWhileStoring;
        if (!stored)
            nextTurn = m_queue.schedule(0.01, otherWork);
    };
    m_queue.post(otherWork);
    ASSERT_TRUE(runUntil([&] { return stored.has_value(); }));
    EXPECT_GE(turnsWhileStoring, 1) << "the main loop ran other work while the write was out";
    ASSERT_FALSE(stored->ok());
    EXPECT_EQ(stored->error(), "Couldn't save token in the keyring.");
    EXPECT_FALSE(m_keyring->calledOn(m_mainThread)) << "no keyring call on the main thread";
    EXPECT_EQ(contentsOf(m_files.prefsURL).find("sk-never-in-clear"), std::string::npos);
    EXPECT_EQ(m_store->settings("Clock-jsx").at("token"), JSONValue(WidgetStore::secretMarker));
    EXPECT_EQ(lastTokens()["Clock-jsx"], "");

    // Quitting while a write is out does not wait for the keyring's answer.
    bool calledBack = false;
    m_store->setSetting("token", JSONValue("sk-at-quit"), "Clock-jsx", [&](Status) { calledBack = true; });
    ASSERT_TRUE(runUntil([&] { return m_keyring->storing() > 0; }));
    m_layer.reset();
    m_store.reset();
    EXPECT_EQ(m_keyring->storing(), 1) << "the store went while the keyring still held the write";
    EXPECT_FALSE(calledBack);
    EXPECT_EQ(contentsOf(m_files.prefsURL).find("sk-at-quit"), std::string::npos);
}

// Run with a working keyring that already holds the first copy's token, as a previous run left it.
TEST_F(DesktopKeyringTest, ASecretReadInTheBackgroundReachesThePageWhenItArrives)
{
    ASSERT_TRUE(runProgram(
        { "bash", "-c", "printf tok-late | secret-tool store --label Earlier service \"$0\" account \"$1\"",
            service, "Clock-jsx/token" }));
    start();
    EXPECT_EQ(lastTokens(), (std::map<std::string, Json> { { "Clock-jsx", "" }, { "Clock-jsx~2", "" } }))
        << "the first sync does not wait for the keyring";

    EXPECT_TRUE(runUntil([&] { return lastTokens()["Clock-jsx"] == "tok-late"; }));
    EXPECT_EQ(
        lastTokens(), (std::map<std::string, Json> { { "Clock-jsx", "tok-late" }, { "Clock-jsx~2", "" } }));
    EXPECT_FALSE(m_keyring->calledOn(m_mainThread)) << "no keyring call on the main thread";

    // What was read is kept: moving the widget hands the page the token again without asking the keyring.
    // Both copies' reads are answered first; the second starts only once the first has come back.
    ASSERT_TRUE(runUntil([&] { return m_keyring->started() == 2 && m_keyring->waiting() == 0; }));
    int asked = m_keyring->started();
    m_store->setOffset(WidgetOffset { 5, 5 }, "Clock-jsx", "A");
    EXPECT_EQ(lastTokens()["Clock-jsx"], "tok-late");
    EXPECT_EQ(m_keyring->started(), asked);
}

} // namespace
