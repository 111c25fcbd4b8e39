// The widget store's secret settings: values in the keyring and the marker in the document, per copy; what
// happens when the keyring refuses a value; and a value stored before the schema said it is secret.
#include "Widgets/WidgetStore.h"

#include "WidgetStoreTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string_view>
#include <vector>

using namespace zembrio;
using namespace zembrio::testing;
namespace fs = std::filesystem;

namespace {

using Settings = WidgetStore::Settings;
// The tests look up and plant items under this service, so it has to match the one the store
// writes under; otherwise each lookup would come back empty.
const std::string service = "Zembrio Widgets";

// A keyring that refuses every write for one account and works for all others.
class RefusingSecretStore final : public SecretStore {
public:
    explicit RefusingSecretStore(std::string refusedAccount)
        : m_refused(std::move(refusedAccount))
    {
    }

    // Reading works for the refused account too, so a caller can learn the old value and fails
    // only when it writes.
    std::optional<std::string> lookup(const SecretKey& key) override { return memory->lookup(key); }
    Status store(const SecretKey& key, const std::string& label, const std::string& value) override
    {
        if (key.account == m_refused)
            return failure("Refused.");
        return memory->store(key, label, value);
    }
    Status clear(const SecretKey& key) override
    {
        if (key.account == m_refused)
            return failure("Refused.");
        return memory->clear(key);
    }

    // Public so that a test can plant and read items directly, past the refusal.
    std::shared_ptr<MemorySecretStore> memory = std::make_shared<MemorySecretStore>();

private:
    std::string m_refused;
};

// A keyring write passes through two stages: keyringWork holds the call for the worker, and the
// answer returns through queue. The helpers that take the store as their first argument hand back
// the outcome, while the store's own methods only start the work, so a test using those runs
// answerKeyring before it checks. The fake keyring is memory, and savedText shows the document as
// saved.
class WidgetStoreSecretsTest : public ::testing::Test, protected StoreHarness {
protected:
    // A store whose Clock widget (Clock.jsx) has the secret "token" and the text "city" in its schema.
    WidgetStore& makeClock()
    {
        writeWidget("Clock.jsx");
        auto& store = make();
        store.rescan();
        store.setSchema(
            { field("city", SettingField::Kind::Text), field("token", SettingField::Kind::Secret) },
            "Clock-jsx");
        resetCounts();
        return store;
    }

    // Asks the fake keyring directly and not the store, so a value the store merely remembers
    // cannot pass for a stored one.
    std::optional<std::string> keyring(const std::string& account) const
    {
        return memory->lookup({ service, account });
    }
};

TEST_F(WidgetStoreSecretsTest, AccountsAreTheCopyIdASlashAndTheKey)
{
    EXPECT_EQ(WidgetStore::secretAccount("Clock-jsx", "token"), "Clock-jsx/token");
    EXPECT_EQ(WidgetStore::secretAccount("Clock-jsx~2", "api key"), "Clock-jsx~2/api key");
}

TEST_F(WidgetStoreSecretsTest, AKeyIsSecretOnlyWhenTheFirstSchemaFieldWithItIsASecret)
{
    auto& store = make();
    EXPECT_FALSE(store.isSecret("token", "Clock-jsx")) << "no schema yet";
    // The key "city" appears twice, first as text and then as a secret; the first field decides,
    // so it is not secret.
    store.setSchema({ field("token", SettingField::Kind::Secret), field("city", SettingField::Kind::Text),
                        field("city", SettingField::Kind::Secret) },
        "Clock-jsx");
    EXPECT_TRUE(store.isSecret("token", "Clock-jsx"));
    // A copy id is the widget id plus "~" and a number, and copies share the widget's schema.
    // "Clock-jsx-2" has no "~" and is a different widget, so it finds no schema.
    EXPECT_TRUE(store.isSecret("token", "Clock-jsx~7"));
    EXPECT_FALSE(store.isSecret("city", "Clock-jsx"));
    EXPECT_FALSE(store.isSecret("other", "Clock-jsx"));
    EXPECT_FALSE(store.isSecret("token", "Clock-jsx-2"));
}

TEST_F(WidgetStoreSecretsTest, ASecretGoesTrimmedToTheKeyringAndOnlyTheMarkerToTheDocument)
{
    auto& store = makeClock();
    ASSERT_TRUE(setSetting(store, "token", JSONValue("  abc\n\t"), "Clock-jsx").ok());
    EXPECT_EQ(keyring("Clock-jsx/token"), "abc");
    // The label is the key store's label text followed by the account in brackets.
    EXPECT_EQ(
        memory->items().at({ service, "Clock-jsx/token" }).label, "Zembrio widget secret (Clock-jsx/token)");
    EXPECT_EQ(store.settings("Clock-jsx"), (Settings { { "token", "@keychain" } }));
    EXPECT_NE(savedText().find("@keychain"), std::string::npos);
    // Searching the raw text finds the value wherever it might have been written, not just under
    // its own key.
    EXPECT_EQ(savedText().find("abc"), std::string::npos);
    EXPECT_EQ(layoutChanges, 1);
    EXPECT_EQ(posts, 1);

    // Two keys in one request are saved together: posts goes from 1 to 2, not to 3. The answer
    // carries the marker and not the value, so a caller never gets the secret back this way.
    auto applied = applySettings(store, { { "token", "  xyz  " }, { "city", "Oslo" } }, "Clock-jsx");
    ASSERT_TRUE(applied.ok());
    EXPECT_EQ(applied.value(), (Settings { { "city", "Oslo" }, { "token", "@keychain" } }));
    EXPECT_EQ(keyring("Clock-jsx/token"), "xyz");
    EXPECT_EQ(savedText().find("xyz"), std::string::npos);
    EXPECT_EQ(posts, 2);
}

TEST_F(WidgetStoreSecretsTest, SendingTheMarkerBackKeepsTheStoredSecret)
{
    auto& store = makeClock();
    ASSERT_TRUE(setSetting(store, "token", JSONValue("abc"), "Clock-jsx").ok());
    // The value is trimmed before it is compared with the marker. A caller that reads the settings
    // and sends them back must not replace "abc" by the marker's own text.
    ASSERT_TRUE(setSetting(store, "token", JSONValue(" @keychain "), "Clock-jsx").ok());
    EXPECT_EQ(keyring("Clock-jsx/token"), "abc");
    ASSERT_TRUE(applySettings(store, { { "token", "@keychain" } }, "Clock-jsx").ok());
    EXPECT_EQ(keyring("Clock-jsx/token"), "abc");
    EXPECT_EQ(store.settings("Clock-jsx"), (Settings { { "token", "@keychain" } }));

    // From here the keyring refuses writes, so success proves that none was tried.
    memory->setFailing(true);
    EXPECT_TRUE(setSetting(store, "token", JSONValue("@keychain"), "Clock-jsx").ok())
        << "the marker needs no keyring write";
}

TEST_F(WidgetStoreSecretsTest, AnEmptyOrNonTextSecretDeletesTheItemAndTheKey)
{
    struct Case {
        const char* name;
        // An absent value and a JSON null are separate cases, and both must delete.
        std::optional<JSONValue> value;
    };
    const Case cases[] = {
        { "empty text", JSONValue("") },
        { "spaces and line breaks", JSONValue(" \n\t \r\n") },
        { "no value", std::nullopt },
        { "a number", JSONValue(42) },
        { "a flag", JSONValue(true) },
        { "a list", JSONValue(JSONValue::Array { "abc" }) },
        { "null", JSONValue() },
    };
    auto& store = makeClock();
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Written again in each round, because the round before deleted it; otherwise the later
        // cases would have nothing to delete and pass for no reason.
        ASSERT_TRUE(setSetting(store, "token", JSONValue("abc"), "Clock-jsx").ok());
        // A neighbour that has to survive, which shows that one key is removed and not the whole
        // settings.
        ASSERT_TRUE(setSetting(store, "city", JSONValue("Oslo"), "Clock-jsx").ok());
        ASSERT_TRUE(setSetting(store, "token", testCase.value, "Clock-jsx").ok());
        EXPECT_EQ(keyring("Clock-jsx/token"), std::nullopt);
        EXPECT_EQ(store.settings("Clock-jsx"), (Settings { { "city", "Oslo" } }));
        EXPECT_EQ(
            PrefsFile::load(prefsURL).widgets.at("Clock-jsx").settings, (Settings { { "city", "Oslo" } }));
    }

    ASSERT_TRUE(setSetting(store, "token", JSONValue("abc"), "Clock-jsx").ok());
    // The same rule holds for applySettings: three spaces trim to the empty text and delete the
    // item.
    ASSERT_TRUE(applySettings(store, { { "token", "   " } }, "Clock-jsx").ok());
    EXPECT_EQ(keyring("Clock-jsx/token"), std::nullopt);
    EXPECT_FALSE(store.settings("Clock-jsx").contains("token"));
}

TEST_F(WidgetStoreSecretsTest, EveryCopyKeepsItsOwnItem)
{
    auto& store = makeClock();
    ASSERT_TRUE(setSetting(store, "token", JSONValue("first"), "Clock-jsx").ok());
    // The copy was never made by duplicate; setting a value is enough to give it settings of its
    // own, and the schema set for Clock-jsx makes the key secret here too.
    ASSERT_TRUE(setSetting(store, "token", JSONValue("second"), "Clock-jsx~2").ok());
    EXPECT_EQ(keyring("Clock-jsx/token"), "first");
    EXPECT_EQ(keyring("Clock-jsx~2/token"), "second");
    EXPECT_EQ(store.resolvedSettings("Clock-jsx", WidgetStore::IncludeSecrets::Yes).at("token"),
        JSONValue("first"));
    EXPECT_EQ(store.resolvedSettings("Clock-jsx~2", WidgetStore::IncludeSecrets::Yes).at("token"),
        JSONValue("second"));

    // resetSettings returns before the item is deleted, so the worker has to run before the
    // keyring is checked.
    store.resetSettings("Clock-jsx~2");
    answerKeyring();
    EXPECT_EQ(keyring("Clock-jsx~2/token"), std::nullopt);
    EXPECT_EQ(keyring("Clock-jsx/token"), "first");
}

TEST_F(WidgetStoreSecretsTest, ResolvedSettingsReplaceEachMarker)
{
    auto& store = makeClock();
    ASSERT_TRUE(setSetting(store, "token", JSONValue("abc"), "Clock-jsx").ok());
    ASSERT_TRUE(setSetting(store, "city", JSONValue("Oslo"), "Clock-jsx").ok());
    // A marker whose item is gone, and one under a key the schema does not call secret.
    store.updatePrefs("Clock-jsx", [](WidgetPrefs& prefs) {
        // updatePrefs changes the document without touching the keyring, which is how a marker
        // without an item comes about.
        prefs.settings["lost"] = JSONValue("@keychain");
        // The leading space makes this ordinary text. Resolving compares the stored value with the
        // marker exactly, unlike setSetting, which trims what it is sent.
        prefs.settings["note"] = JSONValue(" @keychain");
    });
    // An item without a marker in the settings; it must not show up in the resolved settings under
    // "unused".
    ASSERT_TRUE(memory->store({ service, "Clock-jsx/unused" }, "label", "never shown").ok());

    // The marker decides and not the schema: "lost" is in no schema and still turns into the empty
    // text, as it has no item.
    EXPECT_EQ(store.resolvedSettings("Clock-jsx", WidgetStore::IncludeSecrets::Yes),
        (Settings { { "city", "Oslo" }, { "lost", "" }, { "note", " @keychain" }, { "token", "abc" } }));
    // Without secrets the key stays and its value is empty, even though the store knows "abc" from
    // its own write.
    EXPECT_EQ(store.resolvedSettings("Clock-jsx", WidgetStore::IncludeSecrets::No),
        (Settings { { "city", "Oslo" }, { "lost", "" }, { "note", " @keychain" }, { "token", "" } }));
    EXPECT_EQ(store.settings("Clock-jsx").at("token"), JSONValue("@keychain")) << "settings keep the marker";
    EXPECT_TRUE(store.resolvedSettings("Notes-jsx", WidgetStore::IncludeSecrets::Yes).empty())
        << "no schema defaults are added";
}

// Resolving never waits on the keyring: a secret not read yet shows as the empty text while it is read in the
// background, once per account, and one layout change follows the answers.
TEST_F(WidgetStoreSecretsTest, SecretsNotReadYetShowEmptyUntilTheBackgroundReadAnswers)
{
    auto& store = makeClock();
    // Items the keyring held before the store started, behind the markers of two copies and a lost one.
    ASSERT_TRUE(memory->store({ service, "Clock-jsx/token" }, "label", "tok-1").ok());
    // Planted behind the store's back, so unlike a value it wrote itself the store has to read
    // this one.
    ASSERT_TRUE(memory->store({ service, "Clock-jsx~2/token" }, "label", "tok-2").ok());
    for (const char* copyID : { "Clock-jsx", "Clock-jsx~2" })
        store.updatePrefs(
            copyID, [](WidgetPrefs& prefs) { prefs.settings["token"] = JSONValue("@keychain"); });
    store.updatePrefs(
        "Clock-jsx", [](WidgetPrefs& prefs) { prefs.settings["lost"] = JSONValue("@keychain"); });
    resetCounts();

    // The second round asks again while the reads are still waiting; it gets the same empty texts
    // and may not queue them twice.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(store.resolvedSettings("Clock-jsx", WidgetStore::IncludeSecrets::Yes),
            (Settings { { "lost", "" }, { "token", "" } }));
        EXPECT_EQ(store.resolvedSettings("Clock-jsx~2", WidgetStore::IncludeSecrets::Yes),
            (Settings { { "token", "" } }));
    }
    store.resolvedSettings("Clock-jsx", WidgetStore::IncludeSecrets::No);
    // The three accounts are Clock-jsx/token, Clock-jsx/lost and Clock-jsx~2/token.
    EXPECT_EQ(keyringWork->pendingCount(), 3u) << "one background read per account";
    EXPECT_EQ(layoutChanges, 0);

    answerKeyring();
    EXPECT_EQ(layoutChanges, 1) << "the answers lay out once";
    // The missing item resolves to the empty text before and after its read, so only the pending
    // count below can tell that its absence was remembered.
    EXPECT_EQ(store.resolvedSettings("Clock-jsx", WidgetStore::IncludeSecrets::Yes),
        (Settings { { "lost", "" }, { "token", "tok-1" } }));
    EXPECT_EQ(store.resolvedSettings("Clock-jsx~2", WidgetStore::IncludeSecrets::Yes),
        (Settings { { "token", "tok-2" } }));
    EXPECT_EQ(keyringWork->pendingCount(), 0u) << "what was read, an absent item too, is kept";
}

TEST_F(WidgetStoreSecretsTest, TheStoresOwnWritesReplaceWhatItKeepsAndBeatAnAnswerStillOnItsWay)
{
    auto& store = makeClock();
    ASSERT_TRUE(memory->store({ service, "Clock-jsx/token" }, "label", "before").ok());
    store.updatePrefs(
        "Clock-jsx", [](WidgetPrefs& prefs) { prefs.settings["token"] = JSONValue("@keychain"); });
    // The first resolve finds nothing known about the account, shows the empty text and queues the
    // read.
    EXPECT_EQ(
        store.resolvedSettings("Clock-jsx", WidgetStore::IncludeSecrets::Yes).at("token"), JSONValue(""));
    keyringWork->runPending(); // the keyring answers "before"; the answer waits for the main loop

    // The answer "before" was read ahead of this write. If the store took it on arrival, it would
    // show an old secret while the keyring holds the new one.
    ASSERT_TRUE(setSetting(store, "token", JSONValue("after"), "Clock-jsx").ok());
    resetCounts();
    // Advancing by zero runs what is due now without letting time pass.
    queue.advance(0);
    EXPECT_EQ(store.resolvedSettings("Clock-jsx", WidgetStore::IncludeSecrets::Yes).at("token"),
        JSONValue("after"));
    EXPECT_EQ(layoutChanges, 0) << "the stale answer changes nothing";

    memory->setFailing(true);
    // A refused write must not change what the store remembers, since the keyring still holds
    // "after".
    EXPECT_FALSE(setSetting(store, "token", JSONValue("refused"), "Clock-jsx").ok());
    EXPECT_EQ(store.resolvedSettings("Clock-jsx", WidgetStore::IncludeSecrets::Yes).at("token"),
        JSONValue("after"));
    memory->setFailing(false);

    // The copy's secret is filed under its own account. The first resolve already shows it, where
    // a read still to be made would give the empty text.
    auto copy = duplicate(store, "Clock-jsx");
    ASSERT_TRUE(copy.ok() && copy.value());
    EXPECT_EQ(store.resolvedSettings(*copy.value(), WidgetStore::IncludeSecrets::Yes).at("token"),
        JSONValue("after"));
    store.resetSettings("Clock-jsx");
    answerKeyring();
    // Puts a marker back by hand after the reset. Had the store merely forgotten the account, the
    // resolve below would queue a read; it remembers instead that the item is gone.
    store.updatePrefs(
        "Clock-jsx", [](WidgetPrefs& prefs) { prefs.settings["token"] = JSONValue("@keychain"); });
    EXPECT_EQ(
        store.resolvedSettings("Clock-jsx", WidgetStore::IncludeSecrets::Yes).at("token"), JSONValue(""))
        << "removed, not read again";
    EXPECT_EQ(keyringWork->pendingCount(), 0u);
}

// Every operation that writes the keyring hands the call to the keyring's worker and returns: the keyring,
// the document and the caller hear nothing until the worker ran and its answer came back through the main
// queue.
TEST_F(WidgetStoreSecretsTest, KeyringWritesRunOnTheWorkerAndAnswerOnTheMainLoop)
{
    struct Case {
        const char* name;
        // Starts the operation and calls done when the operation reports back; the checks between
        // those two moments are the point of the test.
        std::function<void(WidgetStore&, std::function<void()> done)> start;
        // What the keyring holds once the write was made.
        std::map<std::string, std::optional<std::string>> written;
    };
    const std::vector<Case> cases {
        { "setSetting",
            [](WidgetStore& store, std::function<void()> done) {
                // Calls the store itself, because the helper of the same name returns with the
                // outcome and would skip the steps in between.
                store.setSetting("token", JSONValue("new"), "Clock-jsx", [done](Status stored) {
                    EXPECT_TRUE(stored.ok());
                    done();
                });
            },
            { { "Clock-jsx/token", "new" } } },
        { "setSetting to nothing",
            [](WidgetStore& store, std::function<void()> done) {
                store.setSetting("token", std::nullopt, "Clock-jsx", [done](Status stored) {
                    EXPECT_TRUE(stored.ok());
                    done();
                });
            },
            { { "Clock-jsx/token", std::nullopt } } },
        { "applySettings",
            [](WidgetStore& store, std::function<void()> done) {
                store.applySettings({ { "token", "new" }, { "city", "Oslo" } }, "Clock-jsx",
                    [done](Result<Settings, SettingsUpdateError> applied) {
                        EXPECT_TRUE(applied.ok());
                        done();
                    });
            },
            { { "Clock-jsx/token", "new" } } },
        { "duplicate",
            [](WidgetStore& store, std::function<void()> done) {
                // The first further copy gets the suffix "~2", and the secret is written again
                // under that id, so "old" is expected there.
                store.duplicate("Clock-jsx", {}, [done](Result<std::optional<std::string>> made) {
                    EXPECT_TRUE(made.ok() && made.value() == "Clock-jsx~2");
                    done();
                });
            },
            { { "Clock-jsx~2/token", "old" } } },
        { "resetSettings",
            [](WidgetStore& store, std::function<void()> done) {
                // There is no callback to wait for, so done is called at once. That is why the
                // loop leaves out its checks on the answer, and on the untouched document, for
                // this case.
                store.resetSettings("Clock-jsx");
                done();
            },
            { { "Clock-jsx/token", std::nullopt } } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto& store = makeClock();
        // Gives each case the same starting item, whatever the case before left in the keyring,
        // and the snapshots are taken after it.
        ASSERT_TRUE(setSetting(store, "token", JSONValue("old"), "Clock-jsx").ok());
        auto keyringBefore = memory->items();
        auto documentBefore = savedText();
        resetCounts();

        bool answered = false;
        test.start(store, [&] { answered = true; });
        if (std::string_view(test.name) != "resetSettings") {
            EXPECT_FALSE(answered) << "the caller hears back only once the keyring answered";
            EXPECT_EQ(savedText(), documentBefore) << "the document waits for the keyring";
            EXPECT_EQ(layoutChanges, 0);
        }
        EXPECT_EQ(memory->items(), keyringBefore) << "no keyring call on the caller's thread";
        // One call waits for the worker, even where applySettings was given two keys.
        ASSERT_EQ(keyringWork->pendingCount(), 1u);

        // Runs the worker's half alone: the keyring has changed, while the answer still sits on
        // the main queue.
        keyringWork->runPending();
        for (const auto& [account, value] : test.written)
            EXPECT_EQ(keyring(account), value) << account;
        if (std::string_view(test.name) != "resetSettings") {
            EXPECT_FALSE(answered) << "the answer comes back through the main queue";
        }

        queue.advance(0);
        EXPECT_TRUE(answered);
        // Holds for each case, including those that stored "new": the document has the marker at
        // most.
        EXPECT_EQ(savedText().find("new"), std::string::npos);
        EXPECT_EQ(keyringWork->pendingCount(), 0u);
    }
}

// The keyring's worker takes the calls in the order they were asked, so a copy's settings end as the last
// request left them, and the document follows the answers in that order.
TEST_F(WidgetStoreSecretsTest, WritesOfOneAccountKeepTheirOrder)
{
    auto& store = makeClock();
    std::vector<std::string> answers;
    // All three are asked before the first is answered. The worker stores "one", deletes it for
    // the empty text and stores "three"; in another order the item could end up missing or old.
    for (const char* value : { "one", "", "three" }) {
        // The answers list is captured by reference and has to outlive the callbacks, which run
        // inside answerKeyring below.
        store.setSetting("token", JSONValue(value), "Clock-jsx", [&answers, value](Status stored) {
            EXPECT_TRUE(stored.ok());
            answers.push_back(value);
        });
    }
    // The marker is written when the keyring has answered, so until then the key is missing
    // altogether and not merely empty.
    EXPECT_EQ(store.resolvedSettings("Clock-jsx", WidgetStore::IncludeSecrets::Yes).count("token"), 0u);
    answerKeyring();
    EXPECT_EQ(answers, (std::vector<std::string> { "one", "", "three" }));
    EXPECT_EQ(keyring("Clock-jsx/token"), "three");
    EXPECT_EQ(store.settings("Clock-jsx").at("token"), JSONValue("@keychain"));
    EXPECT_EQ(store.resolvedSettings("Clock-jsx", WidgetStore::IncludeSecrets::Yes).at("token"),
        JSONValue("three"));
    EXPECT_EQ(keyringWork->pendingCount(), 0u) << "what was written is known without reading";
}

// A further copy removed while its secret was on its way to the keyring does not come back for the marker,
// and its item does not stay behind.
TEST_F(WidgetStoreSecretsTest, ACopyRemovedWhileItsSecretIsWrittenLeavesNothingBehind)
{
    auto& store = makeClock();
    auto copy = duplicate(store, "Clock-jsx");
    ASSERT_TRUE(copy.ok() && copy.value());
    // Stays empty until the callback runs, which tells a callback that never came from one that
    // reported a failure.
    std::optional<Status> stored;
    store.setSetting("token", JSONValue("late"), *copy.value(), [&](Status done) { stored.emplace(done); });
    // The write is still waiting, so the copy has no marker yet that would point to the item about
    // to be stored. The store has to notice on the answer that the copy is gone and delete the
    // item then.
    store.removeFromDesktop(*copy.value());

    answerKeyring();
    // The caller still hears of success, although the copy no longer exists.
    ASSERT_TRUE(stored && stored->ok());
    // Checked in memory and in the file, since saving the marker for a removed copy would bring
    // its entry back.
    EXPECT_FALSE(store.prefsFile().widgets.contains(*copy.value()));
    EXPECT_FALSE(PrefsFile::load(prefsURL).widgets.contains(*copy.value()));
    EXPECT_EQ(keyring(*copy.value() + "/token"), std::nullopt);
}

TEST_F(WidgetStoreSecretsTest, ResetDeletesTheItemOfEveryMarkerThenEmptiesTheSettings)
{
    auto& store = makeClock();
    // Replaces the schema from makeClock, so that two keys are secret and the reset has two items
    // to delete.
    store.setSchema({ field("token", SettingField::Kind::Secret), field("key2", SettingField::Kind::Secret),
                        field("city", SettingField::Kind::Text) },
        "Clock-jsx");
    ASSERT_TRUE(setSetting(store, "token", JSONValue("abc"), "Clock-jsx").ok());
    ASSERT_TRUE(setSetting(store, "key2", JSONValue("def"), "Clock-jsx").ok());
    ASSERT_TRUE(setSetting(store, "city", JSONValue("Oslo"), "Clock-jsx").ok());
    // Planted under a key whose setting is the plain text "Oslo". The reset goes by the markers in
    // the settings, so this item stays.
    ASSERT_TRUE(memory->store({ service, "Clock-jsx/city" }, "label", "not a marker's").ok());
    resetCounts();

    store.resetSettings("Clock-jsx");
    answerKeyring();
    EXPECT_EQ(keyring("Clock-jsx/token"), std::nullopt);
    EXPECT_EQ(keyring("Clock-jsx/key2"), std::nullopt);
    EXPECT_EQ(keyring("Clock-jsx/city"), "not a marker's") << "only keys holding the marker have items";
    EXPECT_TRUE(PrefsFile::load(prefsURL).widgets.at("Clock-jsx").settings.empty());
    // Two deleted items and three emptied settings make one save.
    EXPECT_EQ(posts, 1);
}

TEST_F(WidgetStoreSecretsTest, ARefusedSecretFailsAndIsWrittenNowhere)
{
    auto& store = makeClock();
    ASSERT_TRUE(setSetting(store, "token", JSONValue("old"), "Clock-jsx").ok());
    // Compared again after each refusal below; the saved text must not change at all.
    auto before = savedText();
    resetCounts();
    memory->setFailing(true);

    auto stored = setSetting(store, "token", JSONValue("new secret"), "Clock-jsx");
    ASSERT_FALSE(stored.ok());
    // The message names the key and leaves out the value.
    EXPECT_EQ(stored.error(), "Couldn't save token in the keyring.");
    EXPECT_EQ(keyring("Clock-jsx/token"), "old");
    EXPECT_EQ(savedText(), before);
    EXPECT_EQ(layoutChanges + posts, 0);

    // A refused removal keeps the marker. Without it the item would stay in the keyring with
    // nothing in the settings pointing to it.
    auto removed = setSetting(store, "token", std::nullopt, "Clock-jsx");
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error(), "Couldn't save token in the keyring.");
    EXPECT_EQ(store.settings("Clock-jsx").at("token"), JSONValue("@keychain")) << "the item is still there";

    // This copy has no entry yet, and the refused write must not create one.
    auto fresh = setSetting(store, "token", JSONValue("abc"), "Clock-jsx~2");
    ASSERT_FALSE(fresh.ok());
    EXPECT_FALSE(store.prefsFile().widgets.contains("Clock-jsx~2")) << "no marker without its value";
    EXPECT_EQ(savedText().find("abc"), std::string::npos);
    EXPECT_EQ(savedText(), before);

    // One refused secret fails the whole request, so the plain text "Rome" is not saved either.
    auto applied = applySettings(store, { { "token", "abc" }, { "city", "Rome" } }, "Clock-jsx");
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error().lines, (std::vector<std::string> { "Couldn't save token in the keyring." }));
    EXPECT_FALSE(store.settings("Clock-jsx").contains("city"));
    EXPECT_EQ(savedText(), before);
    EXPECT_EQ(layoutChanges + posts, 0);
}

TEST_F(WidgetStoreSecretsTest, ApplySettingsPutsBackTheSecretsItReplacedWhenOneIsRefused)
{
    auto refusing = std::make_shared<RefusingSecretStore>("Clock-jsx/b");
    // Has to be replaced before make, so that the store is built on the refusing keyring.
    secrets = AIKeyStore(refusing, service, "Zembrio widget secret");
    writeWidget("Clock.jsx");
    auto& store = make();
    store.rescan();
    // The keys cover the ways back: "a" has an old value, "a2" has none, "b" is refused, "c" is a
    // further secret and "p" is plain text.
    store.setSchema({ field("a", SettingField::Kind::Secret), field("a2", SettingField::Kind::Secret),
                        field("b", SettingField::Kind::Secret), field("c", SettingField::Kind::Secret),
                        field("p", SettingField::Kind::Text) },
        "Clock-jsx");
    ASSERT_TRUE(setSetting(store, "a", JSONValue("old a"), "Clock-jsx").ok());
    ASSERT_TRUE(setSetting(store, "p", JSONValue("old p"), "Clock-jsx").ok());
    // Goes straight into the inner keyring, because the store's own write for this account would
    // be refused.
    ASSERT_TRUE(refusing->memory->store({ service, "Clock-jsx/b" }, "label", "old b").ok());
    auto before = savedText();
    auto settingsBefore = store.settings("Clock-jsx");
    resetCounts();

    // Undoing differs by key: "a" is written back to "old a", while "a2" had no item and must end
    // without one. "c" must have none either, and the document keeps "old p".
    auto result = applySettings(store,
        { { "a", "new a" }, { "a2", "new a2" }, { "b", "new b" }, { "c", "new c" }, { "p", "new p" } },
        "Clock-jsx");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().lines, (std::vector<std::string> { "Couldn't save b in the keyring." }));
    auto lookup = [&](const char* account) { return refusing->memory->lookup({ service, account }); };
    EXPECT_EQ(lookup("Clock-jsx/a"), "old a");
    EXPECT_EQ(lookup("Clock-jsx/a2"), std::nullopt);
    EXPECT_EQ(lookup("Clock-jsx/b"), "old b");
    EXPECT_EQ(lookup("Clock-jsx/c"), std::nullopt);
    EXPECT_EQ(store.settings("Clock-jsx"), settingsBefore);
    EXPECT_EQ(savedText(), before);
    EXPECT_EQ(layoutChanges + posts, 0);

    // An empty text is a removal, so here the deleted item of "a" has to be restored when the
    // removal of "b" is refused. That takes its old value, which the deletion alone would lose.
    auto removal = applySettings(store, { { "a", "" }, { "b", "" } }, "Clock-jsx");
    ASSERT_FALSE(removal.ok()) << "a refused removal fails the same way";
    EXPECT_EQ(lookup("Clock-jsx/a"), "old a");
    EXPECT_EQ(store.settings("Clock-jsx"), settingsBefore);
}

TEST_F(WidgetStoreSecretsTest, BeforeItsSchemaIsKnownASecretIsAnOrdinarySetting)
{
    writeWidget("Clock.jsx");
    auto& store = make();
    store.rescan();
    // Without a schema no key is secret, so the value is kept as it was sent, spaces included, and
    // the keyring stays empty.
    ASSERT_TRUE(setSetting(store, "token", JSONValue("  abc  "), "Clock-jsx").ok());
    EXPECT_EQ(store.settings("Clock-jsx").at("token"), JSONValue("  abc  "));
    EXPECT_NE(savedText().find("abc"), std::string::npos);
    EXPECT_TRUE(memory->items().empty());
}

TEST_F(WidgetStoreSecretsTest, ASchemaThatMarksAKeySecretMovesItsTextValuesToTheKeyring)
{
    writeWidget("Clock.jsx");
    writeWidget("Notes.jsx");
    auto& store = make();
    store.rescan();
    // Five stored values meet the new schema: text with spaces, text of a copy, a number, a marker
    // and the text of another widget. The first two are to move.
    ASSERT_TRUE(setSetting(store, "token", JSONValue("  abc  "), "Clock-jsx").ok());
    ASSERT_TRUE(setSetting(store, "token", JSONValue("def"), "Clock-jsx~2").ok());
    ASSERT_TRUE(setSetting(store, "token", JSONValue(1234), "Clock-jsx~3").ok());
    ASSERT_TRUE(setSetting(store, "token", JSONValue("@keychain"), "Clock-jsx~4").ok());
    ASSERT_TRUE(setSetting(store, "token", JSONValue("notes' own"), "Notes-jsx").ok());
    ASSERT_TRUE(setSetting(store, "city", JSONValue("Oslo"), "Clock-jsx").ok());
    resetCounts();
    // Set up before the schema arrives, so that it catches what the move logs.
    LogCapture log;

    // One schema report moves the values of all copies of this widget; Notes-jsx has the same key
    // but is not touched.
    store.setSchema(
        { field("token", SettingField::Kind::Secret), field("city", SettingField::Kind::Text) }, "Clock-jsx");
    EXPECT_NE(savedText().find("abc"), std::string::npos) << "the value stays until the keyring took it";
    answerKeyring();
    // Trimmed on the way, just as a secret that is set directly.
    EXPECT_EQ(keyring("Clock-jsx/token"), "abc");
    EXPECT_EQ(keyring("Clock-jsx~2/token"), "def");
    // A marker already in place is not a value. Moving it would store the marker's own text as the
    // secret.
    EXPECT_EQ(keyring("Clock-jsx~4/token"), std::nullopt);
    auto saved = PrefsFile::load(prefsURL).widgets;
    EXPECT_EQ(saved.at("Clock-jsx").settings, (Settings { { "city", "Oslo" }, { "token", "@keychain" } }));
    EXPECT_EQ(saved.at("Clock-jsx~2").settings.at("token"), JSONValue("@keychain"));
    EXPECT_EQ(saved.at("Clock-jsx~3").settings.at("token"), JSONValue(1234)) << "a number stays where it is";
    EXPECT_EQ(saved.at("Clock-jsx~4").settings.at("token"), JSONValue("@keychain"));
    EXPECT_EQ(saved.at("Notes-jsx").settings.at("token"), JSONValue("notes' own"));
    EXPECT_EQ(savedText().find("abc"), std::string::npos);
    EXPECT_EQ(savedText().find("def"), std::string::npos);
    // The one line is about the number that could not be moved; it names the account
    // "Clock-jsx~3/token" and not the value.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("Clock-jsx~3/token"), std::string::npos) << log.lines()[0];
    EXPECT_EQ(log.lines()[0].find("1234"), std::string::npos) << "a secret never reaches the log";
    EXPECT_EQ(posts, 1) << "one save for the whole move";

    store.setSchema({ field("token", SettingField::Kind::Secret) }, "Clock-jsx");
    EXPECT_EQ(keyringWork->pendingCount(), 0u) << "a marker is never moved again";
    EXPECT_EQ(keyring("Clock-jsx/token"), "abc");
    EXPECT_EQ(PrefsFile::load(prefsURL).widgets.at("Clock-jsx").settings.at("token"), JSONValue("@keychain"));
}

TEST_F(WidgetStoreSecretsTest, AValueTheKeyringRefusesToTakeOverStaysInTheDocument)
{
    writeWidget("Clock.jsx");
    auto& store = make();
    store.rescan();
    ASSERT_TRUE(setSetting(store, "token", JSONValue("abc"), "Clock-jsx").ok());
    memory->setFailing(true);
    LogCapture log;

    store.setSchema({ field("token", SettingField::Kind::Secret) }, "Clock-jsx");
    answerKeyring();
    // The text is replaced by the marker only after the keyring took it. Replaced sooner, a
    // refusal would lose the value from both places.
    EXPECT_EQ(store.settings("Clock-jsx").at("token"), JSONValue("abc"));
    // The refusal is logged once, without the value.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].find("abc"), std::string::npos);

    memory->setFailing(false);
    // This report differs from the last one by the field "x". The token still has its text in the
    // document, so the move starts again and now succeeds.
    store.setSchema(
        { field("token", SettingField::Kind::Secret), field("x", SettingField::Kind::Text) }, "Clock-jsx");
    answerKeyring();
    EXPECT_EQ(keyring("Clock-jsx/token"), "abc") << "the next schema report tries again";
    EXPECT_EQ(store.settings("Clock-jsx").at("token"), JSONValue("@keychain"));
}

} // namespace
