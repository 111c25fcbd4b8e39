// Tests of the key store over memory: values, removal, labels, separate services and failing writes.
#include "AI/AIKeyStore.h"
#include "Platform/Testing/MemoryKeyStore.h"

#include "Platform/Testing/MemorySecretStore.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

using Item = MemorySecretStore::Item;

// Each test writes through key stores and then checks both what they return and what the shared
// memory holds. An item is found by its service and account together, while the label only
// describes it. Setting no value removes the item, and a failed write must leave the earlier value
// in place.
TEST(AIKeyStoreTest, StoresValuesAndRemovesThemWithNone)
{
    struct Case {
        const char* name;
        std::optional<std::string> first;
        std::optional<std::string> second;
    };
    // No value and empty text differ at this level: the first removes the item, the second is
    // stored. Treating blank text as removal is left to AIConfig::setKey.
    const Case cases[] = {
        { "value then none", "sk-123", std::nullopt },
        { "second value replaces the first", "old", "new" },
        { "empty text is a value", "", std::nullopt },
        { "empty text replaces a value", "sk-123", "" },
        { "none then a value", std::nullopt, "päß ✓" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Made anew for each case, so the item count below is not disturbed by the case before.
        auto memory = std::make_shared<MemorySecretStore>();
        AIKeyStore store = inMemoryKeyStore(memory);

        ASSERT_TRUE(store.set(testCase.first, "openai").ok());
        EXPECT_EQ(store.get("openai"), testCase.first);
        ASSERT_TRUE(store.set(testCase.second, "openai").ok());
        EXPECT_EQ(store.get("openai"), testCase.second);
        // Tests whether there is a value, not whether it has text, so storing "" counts as one
        // item.
        EXPECT_EQ(memory->items().size(), testCase.second ? 1u : 0u);
    }
}

TEST(AIKeyStoreTest, LabelsItemsWithTheAccountInParentheses)
{
    auto memory = std::make_shared<MemorySecretStore>();
    AIKeyStore store(memory, "Zembrio AI", "Zembrio AI key");

    ASSERT_TRUE(store.set("sk-1", "openai").ok());

    // Comparing the whole map also shows that nothing else was stored along the way.
    std::map<SecretKey, Item> expected { { { "Zembrio AI", "openai" },
        { "Zembrio AI key (openai)", "sk-1" } } };
    EXPECT_EQ(memory->items(), expected);
}

TEST(AIKeyStoreTest, ServicesKeepTheirOwnItemsAndCopiesShareThem)
{
    auto memory = std::make_shared<MemorySecretStore>();
    AIKeyStore keys(memory, "Zembrio AI", "Zembrio AI key");
    AIKeyStore widgets(memory, "Zembrio Widgets", "Zembrio widget secret");
    // A separate store with the same memory and service stands in for a copy: it sees and removes
    // the same items, so a store keeps no values of its own.
    AIKeyStore sameWidgets(memory, "Zembrio Widgets", "Zembrio widget secret");

    ASSERT_TRUE(keys.set("key", "openai").ok());
    // The account "openai" is taken in the other service, yet it is not found here.
    EXPECT_EQ(widgets.get("openai"), std::nullopt);
    ASSERT_TRUE(widgets.set("secret", "openai").ok());
    EXPECT_EQ(sameWidgets.get("openai"), "secret");
    EXPECT_EQ(keys.get("openai"), "key");

    ASSERT_TRUE(sameWidgets.set(std::nullopt, "openai").ok());
    EXPECT_EQ(widgets.get("openai"), std::nullopt);
    EXPECT_EQ(keys.get("openai"), "key");

    // Without an argument the store gets a memory of its own, so nothing from the stores above
    // shows.
    EXPECT_EQ(inMemoryKeyStore().get("openai"), std::nullopt);
}

TEST(AIKeyStoreTest, RemovingAMissingAccountSucceeds)
{
    auto memory = std::make_shared<MemorySecretStore>();
    // The end state is what was asked for, so removing something absent is no failure, and no
    // empty item is left behind.
    EXPECT_TRUE(inMemoryKeyStore(memory).set(std::nullopt, "clock-jsx/token").ok());
    EXPECT_TRUE(memory->items().empty());
}

TEST(AIKeyStoreTest, FailingWritesReportTheFailureAndKeepTheEarlierValue)
{
    auto memory = std::make_shared<MemorySecretStore>();
    AIKeyStore store = inMemoryKeyStore(memory);
    ASSERT_TRUE(store.set("old", "clock-jsx/token").ok());

    memory->setFailing(true);
    // Both ways of changing an item are tried, replacing and removing. The types are written out
    // because a braced list in a loop needs elements of one type.
    for (const std::optional<std::string>& value :
        { std::optional<std::string>("new"), std::optional<std::string>() }) {
        Status status = store.set(value, "clock-jsx/token");
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), "Simulated keyring failure.");
        // Reading still works while writes fail, and the value is unchanged after either attempt.
        EXPECT_EQ(store.get("clock-jsx/token"), "old");
    }

    // A failure leaves no lasting mark: the same store accepts the next write.
    memory->setFailing(false);
    ASSERT_TRUE(store.set("new", "clock-jsx/token").ok());
    EXPECT_EQ(store.get("clock-jsx/token"), "new");
}

} // namespace
} // namespace zembrio
