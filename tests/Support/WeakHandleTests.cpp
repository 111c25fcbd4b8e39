// Weak handles: a callback that holds one reaches its object while the object lives and nothing after,
// whether the object was destroyed or revoked its handles, and however the handle travelled (copies, a worker
// thread, the main queue).
#include "Support/WeakHandle.h"

#include "Platform/Testing/VirtualMainQueue.h"

#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace zembrio;

namespace {

struct Counter {
    int calls { 0 };
    WeakHandleFactory<Counter> weakFactory { *this };
};

// Runs, while it is destroyed, what its owner handed it: a timer or subscription that fires on the way out.
struct RunsOnDestruction {
    std::function<void()> action;
    ~RunsOnDestruction()
    {
        if (action)
            action();
    }
};

// The factory declared after the member: destroyed first, so the member's callback finds its owner gone.
struct FactoryLast {
    RunsOnDestruction member;
    WeakHandleFactory<FactoryLast> weakFactory { *this };
};

// The factory declared before the member but revoked by the destructor, as an owner whose destructor stops
// what it runs does.
struct RevokesFirst {
    WeakHandleFactory<RevokesFirst> weakFactory { *this };
    RunsOnDestruction member;
    ~RevokesFirst() { weakFactory.revokeAll(); }
};

// Neither: the member's callback still reaches the owner, whose other members are still there.
struct FactoryFirst {
    WeakHandleFactory<FactoryFirst> weakFactory { *this };
    RunsOnDestruction member;
};

} // namespace

TEST(WeakHandle, EveryCopyGivesTheObjectWhileItLivesAndNullOnceItIsGone)
{
    WeakHandle<Counter> first;
    EXPECT_EQ(first.get(), nullptr);
    EXPECT_FALSE(first);

    std::vector<WeakHandle<Counter>> copies;
    {
        Counter counter;
        first = counter.weakFactory.handle();
        copies.assign(3, first);
        copies.push_back(std::move(first));
        for (const auto& handle : copies) {
            ASSERT_TRUE(handle);
            ASSERT_EQ(handle.get(), &counter);
            ++handle.get()->calls;
        }
        EXPECT_EQ(counter.calls, 4);
    }
    for (const auto& handle : copies) {
        EXPECT_FALSE(handle);
        EXPECT_EQ(handle.get(), nullptr);
    }
}

TEST(WeakHandle, RevokingEndsTheHandlesGivenAndThoseAskedForAfterwards)
{
    Counter counter;
    auto before = counter.weakFactory.handle();
    counter.weakFactory.revokeAll();
    auto after = counter.weakFactory.handle();
    EXPECT_EQ(before.get(), nullptr);
    EXPECT_EQ(after.get(), nullptr);
    counter.weakFactory.revokeAll(); // twice does nothing more
    EXPECT_FALSE(counter.weakFactory.handle());
}

TEST(WeakHandle, WhereTheFactoryIsDeclaredSaysWhetherCallbacksRunDuringDestructionReachTheOwner)
{
    auto reachedDuringDestruction = [](auto owner) {
        std::optional<bool> reached;
        owner->member.action
            = [&reached, handle = owner->weakFactory.handle()] { reached = bool(handle.get()); };
        owner.reset();
        return reached;
    };
    EXPECT_EQ(reachedDuringDestruction(std::make_unique<FactoryLast>()), false);
    EXPECT_EQ(reachedDuringDestruction(std::make_unique<RevokesFirst>()), false);
    EXPECT_EQ(reachedDuringDestruction(std::make_unique<FactoryFirst>()), true);
}

TEST(WeakHandle, AWorkersResultPostedBackReachesOnlyAnObjectThatStillLives)
{
    struct Case {
        bool destroyBeforeTheResultArrives;
        int expectedCalls;
    };
    for (auto [destroy, expectedCalls] : { Case { false, 1 }, Case { true, 0 } }) {
        SCOPED_TRACE(destroy ? "destroyed" : "alive");
        VirtualMainQueue queue;
        int calls = 0;
        auto counter = std::make_unique<Counter>();
        std::promise<void> go;
        // The handle is copied into the worker and moved into the posted call on the worker's thread.
        std::thread worker([handle = counter->weakFactory.handle(), &queue, &calls, ready = go.get_future()] {
            ready.wait();
            queue.post([handle, &calls] {
                if (auto* object = handle.get())
                    calls = ++object->calls;
            });
        });
        if (destroy)
            counter.reset();
        go.set_value();
        worker.join();
        queue.runPending();
        EXPECT_EQ(calls, expectedCalls);
    }
}
