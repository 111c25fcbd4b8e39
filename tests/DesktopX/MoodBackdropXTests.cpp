// A mood on the real desktop: the mood controller over the real desktop layer and widget store, with its
// backdrop window in GTK on a headless X server with a window manager. The backdrop is a sticky desktop
// window with an empty input shape, stacked below the widget window; the mood's one widget is packed and
// shown over it; turning the mood off takes the backdrop away and puts the user's widgets back.
#include "App/AlertPresenter.h"
#include "App/AppServices.h"
#include "DesktopXSupport.h"
#include "Moods/MoodController.h"
#include "UI/GtkBackdropWindows.h"

#include <gdk/gdk.h>
#include <sstream>

namespace zembrio::testing {
namespace {

// The desktop layer as the moods see it.
class LayerSurfaces final : public DesktopSurfaces {
public:
    explicit LayerSurfaces(DesktopLayer& layer)
        : m_layer(layer)
    {
    }
    void start() override { }
    void refreshAll() override { }
    void arrange(
        const std::string& mode, const std::string& anchor, const std::vector<ScreenRect>& avoid) override
    {
        m_layer.arrange(mode, anchor, avoid);
    }
    void undoArrange() override { }
    void resetToSavedPositions() override { }
    void setStaged(Staged staged, Animated animated) override { m_layer.setStaged(staged, animated); }
    std::size_t loadedWidgetCount() const override { return m_layer.loadedWidgetCount(); }

private:
    DesktopLayer& m_layer;
};

class SilentAlerts final : public AlertPresenter {
public:
    void activateApp() override { }
    std::size_t runModal(const Alert&) override { return 0; }
};

// The window ids of the stacking list, bottom first.
std::vector<unsigned long> stacking()
{
    std::string text = output("xprop -root _NET_CLIENT_LIST_STACKING");
    std::vector<unsigned long> ids;
    auto hash = text.find('#');
    if (hash == std::string::npos)
        return ids;
    std::stringstream list(text.substr(hash + 1));
    std::string item;
    while (std::getline(list, item, ','))
        ids.push_back(std::stoul(item, nullptr, 16));
    return ids;
}

unsigned long backdropWindow()
{
    std::string found = output("xdotool search --name '^Zembrio Backdrop$' 2>/dev/null");
    return found.empty() ? 0 : std::stoul(found);
}

class MoodBackdropDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        x = std::make_unique<XConnection>();
        ASSERT_TRUE(x->display());
        ASSERT_TRUE(waitUntil([] { return x->hasCompositor(); })) << "no compositor";
        desktop = std::make_unique<TestDesktop>();
        std::filesystem::copy(std::filesystem::path(ZEMBRIO_DESKTOPX_FIXTURES) / "widgets", desktop->widgets,
            std::filesystem::copy_options::recursive);
        desktop->store.start();
        desktop->layer.start();
        ASSERT_TRUE(waitUntil([] {
            return desktop->controller().isReady() && desktop->controller().rects().size() == 2;
        })) << "the page never laid out both widgets";
        surfaces = std::make_unique<LayerSurfaces>(desktop->layer);
        backdrops = std::make_unique<GtkBackdropWindows>(desktop->queue);
        moods = std::make_unique<MoodController>(MoodServices { desktop->defaults, desktop->store,
            desktop->folder.path() / "Moods", desktop->queue, *surfaces, desktop->platform.platform().screens,
            desktop->platform.platform().session, *backdrops, alerts });
        moods->start();
    }
    static void TearDownTestSuite()
    {
        moods.reset();
        backdrops.reset();
        surfaces.reset();
        desktop.reset();
        x.reset();
    }

    static const Mood& focus() { return Mood::catalogue().front(); }

    static inline std::unique_ptr<XConnection> x;
    static inline std::unique_ptr<TestDesktop> desktop;
    static inline std::unique_ptr<LayerSurfaces> surfaces;
    static inline std::unique_ptr<GtkBackdropWindows> backdrops;
    static inline SilentAlerts alerts;
    static inline std::unique_ptr<MoodController> moods;
};

TEST_F(MoodBackdropDesktop, FocusShowsItsBackdropBelowItsOneWidgetAndTurnsOffAgain)
{
    PrefsFile before = desktop->store.prefsFile();
    // Focus with one widget of the user's: the red box.
    moods->edit(
        focus(), [](MoodCustomization& custom) { custom.widgets = std::vector<std::string> { "Box-jsx" }; });
    moods->apply(focus());
    ASSERT_TRUE(waitUntil([] { return backdropWindow() != 0; })) << "no backdrop window";
    unsigned long backdrop = backdropWindow();
    auto widgetWindow = desktop->controller().window().windowID();

    std::string properties = output("xprop -id " + std::to_string(backdrop));
    EXPECT_NE(properties.find("_NET_WM_WINDOW_TYPE_DESKTOP"), std::string::npos) << properties;
    bool sticky = properties.find("_NET_WM_STATE_STICKY") != std::string::npos
        || properties.find("_NET_WM_DESKTOP(CARDINAL) = 4294967295") != std::string::npos;
    EXPECT_TRUE(sticky) << properties;
    EXPECT_NE(properties.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << properties;
    EXPECT_TRUE(x->inputShape(backdrop).empty()) << "the backdrop takes clicks";
    // Below the widget window in the window manager's stack.
    EXPECT_TRUE(waitUntil([&] {
        auto list = stacking();
        auto below = std::find(list.begin(), list.end(), backdrop);
        auto above = std::find(list.begin(), list.end(), widgetWindow);
        return below != list.end() && above != list.end() && below < above;
    })) << output("xprop -root _NET_CLIENT_LIST_STACKING")
        << " backdrop " << backdrop << " widgets " << widgetWindow;

    // The box is packed to the left and fades in over the backdrop; the bar is gone.
    ASSERT_TRUE(waitUntil([] {
        return desktop->controller().rects().size() == 1 && moods->custom().at("focus").layout;
    })) << "the mood's widget was never packed";
    settle(std::chrono::milliseconds(2500));
    auto rects = desktop->widgetRects();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_LT(rects.front().x, 640);
    // The backdrop is dark blue where no widget is; the widget shows red over it.
    unsigned long backdropPixel = x->pixel(1200, 700);
    EXPECT_LT(backdropPixel & 0xFF0000, 0x500000u) << std::hex << backdropPixel;
    unsigned long widgetPixel = x->pixel(
        static_cast<int>(rects.front().x + rects.front().width / 2), static_cast<int>(rects.front().y + 20));
    EXPECT_LT(distance(widgetPixel, 0xE6281E), 60) << std::hex << widgetPixel;
    GdkWindow* root = gdk_get_default_root_window();
    auto picture = GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root)));
    ASSERT_TRUE(picture);
    std::filesystem::create_directories(ZEMBRIO_SHOTS_FOLDER);
    gdk_pixbuf_save(picture.get(), ZEMBRIO_SHOTS_FOLDER "/mood-focus-desktop.png", "png", nullptr, nullptr);

    // Showing the same mood again at the same size draws its still picture from the cache.
    auto rendered = GtkBackdropWindows::stillPicturesRendered();
    EXPECT_GE(rendered, 1u);
    moods->apply(focus());
    settle(std::chrono::milliseconds(500));
    EXPECT_EQ(GtkBackdropWindows::stillPicturesRendered(), rendered);

    moods->turnOff();
    EXPECT_EQ(desktop->store.prefsFile(), before);
    EXPECT_TRUE(waitUntil([] {
        return backdropWindow() == 0
            || output("xwininfo -id " + std::to_string(backdropWindow())).find("IsViewable")
            == std::string::npos;
    })) << "the backdrop stayed";
    EXPECT_TRUE(waitUntil([] { return desktop->controller().rects().size() == 2; }))
        << "the user's widgets never came back";
}

} // namespace
} // namespace zembrio::testing
