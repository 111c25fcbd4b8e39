// The notch island on a real X server: one copy in the notch; the pointer at the top centre opens the island,
// whose window then takes the pointer over the open island only; a second after the pointer left it is closed
// and takes no pointer; the pin survives a restart; a fake now-playing track shows at rest. Pictures of each
// go to the shots folder.
#include "DesktopXSupport.h"
#include "PNGBytes.h"

#include <cstdlib>

namespace zembrio::testing {
namespace {

std::filesystem::path notchShots()
{
    std::filesystem::path folder = ZEMBRIO_SHOTS_FOLDER;
    std::filesystem::create_directories(folder);
    return folder;
}

// A small PNG: a 2 × 2 picture of a sky-blue cover.
std::string coverPicture()
{
    GUniquePtr<cairo_surface_t> surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 32, 32));
    GUniquePtr<cairo_t> cairo(cairo_create(surface.get()));
    cairo_set_source_rgb(cairo.get(), 0.3, 0.6, 0.95);
    cairo_paint(cairo.get());
    cairo_set_source_rgb(cairo.get(), 0.95, 0.85, 0.2);
    cairo_arc(cairo.get(), 16, 16, 8, 0, 2 * G_PI);
    cairo_fill(cairo.get());
    std::string bytes = pngBytes(surface.get());
    return bytes;
}

class NotchDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        x = std::make_unique<XConnection>();
        ASSERT_TRUE(x->display());
        ASSERT_TRUE(waitUntil([] { return x->hasCompositor(); })) << "no compositor";
        desktop = std::make_unique<TestDesktop>(WithFloating::No, WithNotch::Yes);
        std::filesystem::copy(std::filesystem::path(ZEMBRIO_DESKTOPX_FIXTURES) / "notch", desktop->widgets,
            std::filesystem::copy_options::recursive);
        desktop->store.start();
        desktop->layer.start();
        moveTo({ 640, 600 });
        desktop->store.updatePrefs("Meter-jsx", [](WidgetPrefs& prefs) { prefs.notch = true; });
        ASSERT_EQ(notch().ids().size(), 1u);
        ASSERT_NE(notch().page(), nullptr);
        ASSERT_TRUE(waitUntil([] {
            return notch().page()->isReady() && notch().page()->naturalSize("Meter-jsx");
        })) << "the notch page never measured its widget";
    }
    static void TearDownTestSuite()
    {
        desktop.reset();
        x.reset();
    }

    static NotchLayer& notch() { return *desktop->notch; }
    static std::uint64_t windowID() { return notch().page()->view().windowID(); }
    // Moves the pointer as a hand would: a jump and a last step of the device, which the watch is told of.
    static void moveTo(ScreenPoint point)
    {
        run("xdotool mousemove " + integer(point.x - 1) + " " + integer(point.y) + " mousemove_relative 1 0");
    }
    static void picture(const std::string& name)
    {
        run("import -window root " + (notchShots() / name).string());
    }
    static void open()
    {
        moveTo({ 640, 3 });
        ASSERT_TRUE(waitUntil([] { return notch().isExpanded(); })) << "the island did not open";
    }
    static void closeAndWait()
    {
        moveTo({ 640, 700 });
        ASSERT_TRUE(waitUntil([] { return !notch().isExpanded(); }, std::chrono::seconds(5)));
    }

    static inline std::unique_ptr<XConnection> x;
    static inline std::unique_ptr<TestDesktop> desktop;
};

TEST_F(NotchDesktop, ThePointerAtTheTopCentreOpensTheIslandWhichTakesThePointerOnlyOverItself)
{
    ScreenRect frame = notch().island()->frame();
    EXPECT_EQ(frame, (ScreenRect { 640 - 550, 0, 1100, 520 }));
    EXPECT_TRUE(x->inputShape(windowID()).empty()); // at rest every click passes
    open();
    settle(std::chrono::milliseconds(900));
    ScreenRect openRect = NotchGeometry::toWindow(notch().openRect());
    std::vector<ScreenRect> shape = x->inputShape(windowID());
    ASSERT_EQ(shape.size(), 1u);
    EXPECT_EQ(shape.front(), openRect);
    // The island is black around the widget, which is drawn in the shelf.
    EXPECT_LT(distance(x->pixel(int(frame.x + openRect.x + 6), int(openRect.y + 40)), 0x000000), 30);
    ScreenRect shelf
        = NotchGeometry::toWindow(NotchGeometry::shelfFrame(notch().openRect(), notch().canvasSize()));
    ScreenRect widget = notch().frames().at("Meter-jsx");
    // The widget's page draws in its own time, later on a busy machine.
    unsigned long middle = 0;
    waitUntil(
        [&] {
            middle = x->pixel(int(frame.x + shelf.x + widget.x + widget.width / 2),
                int(shelf.y + widget.y + widget.height / 2 + 30));
            return distance(middle, 0xE67828) < 60;
        },
        std::chrono::seconds(10));
    EXPECT_LT(distance(middle, 0xE67828), 60) << std::hex << middle;
    picture("notch-expanded.png");
}

TEST_F(NotchDesktop, TheIslandIsClosedASecondAfterThePointerLeft)
{
    open();
    moveTo({ 640, 700 });
    // A second from when the app saw the pointer leave: a loaded machine may tell it late.
    ASSERT_TRUE(waitUntil(
        [] { return notch().collapsePending() || !notch().isExpanded(); }, std::chrono::seconds(5)));
    settle(std::chrono::milliseconds(1000));
    EXPECT_FALSE(notch().isExpanded());
    EXPECT_TRUE(x->inputShape(windowID()).empty());
    ScreenRect frame = notch().island()->frame();
    // Nothing of the island is left on the screen: its resting band has no height without music.
    EXPECT_GT(distance(x->pixel(int(frame.x + 550), 40), 0x000000), 0);
    picture("notch-collapsed.png");
}

TEST_F(NotchDesktop, ThePinSurvivesARestart)
{
    open();
    ASSERT_FALSE(notch().isPinned());
    notch().togglePin();
    moveTo({ 640, 700 });
    settle(std::chrono::milliseconds(800));
    EXPECT_TRUE(notch().isExpanded()); // pinned: it stays open
    {
        UserDefaults reread(desktop->defaults.file());
        EXPECT_TRUE(reread.boolValue(NotchLayer::pinnedKey));
        NotchLayer restarted(desktop->store, desktop->notchServices());
        EXPECT_TRUE(restarted.isPinned());
    }
    notch().togglePin();
    notch().collapse(false);
    EXPECT_FALSE(UserDefaults(desktop->defaults.file()).boolValue(NotchLayer::pinnedKey));
}

TEST_F(NotchDesktop, TheControlsAndTheEditHandlesTakeClicksAndDrags)
{
    open();
    settle(std::chrono::milliseconds(500));
    ScreenRect frame = notch().island()->frame();
    ScreenRect controls
        = NotchGeometry::toWindow(NotchGeometry::controlsFrame(notch().openRect(), notch().notch()));
    auto click = [&](double x, double y) {
        moveTo({ frame.x + x, frame.y + y });
        run("xdotool click 1");
    };
    click(controls.x + 14, controls.y + 12);
    ASSERT_TRUE(waitUntil([] { return notch().isPinned(); }, std::chrono::seconds(5)))
        << "the pin took no click";
    click(controls.x + 14, controls.y + 12);
    ASSERT_TRUE(waitUntil([] { return !notch().isPinned(); }, std::chrono::seconds(5)));

    click(controls.x + 92, controls.y + 12);
    ASSERT_TRUE(waitUntil([] { return notch().isEditing(); }, std::chrono::seconds(5)))
        << "Edit took no click";
    settle(std::chrono::milliseconds(600));
    picture("notch-editing.png");
    ScreenRect shelf
        = NotchGeometry::toWindow(NotchGeometry::shelfFrame(notch().openRect(), notch().canvasSize()));
    ScreenRect widget = notch().frames().at("Meter-jsx");
    double x = frame.x + shelf.x + widget.x + widget.width / 2,
           y = frame.y + shelf.y + widget.y + widget.height / 2;
    moveTo({ x, y });
    run("xdotool mousedown 1 mousemove " + integer(x + 20) + " " + integer(y + 10) + " mousemove "
        + integer(x + 40) + " " + integer(y + 20) + " mouseup 1");
    ASSERT_TRUE(waitUntil(
        [&] {
            auto saved = desktop->store.prefs("Meter-jsx").notchFrame;
            return saved && saved->x == widget.x + 40 && saved->y == widget.y + 20;
        },
        std::chrono::seconds(5)))
        << "the handle was not dragged";
    // The canvas grew for editing: the controls moved with the open island's edge.
    controls = NotchGeometry::toWindow(NotchGeometry::controlsFrame(notch().openRect(), notch().notch()));
    click(controls.x + 92, controls.y + 12);
    ASSERT_TRUE(waitUntil([] { return !notch().isEditing(); }, std::chrono::seconds(5)));
    closeAndWait();
}

TEST_F(NotchDesktop, AFakeTrackShowsAtRestAndTheWidgetWhenOpen)
{
    closeAndWait();
    desktop->artwork.set(coverPicture(), "cover1");
    notch().pushSystem({ { "nowPlaying",
        { { "state", "playing" }, { "title", "Fake Track" },
            { "artworkUrl", "/nowplaying/artwork/cover1" } } } });
    ASSERT_TRUE(notch().music().artwork);
    settle(std::chrono::milliseconds(700));
    ScreenRect frame = notch().island()->frame();
    ScreenRect resting = NotchGeometry::toWindow(notch().restingRect());
    EXPECT_EQ(resting.width, 266);
    ScreenRect artwork = NotchGeometry::toWindow(NotchGeometry::artworkFrame(notch().restingRect()));
    unsigned long cover = x->pixel(int(frame.x + artwork.x + 3), int(artwork.y + 3));
    EXPECT_LT(distance(cover, 0x4D99F2), 60) << std::hex << cover;
    picture("notch-music-resting.png");
    open();
    settle(std::chrono::milliseconds(900));
    picture("notch-music-expanded.png");
    closeAndWait();
    notch().pushSystem({ { "nowPlaying", { { "state", "paused" } } } });
}

} // namespace
} // namespace zembrio::testing
