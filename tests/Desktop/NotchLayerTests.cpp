// The notch island layer inside the desktop layer: hover opens it and it closes 0.35 s after the pointer
// left (on the virtual clock) unless pinned, editing or showing its menu; the pin survives a restart; packing
// and saving of automatic places; moving, resizing, removing and adding copies; now-playing music and its
// artwork, which is downloaded only from http and https addresses.
#include "NotchTestSupport.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

// Clock is in the notch on screen A (1920 × 1080, a 30-point top panel): the island window lies at 410, 0.
struct IslandHarness : NotchHarness {
    // The copy is put in the notch after the layer has started, so the layer takes it up as a
    // change to a running desktop.
    IslandHarness()
    {
        start();
        putInNotch("Clock-jsx");
    }
    // Hands a now-playing report straight to the layer, without going through the hub. A missing
    // artwork is sent as an explicit null rather than left out.
    void playing(bool value, std::optional<std::string> artwork = std::nullopt)
    {
        Json data = { { "state", value ? "playing" : "paused" } };
        data["artworkUrl"] = artwork ? Json(*artwork) : Json(nullptr);
        notch->pushSystem({ { "nowPlaying", data } });
    }
};

TEST(NotchLayer, HoverAtTheTopCentreOpensTheIslandAndLeavingClosesItAfterTheDelay)
{
    IslandHarness harness;
    NotchLayer& notch = *harness.notch;
    ASSERT_TRUE(harness.island().shown);
    EXPECT_EQ(harness.island().frame, (ScreenRect { 410, 0, 1100, 520 }));
    EXPECT_EQ(notch.notch(), (NotchExtent { 190, 30 }));
    EXPECT_FALSE(notch.isExpanded());
    // The window covers far more of the screen than the island, so while the island is closed the
    // region in which it takes the pointer is empty.
    EXPECT_TRUE(harness.island().inputRegion.empty());

    // In the island's space this point is 960 − 410 = 550 across and 520 − 2 = 518 up, inside the
    // resting hot spot of 445 to 655 and 484 to 524.
    harness.fakes.pointer.moveTo({ 960, 2 });
    ASSERT_TRUE(notch.isExpanded());
    EXPECT_EQ(harness.island().shelfVisible, true);
    ScreenRect open = notch.openRect();
    EXPECT_EQ(harness.island().shapes.back().rect, NotchGeometry::toWindow(open));
    EXPECT_EQ(harness.island().shapes.back().radius, 40);
    EXPECT_EQ(harness.island().shapes.back().animated, Animated::Yes);
    // The pointer is inside the open island: the window takes it there, and only there.
    EXPECT_EQ(harness.island().inputRegion, std::vector<ScreenRect> { NotchGeometry::toWindow(open) });
    EXPECT_TRUE(harness.island().controls.visible);

    harness.pointAway();
    EXPECT_TRUE(notch.collapsePending());
    // The input region is given up as soon as the pointer leaves, although the island stays open
    // until the delay has run out.
    EXPECT_TRUE(harness.island().inputRegion.empty());
    harness.stores.queue.advance(0.34);
    EXPECT_TRUE(notch.isExpanded());
    // Coming back within the delay keeps it open.
    harness.fakes.pointer.moveTo({ 960, 100 });
    // This point is too low for the resting hot spot, so it counts as inside only because the open
    // island uses its larger one. Advancing a full second afterwards shows that the earlier timer
    // was cancelled and not just postponed.
    EXPECT_FALSE(notch.collapsePending());
    harness.stores.queue.advance(1);
    EXPECT_TRUE(notch.isExpanded());

    harness.pointAway();
    // The two advances lie on either side of the delay: 0.349 s leaves the island open and 0.351 s
    // closes it. The count starts anew with this second departure.
    harness.stores.queue.advance(NotchLayer::collapseDelay - 0.001);
    EXPECT_TRUE(notch.isExpanded());
    harness.stores.queue.advance(0.002);
    EXPECT_FALSE(notch.isExpanded());
    EXPECT_EQ(harness.island().shelfVisible, false);
    EXPECT_EQ(harness.island().shapes.back().radius, 10);
    EXPECT_EQ(harness.island().shapes.back().rect.height, 0); // no notch, no music: nothing shows
    EXPECT_FALSE(harness.island().controls.visible);
}

TEST(NotchLayer, AHeldButtonDoesNotOpenTheIslandButAnOpenOneKeepsTracking)
{
    IslandHarness harness;
    harness.fakes.pointer.pressed = true;
    harness.fakes.pointer.moveTo({ 960, 2 });
    EXPECT_FALSE(harness.notch->isExpanded());
    harness.fakes.pointer.pressed = false;
    // Clearing the pressed flag reports nothing by itself, so the pointer is moved to the same
    // point again to give the layer a fresh position to act on.
    harness.fakes.pointer.moveTo({ 960, 2 });
    ASSERT_TRUE(harness.notch->isExpanded());
    // The button matters only for opening. Once the island is open, leaving with the button held
    // starts the collapse as usual.
    harness.fakes.pointer.pressed = true;
    harness.pointAway();
    EXPECT_TRUE(harness.notch->collapsePending());
}

TEST(NotchLayer, APinnedEditingOrMenuShowingIslandNeverStartsTheDelayedCollapse)
{
    // The rounds cover the pin, edit mode and the open add menu in turn. Each builds a new harness
    // so that no state from the round before can keep the island open.
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        IslandHarness harness;
        harness.fakes.pointer.moveTo({ 960, 2 });
        ASSERT_TRUE(harness.notch->isExpanded());
        if (which == 0)
            harness.islandWindow().pinPressed.emit();
        else if (which == 1)
            harness.islandWindow().editPressed.emit();
        else {
            // Notes is kept out of the notch so that the add menu has a copy to offer.
            harness.putInNotch("Notes-jsx", false);
            harness.islandWindow().addPressed.emit();
            ASSERT_TRUE(harness.notch->isMenuOpen());
        }
        harness.pointAway();
        harness.stores.queue.advance(5);
        EXPECT_TRUE(harness.notch->isExpanded());
        // Not being pending matters as much as being open: the timer was never started, so the
        // island cannot close later when the pin, edit mode or menu ends.
        EXPECT_FALSE(harness.notch->collapsePending());
        // Something else still closes it; closing ends edit mode.
        harness.notch->collapse(false);
        EXPECT_FALSE(harness.notch->isExpanded());
        EXPECT_FALSE(harness.notch->isEditing());
    }
}

TEST(NotchLayer, ThePinIsKeptInTheUserDefaultsAcrossARestart)
{
    {
        IslandHarness harness;
        EXPECT_FALSE(harness.notch->isPinned());
        harness.fakes.pointer.moveTo({ 960, 2 });
        harness.islandWindow().pinPressed.emit();
        EXPECT_TRUE(harness.notch->isPinned());
        EXPECT_TRUE(harness.island().controls.state.pinned);
        EXPECT_TRUE(harness.stores.defaults.boolValue("notchPinned"));
        // Reading the file through a second object shows that the pin was written out and does not
        // live only in the first object's memory.
        UserDefaults reread(harness.stores.defaults.file());
        EXPECT_TRUE(reread.boolValue("notchPinned"));
        // A second layer over the same store stands in for a restart. It knows the pin right after
        // construction, without being started.
        NotchLayer again(harness.store(), harness.services());
        EXPECT_TRUE(again.isPinned());
        harness.notch->togglePin();
        // Another new layer is needed to see the unpinned state, because this test observes the
        // saved pin through what a layer reads when it is made.
        NotchLayer unpinned(harness.store(), harness.services());
        EXPECT_FALSE(unpinned.isPinned());
    }
}

TEST(NotchLayer, NewCopiesArePackedMeasuredAndSavedAfterTheLastPacking)
{
    NotchHarness harness;
    harness.start();
    harness.putInNotch("Clock-jsx");
    harness.putInNotch("Notes-jsx");
    NotchLayer& notch = *harness.notch;
    ASSERT_NE(notch.page(), nullptr); // made to measure them, though the island is closed
    // Until the page has measured them, both copies take the default medium size of 440 × 150. The
    // second starts at 456, a gap of 16, because automatic places fall on grid points.
    EXPECT_EQ(notch.frames().at("Clock-jsx"), (ScreenRect { 0, 0, 440, 150 }));
    EXPECT_EQ(notch.frames().at("Notes-jsx"), (ScreenRect { 456, 0, 440, 150 }));
    EXPECT_EQ(notch.autoIDs().size(), 2u);

    // The page measures both at 300 × 100: they are placed again with their own sizes, and saved 1.2 s
    // after the last packing.
    harness.page().answer = Json::array({ 0, 0, 300, 100, 300, 100 });
    // The answer has to be in place before the page reports ready, since that is when the copies
    // are measured. It holds the drawn x, y, width and height, then the layout width and height,
    // and it serves both copies.
    harness.pageReady();
    // Later calls get null again, so no further measurement can change the places while the save
    // delay runs.
    harness.page().answer = nullptr;
    EXPECT_EQ(notch.frames().at("Clock-jsx"), (ScreenRect { 0, 0, 300, 100 }));
    EXPECT_EQ(notch.frames().at("Notes-jsx"), (ScreenRect { 312, 0, 300, 100 }));
    harness.stores.queue.advance(NotchLayer::persistDelay - 0.01);
    // Just before the delay ends nothing is stored yet. The next advance passes it, and both
    // places are saved with the measured sizes.
    EXPECT_FALSE(harness.store().prefs("Clock-jsx").notchFrame);
    harness.stores.queue.advance(0.02);
    ASSERT_TRUE(harness.store().prefs("Clock-jsx").notchFrame);
    EXPECT_EQ(harness.store().prefs("Clock-jsx").notchFrame->width, 300);
    EXPECT_EQ(harness.store().prefs("Notes-jsx").notchFrame->x, 312);
    // A saved place counts as fixed, so the copies leave the automatic set and later packings go
    // around them.
    EXPECT_TRUE(notch.autoIDs().empty());
}

TEST(NotchLayer, HandlesMoveAndResizeFromTheGesturesStartAndSaveOnRelease)
{
    IslandHarness harness;
    // A saved place makes the copy a fixed one, so the gestures below start from a known 200 × 100
    // rectangle and not from a packed default.
    harness.store().updatePrefs("Clock-jsx", [](WidgetPrefs& prefs) {
        prefs.notchFrame = WidgetFrame { 0, 0, 200, 100 };
    });
    harness.fakes.pointer.moveTo({ 960, 2 });
    harness.islandWindow().editPressed.emit();
    ASSERT_TRUE(harness.notch->isEditing());
    EXPECT_EQ(
        harness.island().handles, (std::vector<NotchEditHandle> { { "Clock-jsx", { 0, 0, 200, 100 } } }));
    // The copy needs only 260 × 140 with the editing room added, so the editing minimum decides.
    EXPECT_EQ(harness.notch->canvasSize(), (NotchExtent { 560, 260 }));

    auto report = [&](NotchEditReport::Kind kind, double dx, double dy, bool done, bool lock = false) {
        // The report's fields take the lock before the done flag, the reverse of this helper's
        // parameters. Swapping them would turn a locked drag into a finished one.
        harness.islandWindow().handleReported.emit({ "Clock-jsx", kind, dx, dy, lock, done });
    };
    report(NotchEditReport::Kind::Move, 5, 0, false);
    EXPECT_EQ(harness.notch->frames().at("Clock-jsx"), (ScreenRect { 4, 0, 200, 100 }));
    report(NotchEditReport::Kind::Move, 1000, 6, true);
    // The move is clamped first and snapped second: x stops at 900 − 200 = 700, and y goes from 6
    // to 8.
    EXPECT_EQ(harness.notch->frames().at("Clock-jsx"), (ScreenRect { 700, 8, 200, 100 }));
    EXPECT_EQ(harness.store().prefs("Clock-jsx").notchFrame->x, 700);

    // The handle follows a resize; the copy is saved on release, kept inside the canvas.
    report(NotchEditReport::Kind::Resize, -500, 40, false, true);
    // The minimum size wins over the locked ratio: the width stops at 110 and snaps to 112, while
    // the height stays at 80 and not at half the width.
    EXPECT_EQ(harness.notch->frames().at("Clock-jsx"), (ScreenRect { 700, 8, 112, 80 }));
    EXPECT_EQ(harness.island().handles.back().frame, (ScreenRect { 700, 8, 112, 80 }));
    // The stored width is still 200 because the gesture has not been released.
    EXPECT_EQ(harness.store().prefs("Clock-jsx").notchFrame->width, 200);
    report(NotchEditReport::Kind::Resize, 40, 5, true, true);
    // The distance counts from the gesture's start of 200 × 100, not from the 112 × 80 shown
    // before it. That gives 240 × 120 with the ratio kept; the canvas then cuts the width to 900 −
    // 700 = 200 and leaves the height alone.
    EXPECT_EQ(harness.notch->frames().at("Clock-jsx"), (ScreenRect { 700, 8, 200, 120 }));
    EXPECT_EQ(harness.store().prefs("Clock-jsx").notchFrame->height, 120);

    // Removing keeps the saved place for when the copy comes back.
    report(NotchEditReport::Kind::Remove, 0, 0, true);
    EXPECT_TRUE(harness.notch->ids().empty());
    // Taking out the last copy clears everything that depends on one: the page is released, edit
    // mode ends and the window is hidden.
    EXPECT_EQ(harness.notch->page(), nullptr);
    EXPECT_FALSE(harness.notch->isEditing());
    EXPECT_FALSE(harness.island().shown);
    harness.putInNotch("Clock-jsx");
    EXPECT_EQ(harness.notch->frames().at("Clock-jsx"), (ScreenRect { 700, 8, 200, 120 }));
}

TEST(NotchLayer, TheAddMenuOffersTheCopiesNotInTheNotchAndAddingStartsEditing)
{
    IslandHarness harness;
    harness.fakes.pointer.moveTo({ 960, 2 });
    EXPECT_TRUE(harness.island().controls.state.canAdd);
    harness.islandWindow().addPressed.emit();
    ASSERT_EQ(harness.island().menus.size(), 1u);
    // Clock is already in the notch, so only Notes is offered, as its identifier with the title to
    // show.
    EXPECT_EQ(harness.island().menus.back(), (std::vector<NotchMenuItem> { { "Notes-jsx", "Notes" } }));
    EXPECT_TRUE(harness.notch->isMenuOpen());
    // The choice arrives before the menu reports that it has closed, so adding has to work while
    // the menu still counts as open.
    harness.islandWindow().addChosen.emit("Notes-jsx");
    harness.islandWindow().menuClosed.emit();
    EXPECT_FALSE(harness.notch->isMenuOpen());
    EXPECT_TRUE(harness.store().prefs("Notes-jsx").notch);
    EXPECT_TRUE(harness.notch->isEditing());
    EXPECT_EQ(harness.notch->ids().size(), 2u);
    // Both copies are now in the notch, so there is nothing left to add.
    EXPECT_FALSE(harness.island().controls.state.canAdd);
    // A copy that is not offered is not added.
    harness.islandWindow().addChosen.emit("Nothing-jsx");
    EXPECT_EQ(harness.notch->ids().size(), 2u);
}

TEST(NotchLayer, MusicWidensTheRestingIslandWithoutOpeningIt)
{
    NotchHarness harness;
    harness.start();
    // No copy is in the notch here, yet now-playing is subscribed: the layer needs it for the
    // resting island itself.
    ASSERT_EQ(harness.hub.history.back().count("nowPlaying"), 1u);
    Json data = { { "state", "playing" }, { "artworkUrl", nullptr } };
    harness.notch->pushSystem({ { "nowPlaying", data } });
    ASSERT_TRUE(harness.island().shown);
    EXPECT_EQ(harness.notch->restingRect(), (ScreenRect { 417, 490, 266, 30 }));
    EXPECT_TRUE(harness.island().activity.playing);
    harness.fakes.pointer.moveTo({ 960, 2 });
    // The pointer is well inside the widened hot spot, but with no copy in the notch there is
    // nothing to open.
    EXPECT_FALSE(harness.notch->isExpanded());
    data["state"] = "paused";
    harness.notch->pushSystem({ { "nowPlaying", data } });
    // Music was the only reason to show the island, so pausing hides it.
    EXPECT_FALSE(harness.island().shown);

    // Switching the notch off unsubscribes and clears the music.
    harness.store().setNotchEnabled(false);
    EXPECT_TRUE(harness.hub.history.back().empty());
    // A report that still arrives after the switch-off is ignored; otherwise it would bring back
    // the music that was just cleared.
    harness.notch->pushSystem({ { "nowPlaying", { { "state", "playing" } } } });
    EXPECT_FALSE(harness.notch->music().playing);
}

TEST(NotchLayer, ArtworkComesFromTheArtworkStoreOrAnHttpDownloadOnly)
{
    IslandHarness harness;
    harness.artwork.set("cover-bytes", "a1");
    // A path of this form names an entry of the artwork store, so its bytes are there at once and
    // no download is queued.
    harness.playing(true, "/nowplaying/artwork/a1");
    ASSERT_TRUE(harness.island().activity.artwork);
    EXPECT_EQ(*harness.island().activity.artwork, "cover-bytes");

    const char* refused[] = { "file:///etc/passwd", "ftp://example.com/a.png", "httpx://example.com/a.png",
        "javascript:alert(1)", "/etc/passwd" };
    // The list probes the edges of the rule: "httpx" merely begins with the letters of an accepted
    // scheme, and "/etc/passwd" begins with a slash like an artwork path without being one.
    for (const char* url : refused) {
        SCOPED_TRACE(url);
        harness.playing(true, std::string(url));
        // Both queues are run so that a download started by mistake would have finished and shown
        // up below. The first round also proves that the earlier cover is cleared.
        harness.downloads.runPending();
        harness.stores.queue.advance(0);
        EXPECT_TRUE(harness.downloaded.empty());
        EXPECT_FALSE(harness.island().activity.artwork);
    }

    harness.downloadAnswers["https://example.com/b.png"] = "downloaded";
    harness.playing(true, "https://example.com/b.png");
    harness.playing(true, "https://example.com/b.png"); // the same address loads once
    // The download runs on one queue and its result is handed back on the other, so both must run,
    // in this order, before the artwork appears.
    harness.downloads.runPending();
    harness.stores.queue.advance(0);
    EXPECT_EQ(harness.downloaded, std::vector<std::string> { "https://example.com/b.png" });
    ASSERT_TRUE(harness.island().activity.artwork);
    EXPECT_EQ(*harness.island().activity.artwork, "downloaded");

    // A download that finishes after the track changed is dropped.
    harness.downloadAnswers["HTTP://example.com/c.png"] = "late";
    harness.playing(true, "HTTP://example.com/c.png");
    // The track changes before the download queue runs, so the answer arrives for an address that
    // is no longer the current one.
    harness.playing(true, "/nowplaying/artwork/a1");
    harness.downloads.runPending();
    harness.stores.queue.advance(0);
    EXPECT_EQ(*harness.island().activity.artwork, "cover-bytes");
}

TEST(NotchLayer, ThePointerNearTheTopOfAnotherScreenTakesTheRestingIslandThere)
{
    IslandHarness harness;
    harness.fakes.screens.screens.push_back(screen("B", 1920));
    // Being on the other screen is not enough: far below its top, the island stays where it is.
    harness.fakes.pointer.moveTo({ 2500, 500 });
    EXPECT_EQ(harness.notch->screenID(), "A");
    // At x 2500 the pointer is 380 points left of the centre of screen B, outside the hot spot, so
    // the island changes screens without opening.
    harness.fakes.pointer.moveTo({ 2500, 35 });
    EXPECT_EQ(harness.notch->screenID(), "B");
    EXPECT_EQ(harness.island().frame.x, 1920 + 960 - 550);
    harness.store().updatePrefs("Notes-jsx", [](WidgetPrefs& prefs) { prefs.notch = true; });
    EXPECT_EQ(harness.notch->screenID(), "B"); // a sync leaves it there
    EXPECT_EQ(harness.islands.made.size(), 1u); // one window, placed again
}

} // namespace
} // namespace zembrio::testing
