// The widget store's secret settings in a real keyring (a throwaway GNOME keyring in a private D-Bus
// session): the value is found by service and account as other programs look it up, and the preferences
// document holds only the marker.
#include "Widgets/WidgetStore.h"

#include "KeyringTestSupport.h"
#include "Platform/Testing/InlineWorkQueue.h"
#include "Platform/Testing/VirtualMainQueue.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace zembrio;
using namespace zembrio::testing;

namespace {

// Drives a widget store against a real keyring and compares the keyring item, the text of the
// preferences document and the settings the store returns. The fixture hands the store a keyring
// queue and a main queue that move when told to, so a write is started first and answered later.
// Tests have to answer the pending work before they look in the keyring. One test writes and
// resets a secret of a copy; the other lets a plain value turn into a secret when a schema names
// it.
const std::string service = "Zembrio Widgets";

class WidgetStoreKeyringTest : public ::testing::Test {
protected:
    // prefsURL() and services() run while the fixture is still being built, so they may use only
    // members declared above m_store.
    WidgetStoreKeyringTest()
        : m_defaults(m_folder.path() / "defaults.json")
        , m_store(m_folder.path() / "widgets", m_folder.path() / "community", prefsURL(),
              AIKeyStore::widgetSecrets(), services())
    {
        // The schema is set for the widget, while the first test writes to its copy Clock-jsx~2,
        // which must find the token field through it.
        m_store.setSchema(
            { SettingField("token", SettingField::Kind::Secret, "Token", JSONValue()) }, "Clock-jsx");
    }

    std::filesystem::path prefsURL() const { return m_folder.path() / "widget-settings.json"; }

    WidgetStoreServices services()
    {
        WidgetStoreServices services { m_defaults, m_queue, m_notifications };
        // The fixture keeps a pointer to the same queue, so answerKeyring() can run what the store
        // puts there.
        services.keyringWork = m_keyringWork;
        return services;
    }

    // Lets the keyring calls that are out run, on this thread, then runs what their answers scheduled.
    void answerKeyring()
    {
        // The keyring work goes first because its answers schedule the main queue's callbacks; in
        // the other order they would stay pending.
        m_keyringWork->runPending();
        m_queue.advance(0);
    }

    Status setSetting(const std::string& key, const JSONValue& value, const std::string& copyID)
    {
        std::optional<Status> outcome;
        m_store.setSetting(key, value, copyID, [&](Status done) { outcome.emplace(std::move(done)); });
        answerKeyring();
        // A callback that did not come becomes a failed Status, so the caller's ok() check fails
        // and no empty optional is read.
        return outcome ? std::move(*outcome) : Status(failure("the store never called back"));
    }

    TemporaryFolder m_folder;
    UserDefaults m_defaults;
    VirtualMainQueue m_queue;
    NotificationCenter m_notifications;
    std::shared_ptr<InlineWorkQueue> m_keyringWork = std::make_shared<InlineWorkQueue>();
    // Declared last, so it is built after the folder, defaults and queues it is given and
    // destroyed before them.
    WidgetStore m_store;
};

TEST_F(WidgetStoreKeyringTest, ASecretSettingLivesInTheKeyringAndOnlyItsMarkerInTheDocument)
{
    // The spaces are deliberate input: "  abc  " goes in and "abc" is expected from the keyring
    // and from resolvedSettings().
    ASSERT_TRUE(setSetting("token", JSONValue("  abc  "), "Clock-jsx~2").ok());

    EXPECT_EQ(secretToolLookup(service, "Clock-jsx~2/token"), "abc");
    EXPECT_EQ(keyringItems(service, "Clock-jsx~2/token"),
        (std::vector<KeyringItem> { { "Zembrio widget secret (Clock-jsx~2/token)", "abc" } }));
    auto document = contentsOf(prefsURL());
    EXPECT_NE(document.find("@keychain"), std::string::npos) << document;
    EXPECT_EQ(document.find("abc"), std::string::npos) << document;
    EXPECT_EQ(m_store.resolvedSettings("Clock-jsx~2", WidgetStore::IncludeSecrets::Yes).at("token"),
        JSONValue("abc"));
    EXPECT_EQ(secretToolLookup(service, "Clock-jsx/token"), std::nullopt)
        << "the first copy has its own item";

    m_store.resetSettings("Clock-jsx~2");
    answerKeyring();
    EXPECT_EQ(secretToolLookup(service, "Clock-jsx~2/token"), std::nullopt);
    EXPECT_TRUE(keyringItems(service, "Clock-jsx~2/token").empty());
}

TEST_F(WidgetStoreKeyringTest, AValueStoredBeforeTheSchemaMovesToTheKeyringWhenTheSchemaArrives)
{
    // No schema names apiKey yet, so it is saved as ordinary text, spaces included or not; the
    // check below looks for k-123 itself.
    ASSERT_TRUE(setSetting("apiKey", JSONValue(" k-123 "), "Weather-jsx").ok());
    ASSERT_NE(contentsOf(prefsURL()).find("k-123"), std::string::npos);

    m_store.setSchema(
        { SettingField("apiKey", SettingField::Kind::Secret, "API key", JSONValue()) }, "Weather-jsx");
    // The keyring work has not run at this point. Taking the value out of the document now would
    // lose it if the keyring refused it.
    EXPECT_NE(contentsOf(prefsURL()).find("k-123"), std::string::npos) << "until the keyring took it";
    answerKeyring();
    EXPECT_EQ(secretToolLookup(service, "Weather-jsx/apiKey"), "k-123");
    EXPECT_EQ(contentsOf(prefsURL()).find("k-123"), std::string::npos);
    EXPECT_EQ(m_store.settings("Weather-jsx").at("apiKey"), JSONValue("@keychain"));
}

} // namespace
