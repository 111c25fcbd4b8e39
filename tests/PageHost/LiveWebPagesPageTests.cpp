// Live web pages in the real web engine, over a widget page in one window on the test display: a page from
// the tests' own server with an element hidden by a rule, its frosted cover once idle on the virtual clock,
// the pointer moved near it with xdotool waking it, and the navigation rules on a real page.
#include "Desktop/LiveWebPages.h"

#include "Bridge/LoopbackServer.h"
#include "Platform/Linux/WebKitLiveWebViews.h"
#include "Platform/Testing/RecordingWorkspace.h"
#include "TestPage.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

// A site with a red banner to hide, a blue block to keep on its left (white on its right), and a script that
// tries to send the app a mail address and to open a window without any click.
const std::string site = R"(<!doctype html><html><body style="margin:0;background:#fff">
    <div class="banner" style="height:60px;background:#f00"></div>
    <div class="content" style="width:120px;height:200px;background:#00f"></div>
    <script>setTimeout(function () { window.open("https://example.org/"); location.href = "mailto:a@example.com"; }, 0);</script>
    </body></html>)";

// The widget page under the live page: a dark card.
const std::string widget = R"(<!doctype html><html><body style="margin:0;background:#000">
    <div style="position:absolute;left:20px;top:40px;width:360px;height:220px;background:#2a2a2a;border-radius:16px"></div>
    </body></html>)";

std::string pickerScript()
{
    GUniqueOutPtr<char> contents;
    gsize length = 0;
    if (!g_file_get_contents(ZEMBRIO_PICKER_SCRIPT, contents.out(), &length, nullptr))
        return {};
    return std::string(contents.get(), length);
}

constexpr int pageX = 40;
constexpr int pageY = 60;
constexpr int pageWidth = 320;
constexpr int pageHeight = 180;

struct Colour {
    int red, green, blue;
};

class LiveWebPagesPageTest : public ::testing::Test {
protected:
    LiveWebPagesPageTest()
        : server([](const LoopbackServer::Request&) {
            return LoopbackServer::Response { 200, { { "Content-Type", "text/html" } }, site };
        })
        , liveContext({ folder.path() / "data", folder.path() / "cache" })
        , hidden(folder.path() / "hidden-elements.json", HiddenElementsServices { notifications })
    {
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
        gtk_window_move(GTK_WINDOW(window), 0, 0);
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
        fixed = gtk_fixed_new();
        gtk_container_add(GTK_CONTAINER(window), fixed);
        widgetContext = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
        widgetView
            = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", widgetContext.get(), nullptr));
        gtk_widget_set_size_request(widgetView, 400, 300);
        gtk_fixed_put(GTK_FIXED(fixed), widgetView, 0, 0);
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(widgetView), widget.c_str(), "http://widget.invalid/");
        gtk_widget_show_all(window);
        views = std::make_unique<WebKitLiveWebViews>(liveContext, GTK_FIXED(fixed));
        pages = std::make_unique<LiveWebPages>(
            LiveWebPagesServices { queue, *views, hidden, notifications, workspace, pickerScript() });
    }
    ~LiveWebPagesPageTest() override
    {
        pages.reset();
        gtk_widget_destroy(window);
    }

    WebViewItem item() const
    {
        WebViewItem made;
        made.key = "card#news";
        made.url = server.url("/");
        made.frame = { pageX, pageY, pageWidth, pageHeight };
        made.radius = 12;
        made.idle = WebViewItem::IdleMode::Blur;
        made.idleAfter = 10;
        return made;
    }

    // The window as it is on screen, saved beside the test's other files or where ZEMBRIO_SCREENSHOTS says.
    GObjectPtr<GdkPixbuf> screenshot(const std::string& name)
    {
        GdkWindow* root = gdk_get_default_root_window();
        auto shot = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_get_from_window(root, 0, 0, 400, 300));
        const char* folderName = std::getenv("ZEMBRIO_SCREENSHOTS");
        std::filesystem::path target
            = (folderName ? std::filesystem::path(folderName) : folder.path()) / name;
        if (shot)
            gdk_pixbuf_save(shot.get(), target.c_str(), "png", nullptr, nullptr);
        return shot;
    }

    // The window's picture once it shows what the check looks for; the page draws in its own time, seconds
    // late on a busy machine. After the bound, the last picture taken, for the test's own checks to report.
    GObjectPtr<GdkPixbuf> screenshotShowing(const std::string& name,
        const std::function<bool(GdkPixbuf*)>& shows, const std::function<void()>& nudge = {})
    {
        GObjectPtr<GdkPixbuf> shot;
        waitUntil(
            [&] {
                if (nudge)
                    nudge();
                shot = screenshot(name);
                return shot && shows(shot.get());
            },
            std::chrono::seconds(15));
        return shot;
    }
    // Whether the window comes to show it within the bound.
    bool comesToShow(const std::string& name, const std::function<bool(GdkPixbuf*)>& shows)
    {
        GObjectPtr<GdkPixbuf> shot = screenshotShowing(name, shows);
        return shot && shows(shot.get());
    }

    static Colour at(GdkPixbuf* shot, int x, int y)
    {
        const guchar* pixel = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot)
            + x * gdk_pixbuf_get_n_channels(shot);
        return { pixel[0], pixel[1], pixel[2] };
    }

    // Whether the site's page shows with its red banner at the top, nothing hidden.
    static bool showsBanner(GdkPixbuf* shot)
    {
        Colour banner = at(shot, pageX + 60, pageY + 20);
        return banner.red > 200 && banner.green < 40 && banner.blue < 40;
    }

    TemporaryFolder folder;
    LoopbackServer server;
    VirtualMainQueue queue;
    NotificationCenter notifications;
    RecordingWorkspace workspace;
    WebKitLivePageContext liveContext;
    HiddenElements hidden;
    GObjectPtr<WebKitWebContext> widgetContext;
    GtkWidget* window { nullptr };
    GtkWidget* fixed { nullptr };
    GtkWidget* widgetView { nullptr };
    std::unique_ptr<WebKitLiveWebViews> views;
    std::unique_ptr<LiveWebPages> pages;
};

TEST_F(LiveWebPagesPageTest, HidesARuleSElementPausesUnderAFrostedCoverAndWakesNearThePointer)
{
    hidden.add(".banner", "Banner", "127.0.0.1", std::string("card"));
    pages->update({ item() });
    // The finished load records the site the widget shows.
    ASSERT_TRUE(waitUntil([&] { return hidden.widgetSites().count("card") > 0; }));
    EXPECT_EQ(hidden.widgetSites().at("card"), "127.0.0.1");
    // The page draws in its own time, later on a busy machine: until the card and the page's blue block
    // show.
    GObjectPtr<GdkPixbuf> live = screenshotShowing("live-page.png", [](GdkPixbuf* shot) {
        return at(shot, 30, 50).red == 0x2a && at(shot, pageX + 100, pageY + 20).red < 40;
    });
    ASSERT_TRUE(live);
    // The banner is hidden, so the blue block starts at the page's top; around the page the card shows.
    Colour top = at(live.get(), pageX + 100, pageY + 20);
    EXPECT_LT(top.red, 40);
    EXPECT_GT(top.blue, 200);
    Colour card = at(live.get(), 30, 50);
    EXPECT_EQ(card.red, 0x2a);

    // The page's script reached for a mail address and a window without a click: nothing left the app, and
    // the page stayed where it was.
    EXPECT_TRUE(workspace.opened().empty());

    queue.advance(10);
    EXPECT_EQ(pages->state("card#news"), LiveWebPages::State::Pausing);
    ASSERT_TRUE(waitUntil([&] { return pages->state("card#news") == LiveWebPages::State::Paused; }));
    GObjectPtr<GdkPixbuf> paused = screenshotShowing("paused-cover.png", [](GdkPixbuf* shot) {
        Colour blurred = at(shot, pageX + 115, pageY + 30);
        return blurred.red > 40 && blurred.red < 215;
    });
    ASSERT_TRUE(paused);
    // Frosted: the edge between the blue block and the white is blurred, and the hint's dark badge sits in
    // the middle, over the white.
    Colour edge = at(paused.get(), pageX + 115, pageY + 30);
    EXPECT_GT(edge.red, 40);
    EXPECT_LT(edge.red, 215);
    Colour sharpEdge = at(live.get(), pageX + 115, pageY + 30);
    EXPECT_LT(sharpEdge.red, 40);
    Colour badge = at(paused.get(), pageX + pageWidth / 2 + 40, pageY + pageHeight / 2);
    EXPECT_LT(badge.red, 100);

    // The pointer moved near the page wakes it; the desktop layer reads the pointer the same way.
    ASSERT_EQ(
        std::system(
            ("xdotool mousemove " + std::to_string(pageX - 4) + " " + std::to_string(pageY + 40)).c_str()),
        0);
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    int x = 0;
    int y = 0;
    waitUntil(
        [&] {
            gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
            return x == pageX - 4;
        },
        std::chrono::seconds(10));
    EXPECT_EQ(x, pageX - 4);
    pages->pointerMoved({ double(x), double(y) });
    EXPECT_EQ(pages->state("card#news"), LiveWebPages::State::Live);
    queue.advance(0.12);
    // Woken: the cover has faded, so the edge between the blue block and the white is sharp again.
    GObjectPtr<GdkPixbuf> woken = screenshotShowing("woken-page.png", [](GdkPixbuf* shot) {
        return at(shot, pageX + 100, pageY + 20).red < 40 && at(shot, pageX + 115, pageY + 30).red < 40;
    });
    ASSERT_TRUE(woken);
    Colour again = at(woken.get(), pageX + 100, pageY + 20);
    EXPECT_GT(again.blue, 200);
    EXPECT_LT(again.red, 40);
    EXPECT_LT(at(woken.get(), pageX + 115, pageY + 30).red, 40);
}

// Links the user clicks: a mail link, and a link that asks for a new window.
const std::string links = R"(<!doctype html><html><body style="margin:0">
    <a href="mailto:a@example.com" style="display:block;height:80px;background:#0f0">mail</a>
    <a href="https://example.org/" target="_blank" style="display:block;height:80px;background:#ff0">window</a>
    </body></html>)";

TEST_F(LiveWebPagesPageTest, OpensOnlyClickedMailLinksAndClickedNewWindows)
{
    LoopbackServer linkServer([](const LoopbackServer::Request&) {
        return LoopbackServer::Response { 200, { { "Content-Type", "text/html" } }, links };
    });
    auto page = item();
    page.url = linkServer.url("/");
    pages->update({ page });
    ASSERT_TRUE(waitUntil([&] { return hidden.widgetSites().count("card") > 0; }));
    // The mail link shows green at the top.
    ASSERT_TRUE(comesToShow("links-page.png", [](GdkPixbuf* shot) {
        Colour link = at(shot, pageX + 20, pageY + 40);
        return link.green > 200 && link.red < 40;
    }));
    auto click = [](int x, int y) {
        return std::system(
            ("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1").c_str());
    };
    ASSERT_EQ(click(pageX + 20, pageY + 40), 0);
    ASSERT_TRUE(waitUntil([&] { return workspace.opened().size() >= 1; }, std::chrono::seconds(10)));
    ASSERT_EQ(click(pageX + 20, pageY + 120), 0);
    ASSERT_TRUE(waitUntil([&] { return workspace.opened().size() >= 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(
        workspace.opened(), (std::vector<std::string> { "mailto:a@example.com", "https://example.org/" }));
}

TEST_F(LiveWebPagesPageTest, ThePickerHidesTheClickedElementForItsWidget)
{
    pages->update({ item() });
    ASSERT_TRUE(waitUntil([&] { return hidden.widgetSites().count("card") > 0; }));
    ASSERT_TRUE(comesToShow("unpicked-page.png", showsBanner));
    pages->startPicking("card#news");
    EXPECT_TRUE(pages->isPicking("card#news"));
    // The picker's script reaches the page before the click does, both going the same way to the engine.
    std::string target = std::to_string(pageX + 100) + " " + std::to_string(pageY + 20);
    ASSERT_EQ(std::system(("xdotool mousemove " + target + " click 1").c_str()), 0);
    ASSERT_TRUE(waitUntil([&] { return !hidden.rules("127.0.0.1").empty(); }, std::chrono::seconds(10)));
    auto rules = hidden.rules("127.0.0.1");
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].widget, std::optional<std::string>("card"));
    EXPECT_NE(rules[0].selector.find("banner"), std::string::npos) << rules[0].selector;
    // The new rule reaches the page at once: the blue block moves up to the top.
    auto shot = screenshotShowing("picked-element.png", [](GdkPixbuf* shot) {
        Colour top = at(shot, pageX + 60, pageY + 20);
        return top.blue > 200 && top.red < 40;
    });
    ASSERT_TRUE(shot);
    Colour top = at(shot.get(), pageX + 60, pageY + 20);
    EXPECT_GT(top.blue, 200);
    EXPECT_LT(top.red, 40);
}

// The rows of the menu the page asked for, and where it would pop up.
class RecordedMenu final : public PopupMenu {
public:
    StatusMenu& rows() override { return m_rows; }
    void popUp(ScreenPoint point) override { shownAt = point; }
    std::optional<ScreenPoint> shownAt;

private:
    StatusMenu m_rows { StatusMenuItem { .title = "Clock" } };
};

TEST_F(LiveWebPagesPageTest, ARightClickOnThePageOpensTheWidgetsMenuWithThePagesEntries)
{
    std::shared_ptr<RecordedMenu> menu;
    pages->setMenuProvider([&](const std::string&) -> std::shared_ptr<PopupMenu> {
        menu = std::make_shared<RecordedMenu>();
        return menu;
    });
    pages->update({ item() });
    ASSERT_TRUE(waitUntil([&] { return hidden.widgetSites().count("card") > 0; }));
    ASSERT_TRUE(comesToShow("menu-page.png", showsBanner));
    int x = pageX + 100;
    int y = pageY + 60;
    ASSERT_EQ(std::system(
                  ("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 3").c_str()),
        0);
    ASSERT_TRUE(waitUntil([&] { return menu && menu->shownAt; }, std::chrono::seconds(10)));
    EXPECT_EQ(*menu->shownAt, (ScreenPoint { double(x), double(y) }));
    std::vector<std::string> titles;
    for (const auto& row : menu->rows())
        titles.push_back(row.title);
    EXPECT_EQ(titles, (std::vector<std::string> { "Clock", "Reload Page", "Hide Elements" }));
}

} // namespace
} // namespace zembrio::testing
