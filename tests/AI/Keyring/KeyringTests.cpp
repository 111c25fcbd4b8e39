// The key store against a real Secret Service (a throwaway GNOME keyring in a private D-Bus session).
// Each test uses accounts of its own, so the tests also pass together in one keyring.
#include "AI/AIKeyStore.h"
#include "KeyringTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace zembrio {
namespace {

// Stores, replaces and removes secrets through AIKeyStore, then checks the result from two sides:
// the store's own get, and secret-tool, which queries the keyring in a process of its own. This
// name has to equal the service that widgetSecrets() files its items under, or the secret-tool
// checks would look in the wrong place.
const std::string widgetService = "Zembrio Widgets";

TEST(KeyringTest, ReadsBackWhatItStores)
{
    struct Case {
        const char* account;
        std::string value;
    };
    // The empty value must come back as an empty string and not as none, which stands for a
    // missing item; the others check that multi-byte characters, quotes, tabs and outer spaces
    // survive unchanged.
    const Case cases[] = {
        { "roundtrip-jsx/plain", "sk-proj-0123456789abcdef" },
        { "roundtrip-jsx/empty", "" },
        { "roundtrip-jsx/unicode", "päß wörd ✓ 🔑" },
        { "roundtrip-jsx/spaces and \"quotes\"", " two  spaces\tand a tab " },
    };
    AIKeyStore store = AIKeyStore::widgetSecrets();
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.account);
        ASSERT_TRUE(store.set(testCase.value, testCase.account).ok());
        EXPECT_EQ(store.get(testCase.account), testCase.value);
        EXPECT_EQ(secretToolLookup(widgetService, testCase.account), testCase.value);
    }
}

TEST(KeyringTest, SettingTwiceLeavesOneItemWithTheSecondValue)
{
    AIKeyStore store = AIKeyStore::widgetSecrets();
    ASSERT_TRUE(store.set("first", "twice-jsx/token").ok());
    ASSERT_TRUE(store.set("second", "twice-jsx/token").ok());

    EXPECT_EQ(store.get("twice-jsx/token"), "second");
    // Comparing whole lists checks the count as well: an item left over from the first set would
    // make two entries and fail.
    std::vector<KeyringItem> expected { { "Zembrio widget secret (twice-jsx/token)", "second" } };
    EXPECT_EQ(keyringItems(widgetService, "twice-jsx/token"), expected);
}

TEST(KeyringTest, SettingNoneRemovesTheItem)
{
    AIKeyStore store = AIKeyStore::widgetSecrets();
    ASSERT_TRUE(store.set("value", "remove-jsx/token").ok());
    ASSERT_TRUE(store.set(std::nullopt, "remove-jsx/token").ok());

    EXPECT_EQ(store.get("remove-jsx/token"), std::nullopt);
    EXPECT_TRUE(keyringItems(widgetService, "remove-jsx/token").empty());
    EXPECT_TRUE(store.set(std::nullopt, "remove-jsx/token").ok()) << "nothing to remove is fine";
}

TEST(KeyringTest, ServicesNeverSeeEachOthersItemsAndLabelThemByAccount)
{
    const AIKeyStore& keys = AIKeyStore::standard();
    AIKeyStore widgets = AIKeyStore::widgetSecrets();
    ASSERT_TRUE(keys.set("sk-key", "openai").ok());
    // Asked while only the other service holds "openai", so a lookup that matched by account alone
    // would return "sk-key" here.
    EXPECT_EQ(widgets.get("openai"), std::nullopt);
    ASSERT_TRUE(widgets.set("widget-secret", "openai").ok());

    EXPECT_EQ(keys.get("openai"), "sk-key");
    EXPECT_EQ(widgets.get("openai"), "widget-secret");
    EXPECT_EQ(keyringItems("Zembrio AI", "openai"),
        (std::vector<KeyringItem> { { "Zembrio AI key (openai)", "sk-key" } }));
    EXPECT_EQ(keyringItems(widgetService, "openai"),
        (std::vector<KeyringItem> { { "Zembrio widget secret (openai)", "widget-secret" } }));

    // Removal has to match the service too: the key under the same account must still be there
    // afterwards.
    ASSERT_TRUE(widgets.set(std::nullopt, "openai").ok());
    EXPECT_EQ(keys.get("openai"), "sk-key");
}

TEST(KeyringTest, SecretToolFindsWidgetSecretsByServiceAndAccount)
{
    ASSERT_TRUE(AIKeyStore::widgetSecrets().set("tok-42", "clock-jsx/token").ok());
    EXPECT_EQ(secretToolLookup(widgetService, "clock-jsx/token"), "tok-42");
}

// Items written by another program with the same attributes are read, on every get, and bytes that are
// not UTF-8 read as none.
TEST(KeyringTest, ReadsTheKeyringOnEveryGet)
{
    const std::string account = "outside-jsx/token";
    // Bash hands the arguments after the script to it as $0, $1 and $2, so the values need no
    // quoting of their own. The bytes serve as printf's format, which lets a caller spell raw
    // bytes as escapes.
    auto storeWithSecretTool = [&](const std::string& bytes) {
        return runProgram(
            { "bash", "-c", "printf \"$0\" | secret-tool store --label Outside service \"$1\" account \"$2\"",
                bytes, widgetService, account });
    };
    AIKeyStore store = AIKeyStore::widgetSecrets();

    ASSERT_TRUE(storeWithSecretTool("from outside"));
    EXPECT_EQ(store.get(account), "from outside");
    // The same store object has just read the value, so a remembered copy would show up in the
    // next get.
    ASSERT_TRUE(runProgram({ "secret-tool", "clear", "service", widgetService, "account", account }));
    EXPECT_EQ(store.get(account), std::nullopt);
    // C++ leaves the backslashes in place and printf turns the text into the two bytes FF and FE,
    // neither of which can occur in UTF-8.
    ASSERT_TRUE(storeWithSecretTool("\\xff\\xfe"));
    EXPECT_EQ(store.get(account), std::nullopt);
}

TEST(KeyringTest, WorksFromManyThreadsAtOnce)
{
    constexpr int threadCount = 8;
    constexpr int rounds = 5;
    // Each thread increments just its own element and the vector is never resized, so no lock is
    // needed.
    std::vector<int> matches(threadCount, 0);
    {
        // The jthreads join when this vector is destroyed at the end of the block, so all counts
        // are final before they are compared.
        std::vector<std::jthread> threads;
        for (int index = 0; index < threadCount; ++index) {
            threads.emplace_back([index, &matches] {
                AIKeyStore store = AIKeyStore::widgetSecrets();
                std::string account = "threads-jsx/" + std::to_string(index);
                for (int round = 0; round < rounds; ++round) {
                    std::string value = std::to_string(index) + "-" + std::to_string(round);
                    // Values differ by round, as in "3-0" and then "3-1", so a stale read from an
                    // earlier round does not count as a match.
                    if (store.set(value, account).ok() && store.get(account) == value)
                        ++matches[index];
                }
            });
        }
    }
    EXPECT_EQ(matches, std::vector<int>(threadCount, rounds));
}

} // namespace
} // namespace zembrio
