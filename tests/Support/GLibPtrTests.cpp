// The holders of what GLib hands over: each frees, unrefs or removes what it holds exactly once, and an
// out-parameter holder frees what a previous call left in it.
#include "Support/GLibPtr.h"

#include <gtest/gtest.h>
#include <memory>

using namespace zembrio;

namespace {

// Whether a GObject is still alive, without holding a reference to it.
struct Watched {
    // Starts with the single reference that g_object_new returns. GLib sets this field to null
    // when the object goes away, so it also tells whether the object is alive.
    GObject* object { G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)) };
    // GLib keeps the address of the field itself, so a Watched must stay where it was built and
    // must not be copied.
    Watched() { g_object_add_weak_pointer(object, reinterpret_cast<gpointer*>(&object)); }
    ~Watched()
    {
        // If the object outlives this watcher, GLib would later write null into memory that is
        // gone, so the weak pointer has to be withdrawn first.
        if (object)
            g_object_remove_weak_pointer(object, reinterpret_cast<gpointer*>(&object));
    }
    unsigned references() const { return object ? object->ref_count : 0; }
};

void iterateDefaultContext()
{
    // Runs until an iteration finds nothing ready, without waiting. An idle source that returns
    // G_SOURCE_CONTINUE would keep this going forever, so such sources have to be removed before
    // the call.
    while (g_main_context_iteration(nullptr, false)) { }
}

} // namespace

TEST(GObjectPtr, OwnsOneReferenceWhetherAdoptedRetainedCopiedOrMoved)
{
    Watched watched;
    {
        // adopt takes over the reference that exists, so the count stays 1, while retain and a
        // copy add one each. A move hands its reference on: the count stays 3 and the source
        // holder is left empty.
        auto adopted = GObjectPtr<GObject>::adopt(watched.object);
        EXPECT_EQ(watched.references(), 1u);
        auto retained = GObjectPtr<GObject>::retain(watched.object);
        EXPECT_EQ(watched.references(), 2u);
        GObjectPtr<GObject> copy = retained;
        EXPECT_EQ(watched.references(), 3u);
        GObjectPtr<GObject> moved = std::move(copy);
        EXPECT_EQ(watched.references(), 3u);
        EXPECT_FALSE(copy);
        EXPECT_EQ(moved.get(), watched.object);
    }
    // Three holders went out of scope and dropped three references, which takes the count from 3
    // to 0. One release too few would leave the pointer set.
    EXPECT_EQ(watched.object, nullptr);
}

TEST(GObjectPtr, SinksAFloatingReferenceItAdopts)
{
    GInitiallyUnowned* floating = G_INITIALLY_UNOWNED(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr));
    auto holder = GObjectPtr<GInitiallyUnowned>::adopt(floating);
    EXPECT_FALSE(g_object_is_floating(holder.get()));
    // A floating object already has a count of 1. Sinking it turns that into an owned reference,
    // where merely adding one would give 2 and leak the object.
    EXPECT_EQ(G_OBJECT(holder.get())->ref_count, 1u);
}

TEST(GUniquePtr, DropsTheReferenceItHolds)
{
    GBytes* bytes = g_bytes_new_static("abc", 3);
    GBytes* extra = g_bytes_ref(bytes);
    {
        GUniquePtr<GBytes> holder(bytes);
        EXPECT_EQ(g_bytes_get_size(holder.get()), 3u);
    }
    // Only the extra reference is left: dropping it frees the bytes, and a second drop would be reported.
    g_bytes_unref(extra);
    GUniquePtr<GVariant> empty;
    EXPECT_FALSE(empty);
}

TEST(GUniquePtr, DestroysTheSourceItHolds)
{
    bool ran = false;
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &ran, nullptr);
    g_source_attach(source, nullptr);
    // Keeps the source in memory after the holder lets go, so that it can still be asked whether
    // it was destroyed.
    g_source_ref(source);
    // Dropping a reference would not be enough: the context holds its own on an attached source,
    // which would still run and set ran.
    GUniquePtr<GSource>(source).reset();

    EXPECT_TRUE(g_source_is_destroyed(source));
    iterateDefaultContext();
    EXPECT_FALSE(ran);
    g_source_unref(source);
}

TEST(GUniqueOutPtr, TakesWhatACallFillsInAndFreesItBeforeTheNextCall)
{
    GUniqueOutPtr<GError> error;
    EXPECT_FALSE(error);
    g_set_error_literal(error.out(), G_FILE_ERROR, G_FILE_ERROR_NOENT, "first");
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->message, "first");

    // GLib refuses to overwrite an error that is set, so a second call works only if out() freed the first.
    g_set_error_literal(error.out(), G_FILE_ERROR, G_FILE_ERROR_ACCES, "second");
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->message, "second");

    // Ownership moves to kept, so the out-parameter holder is empty and will not free the error a
    // second time.
    GUniquePtr<GError> kept = error.release();
    EXPECT_FALSE(error);
    EXPECT_TRUE(g_error_matches(kept.get(), G_FILE_ERROR, G_FILE_ERROR_ACCES));

    GUniqueOutPtr<char> text;
    *text.out() = g_strdup("filled");
    EXPECT_STREQ(text.get(), "filled");
}

TEST(GSourceId, RemovesItsSourceWhenDestroyedOrGivenAnother)
{
    int first = 0, second = 0;
    auto count = [](gpointer data) -> gboolean {
        ++*static_cast<int*>(data);
        return G_SOURCE_CONTINUE;
    };
    guint firstID = 0;
    {
        GSourceId id(g_idle_add(count, &first));
        firstID = id.get();
        // Replacing the ID removes the first source before it had a chance to run, which is why
        // first stays 0.
        id.reset(g_idle_add(count, &second));
        EXPECT_EQ(g_main_context_find_source_by_id(nullptr, firstID), nullptr);
        // A single iteration, because the callback asks to continue: it runs once and second
        // becomes 1.
        g_main_context_iteration(nullptr, false);
        GSourceId moved = std::move(id);
        EXPECT_FALSE(id);
        EXPECT_TRUE(moved);
    }
    // The moved-to holder removed the second source at the end of the block. Otherwise this call
    // would not return, and second would go on rising.
    iterateDefaultContext();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST(GSourceId, ReleasedByItsOwnCallbackLeavesNothingToRemove)
{
    struct Owner {
        GSourceId idle;
        int calls { 0 };
    } owner;
    owner.idle.reset(g_idle_add(
        [](gpointer data) -> gboolean {
            auto* owner = static_cast<Owner*>(data);
            // Returning G_SOURCE_REMOVE makes GLib remove the source. The holder has to forget the
            // ID first, or it would later try to remove a source that is already gone.
            owner->idle.release();
            ++owner->calls;
            return G_SOURCE_REMOVE;
        },
        &owner));
    // Read before the loop runs, since the callback empties the holder.
    guint id = owner.idle.get();
    iterateDefaultContext();
    EXPECT_EQ(owner.calls, 1);
    EXPECT_FALSE(owner.idle);
    EXPECT_EQ(g_main_context_find_source_by_id(nullptr, id), nullptr);
}

TEST(GIdleCall, CoalescesTheCallsAskedForBeforeItRuns)
{
    int calls = 0;
    GIdleCall call([&] { ++calls; });
    call.schedule();
    call.schedule();
    EXPECT_TRUE(call.isPending());
    iterateDefaultContext();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(call.isPending());

    // Once it has run, the call can be scheduled again: two requests before the first run gave one
    // call, and this one makes two.
    call.schedule();
    iterateDefaultContext();
    EXPECT_EQ(calls, 2);
}

TEST(GIdleCall, NeverRunsOnceItsHolderIsGoneAndMayDestroyItsHolder)
{
    int calls = 0;
    {
        GIdleCall call([&] { ++calls; });
        call.schedule();
    }
    iterateDefaultContext();
    EXPECT_EQ(calls, 0);

    // Declared before it is filled, because the callback captures it by reference to destroy the
    // very object that is calling it. GIdleCall therefore must not touch its own members after the
    // callback returns.
    std::unique_ptr<GIdleCall> held;
    held = std::make_unique<GIdleCall>([&] {
        ++calls;
        held.reset();
    });
    held->schedule();
    iterateDefaultContext();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(held, nullptr);
}
