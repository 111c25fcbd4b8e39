// The list editor's rules: new items by kind, enabling, and edits whose positions are checked when they run.
#include "Widgets/SettingList.h"

#include <gtest/gtest.h>

using namespace zembrio;
using Kind = SettingField::Kind;

namespace {

// A stored setting value and the writes the list made to it.
struct Stored {
    JSONValue value;
    int writes { 0 };
    // Both functions capture this, so the Stored must outlive the list and stay in place. Reads go
    // to value each time, which lets a test assign value directly and have the list see it without
    // a write being counted.
    SettingBinding binding()
    {
        return { [this] { return value; },
            [this](JSONValue written) {
                value = std::move(written);
                ++writes;
            } };
    }
};

// Leaving maxItems out means the list has no limit.
SettingField listOf(Kind itemKind, std::optional<int> maxItems = {})
{
    SettingField field("k", Kind::List, "Cities", JSONValue());
    field.itemKind = itemKind;
    field.maxItems = maxItems;
    return field;
}

JSONValue array(JSONValue::Array items)
{
    return JSONValue(std::move(items));
}

} // namespace

TEST(SettingList, AddAppendsTheNewItemOfTheItemKind)
{
    // The time zone row expects the third constructor argument of the list, while the other rows
    // expect a zero, null or empty text that depends on the kind alone.
    struct {
        Kind kind;
        JSONValue added;
    } cases[] = {
        { Kind::Number, 0 },
        { Kind::App, nullptr },
        { Kind::Timezone, "Asia/Kolkata" },
        { Kind::Text, "" },
        { Kind::Color, "" },
        { Kind::Shortcut, "" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(SettingField::rawValue(test.kind));
        // Starting from text shows that a value of another case reads as an empty list, and that
        // the first add replaces it with an array.
        Stored stored { "not a list" };
        SettingList list(listOf(test.kind), stored.binding(), "Asia/Kolkata");
        EXPECT_TRUE(list.items().empty());
        list.add();
        EXPECT_EQ(stored.value, array({ test.added }));
        list.add();
        EXPECT_EQ(stored.value, array({ test.added, test.added }));
    }
}

TEST(SettingList, AddStopsAtMaxItemsButALongerStoredListIsShownWhole)
{
    Stored stored { array({ "a", "b" }) };
    SettingList list(listOf(Kind::Text, 3), stored.binding(), "UTC");
    EXPECT_TRUE(list.canAdd());
    list.add();
    EXPECT_FALSE(list.canAdd());
    list.remove(0);
    EXPECT_TRUE(list.canAdd());
    // Five items are stored under a limit of 3: all of them stay visible, and only adding is
    // refused.
    stored.value = array({ "1", "2", "3", "4", "5" });
    EXPECT_EQ(list.items().size(), 5u);
    EXPECT_FALSE(list.canAdd());
    EXPECT_TRUE(SettingList(listOf(Kind::Text), stored.binding(), "UTC").canAdd());
}

TEST(SettingList, MovingIsEnabledOnlyInsideTheList)
{
    Stored stored { array({ "only" }) };
    SettingList list(listOf(Kind::Text), stored.binding(), "UTC");
    EXPECT_FALSE(list.canMoveUp(0));
    EXPECT_FALSE(list.canMoveDown(0));
    stored.value = array({ "a", "b", "c" });
    EXPECT_FALSE(list.canMoveUp(0));
    EXPECT_TRUE(list.canMoveDown(0));
    EXPECT_TRUE(list.canMoveUp(2));
    EXPECT_FALSE(list.canMoveDown(2));
    // Position 3 is one past the end. An item does exist above it, so testing for a position
    // greater than 0 would not be enough.
    EXPECT_FALSE(list.canMoveUp(3));
}

TEST(SettingList, EditsExchangeAndRemoveInOneWrite)
{
    Stored stored { array({ "a", "b", "c" }) };
    SettingList list(listOf(Kind::Text), stored.binding(), "UTC");
    list.moveDown(0);
    EXPECT_EQ(stored.value, array({ "b", "a", "c" }));
    list.moveUp(2);
    EXPECT_EQ(stored.value, array({ "b", "c", "a" }));
    list.remove(1);
    EXPECT_EQ(stored.value, array({ "b", "a" }));
    // Three edits give three writes. An exchange written one item at a time would have made five.
    EXPECT_EQ(stored.writes, 3);
}

TEST(SettingList, AStalePositionDoesNothing)
{
    Stored stored { array({ "a", "b", "c" }) };
    SettingList list(listOf(Kind::Text), stored.binding(), "UTC");
    // The binding is taken while position 2 still exists, and is used below after that position
    // has gone.
    auto lastRow = list.item(2);
    // The list is shortened elsewhere after the rows were drawn.
    stored.value = array({ "a" });
    stored.writes = 0;
    list.moveUp(2);
    list.moveDown(1);
    // Position 0 is still valid here, but no item is left below it to exchange with.
    list.moveDown(0);
    list.remove(1);
    // The largest position wraps to 0 when 1 is added, so a bounds check written as position + 1
    // would let it through.
    list.remove(std::size_t(-1));
    lastRow.write("late draft");
    EXPECT_EQ(lastRow.read(), JSONValue());
    EXPECT_EQ(stored.writes, 0);
    EXPECT_EQ(stored.value, array({ "a" }));
}

TEST(SettingList, AnItemBindingReplacesOnlyItsItem)
{
    Stored stored { array({ 1, 2, 3 }) };
    SettingList list(listOf(Kind::Text), stored.binding(), "UTC");
    auto middle = list.item(1);
    EXPECT_EQ(middle.read(), JSONValue(2));
    // Text replaces a number here, and the neighbours keep their own case.
    middle.write("two");
    EXPECT_EQ(stored.value, array({ 1, "two", 3 }));
    EXPECT_EQ(SettingList::itemLabel(1), "Item 2");
}
