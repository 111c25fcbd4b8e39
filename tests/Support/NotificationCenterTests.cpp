// The notification centre: delivery by name in the order added, and observers added or removed during a post.
#include "Support/NotificationCenter.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace zembrio;

// Observers append their names to a list, so comparing that list shows both who was called and in
// what order. The token returned by addObserver is kept in a local variable because it carries the
// subscription: resetting or destroying it ends delivery, and moving it hands the subscription on.
// The later tests change the observer list from inside a post, and let a token outlive its centre.
TEST(NotificationCenter, DeliversByNameInTheOrderAdded)
{
    NotificationCenter center;
    std::vector<std::string> calls;
    auto a = center.addObserver("widgetPrefsDidChange", [&] { calls.push_back("a"); });
    auto other = center.addObserver("ZembrioHiddenElementsChanged", [&] { calls.push_back("other"); });
    auto b = center.addObserver("widgetPrefsDidChange", [&] { calls.push_back("b"); });

    center.post("widgetPrefsDidChange");
    EXPECT_EQ(calls, (std::vector<std::string> { "a", "b" }));

    calls.clear();
    a.reset();
    EXPECT_FALSE(a.active());
    EXPECT_TRUE(b.active());
    {
        // The move leaves `b` inactive while its callback stays registered through `moved`. The
        // post inside this scope adds the single "b"; the one after it adds nothing, because
        // `moved` has been destroyed.
        auto moved = std::move(b);
        EXPECT_FALSE(b.active());
        center.post("widgetPrefsDidChange");
    }
    center.post("widgetPrefsDidChange");
    EXPECT_EQ(calls, (std::vector<std::string> { "b" }));
}

TEST(NotificationCenter, ObserversMayChangeTheListDuringAPost)
{
    NotificationCenter center;
    std::vector<std::string> calls;
    // Declared before the callbacks that name them and empty until assigned, so a callback can
    // reset or fill a token created after it.
    std::optional<NotificationCenter::Observation> self, later, added;

    auto first = center.addObserver("n", [&] {
        calls.push_back("first");
        later.reset(); // removes an observer that has not been called yet
        // Without this test the second post would register a new observer and replace the token of
        // the one it is about to call.
        if (!added)
            added = center.addObserver("n", [&] { calls.push_back("added"); });
    });
    self = center.addObserver("n", [&] {
        calls.push_back("self");
        self->reset();
    });
    later = center.addObserver("n", [&] { calls.push_back("later"); });
    auto last = center.addObserver("n", [&] { calls.push_back("last"); });

    // "first" drops `later` and adds an observer, "self" drops itself while running, and "last" is
    // still reached. The observer added during this post has to wait for the next one.
    center.post("n");
    EXPECT_EQ(calls, (std::vector<std::string> { "first", "self", "last" }));
    calls.clear();
    center.post("n");
    EXPECT_EQ(calls, (std::vector<std::string> { "first", "last", "added" }));
}

TEST(NotificationCenter, ObservationMayOutliveItsCentre)
{
    NotificationCenter::Observation observation;
    {
        NotificationCenter center;
        observation = center.addObserver("n", [] {});
        EXPECT_TRUE(observation.active());
    }
    EXPECT_FALSE(observation.active());
    observation.reset();
}
