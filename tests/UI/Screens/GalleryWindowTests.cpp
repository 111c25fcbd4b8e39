// The gallery window on the headless display, over a widget store in a throwaway home, a community
// collection with its pictures, and a classic catalogue with screenshots served from a loopback HTTP server:
// the tab choices, the subtitle, a deletion to the home's Trash, and pictures of the three tabs in both
// layouts, light and dark.
#include "UI/GalleryWindow.h"

#include "App/AppTestSupport.h"
#include "Bridge/Downloader.h"
#include "Bridge/LoopbackServer.h"
#include "Gallery/ZipFixtures.h"
#include "PNGBytes.h"
#include "Platform/Testing/FakeDesktopSession.h"
#include "Platform/Testing/InlineWorkQueue.h"
#include "UI/Screens/ScreenShots.h"
#include "UI/Screens/WidgetSettingsHarness.h"
#include "UI/Screens/WidgetTree.h"

#include <cairo.h>
#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

// A picture of a plain card in a colour, as PNG.
std::string picture(double red, double green, double blue, int width, int height, const char* text)
{
    // The text starts an eighth of the width in, and its size follows the height, so one function
    // serves both the 320 × 200 previews and the 645 × 400 screenshots.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cairo = cairo_create(surface);
    cairo_set_source_rgb(cairo, red, green, blue);
    cairo_paint(cairo);
    cairo_set_source_rgb(cairo, 1, 1, 1);
    cairo_select_font_face(cairo, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cairo, height / 4.0);
    cairo_move_to(cairo, width / 8.0, height / 1.7);
    cairo_show_text(cairo, text);
    // The context holds a reference of its own to the surface, so it goes first; the surface has
    // to last until its pixels are encoded.
    cairo_destroy(cairo);
    std::string png = pngBytes(surface);
    cairo_surface_destroy(surface);
    return png;
}

// The fixture makes folders for the first three entries only, yet the tab counts all four. Two
// entries carry installs, which is enough for the sort by installs to be offered; the tests of the
// subtitle and of the sorts rest on this.
constexpr const char* catalogJSON = R"json([
  {"folder": "clock.widget", "name": "Big Clock", "description": "The time in large digits, with the date below.",
   "category": "Clocks", "size": "medium", "added": "2025-03-07", "installs": 1200},
  {"folder": "cpu.widget", "name": "CPU Meter", "description": "How busy each core is.", "category": "System",
   "size": "small", "added": "2025-04-01", "installs": 310},
  {"folder": "world.widget", "name": "World Clock", "description": "Three cities at a glance.",
   "category": "Clocks", "size": "wide"},
  {"folder": "missing.widget", "name": "Not Shipped", "description": "An entry whose folder is not there.",
   "category": "Media", "size": "large"}
])json";

// Members are initialised in the order of their declaration, before the constructor's body runs.
// The model comes from app, and the gallery needs the downloads and the server's address, so
// moving a member above one it uses would hand it something not yet built.
class GalleryWindowTest : public ::testing::Test {
protected:
    GalleryWindowTest()
    {
        // Two of the four widgets share Pack.widget, so the store lists four widgets in three
        // places, and deleting one of that pair takes the other with it.
        for (auto [path, name] :
            { std::pair { "Clock.widget/index.jsx", "clock" }, { "weather.jsx", "weather" },
                { "Pack.widget/notes.jsx", "notes" }, { "Pack.widget/todo.jsx", "todo" } })
            AppHarness::writeFile(app.defaultFolder() / path,
                "export const render = () => null; // " + std::string(name) + "\n");
        AppHarness::writeFile(app.communityFolder() / "catalog.json", catalogJSON);
        // Each folder gets a preview in its own colour, which tells the cards apart in the
        // pictures. Leaving missing.widget out of this list is what makes its catalogue entry one
        // without a folder.
        const std::tuple<const char*, double, double, double> pictures[] { { "clock.widget", 0.1, 0.4, 0.8 },
            { "cpu.widget", 0.8, 0.3, 0.2 }, { "world.widget", 0.2, 0.6, 0.3 } };
        for (auto [folder, red, green, blue] : pictures) {
            AppHarness::writeFile(
                app.communityFolder() / folder / "index.jsx", "export const render = () => null;\n");
            AppHarness::writeFile(
                app.communityFolder() / folder / "preview.png", picture(red, green, blue, 320, 200, "12:30"));
        }
        // The files are in place before the store starts, and the virtual queue then moves on so
        // that work waiting there can run before a test reads the widgets.
        model.store().start();
        app.queue.advance(1);
    }

    // Builds a window over the fixture's services; a test may pass another classic model to show a
    // state the fixture's own isn't in. The callbacks capture the fixture, so a window must not
    // outlive it. The community catalogue is read from disk whenever the window asks, so it
    // reflects the files as they are then.
    std::unique_ptr<GalleryWindow> makeWindow(GalleryModel* classic = nullptr)
    {
        return std::make_unique<GalleryWindow>(GalleryWindowServices {
            .model = model,
            .gallery = classic ? *classic : gallery,
            .communityCatalog = [this] { return CommunityWidgets::catalog(app.communityFolder()); },
            .thumbnails = { thumbnails, session },
            .screenshots = downloads,
            .pictures = pictures,
            .queue = app.queue,
            .alerts = alerts,
            .workspace = *app.workspace,
            .importCode = [this](std::string text) { pasted.push_back(std::move(text)); },
        });
    }

    // Runs the main loop and the virtual queue until the downloads and renders have landed.
    void pump()
    {
        // One step can give work to another, as when a finished download leaves a picture to
        // decode, so each round serves them all. Forty rounds move the virtual queue on by 4 in
        // total. The count is fixed and nothing here checks that the work has landed, so the tests
        // assert that themselves.
        for (int round = 0; round < 40; ++round) {
            renderer.answerAll();
            pictures.runPending();
            app.queue.advance(0.1);
            settle();
        }
    }

    AppHarness app;
    AppModel& model { app.make() };
    // Answers by path alone. Whatever isn't listed gets the 404 at the end, and the tests count on
    // that for the moon widget's archive and screenshot and for the catalogue that can't be
    // loaded.
    LoopbackServer server { [](const LoopbackServer::Request& request) -> LoopbackServer::Response {
        // The catalogue needs absolute addresses, and the request's own Host header supplies the
        // host they must lead back to.
        if (request.target == "/widgets.json")
            return { 200, { { "Content-Type", "application/json" } },
                classicCatalog(request.header("Host").value_or("")) };
        if (request.target == "/shots/weather.png")
            return { 200, { { "Content-Type", "image/png" } },
                picture(0.9, 0.6, 0.1, 645, 400, "Sunny 21°") };
        if (request.target == "/zips/weather.zip")
            return { 200, { { "Content-Type", "application/zip" } },
                zipText({ file("weather.widget/index.jsx", "export const render = () => null;\n") }) };
        // This archive holds a .coffee file and no .jsx, so its install counts one older widget,
        // where the weather archive installs as a current one.
        if (request.target == "/zips/battery.zip")
            return { 200, { { "Content-Type", "application/zip" } },
                zipText({ file("battery.widget/index.coffee", "command: 'pmset -g batt'\n") }) };
        if (request.target == "/shots/battery.png")
            return { 200, { { "Content-Type", "image/png" } }, picture(0.2, 0.7, 0.4, 645, 400, "87%") };
        return { 404, {}, "not here" };
    } };
    static std::string classicCatalog(const std::string& host);
    // The bytes of a zip archive of the items.
    static std::string zipText(const std::vector<ZipItem>& items)
    {
        // The archive is read back into the returned string before the folder goes out of scope.
        TemporaryFolder folder;
        writeZip(folder.path() / "archive.zip", items);
        return contentsOf(folder.path() / "archive.zip");
    }
    Downloader downloads { app.queue };
    InlineWorkQueue pictures;
    // The cache lies in the test's own home, so no catalogue from another run can stand in for the
    // served one.
    GalleryModel gallery { GalleryModelServices { downloads, server.url("/widgets.json"),
        app.home.path() / "gallery-cache.json", [](const std::filesystem::path&) -> Status { return {}; } } };
    AnsweredRenderer renderer;
    ThumbnailFiles files;
    WidgetThumbnails thumbnails { WidgetThumbnailsServices {
        renderer, app.home.path() / "Thumbnails", files.work, files.queue } };
    FakeDesktopSession session;
    // Declared before the alerts, which take it in their constructor.
    Calls alertCalls;
    ScriptedAlerts alerts { alertCalls };
    std::vector<std::string> pasted;
};

std::string GalleryWindowTest::classicCatalog(const std::string& host)
{
    // The entries differ on purpose: one has every field, one an empty author and no repository,
    // and one neither author nor time, with an archive and a screenshot the server doesn't have.
    // SHOTS and ZIPS are placeholders filled in below.
    std::string text = R"json({"widgets": [
      {"id": "weather", "name": "Weather", "author": "Ada", "description": "Current conditions and a three-day forecast for your city.",
       "downloadUrl": "ZIPS/weather.zip", "screenshotUrl": "SHOTS/weather.png",
       "repoUrl": "https://example.invalid/weather", "modifiedAt": 1704456000000},
      {"id": "battery", "name": "Battery", "author": "", "description": "Charge left.",
       "downloadUrl": "ZIPS/battery.zip", "screenshotUrl": "SHOTS/battery.png", "modifiedAt": 1700000000000},
      {"id": "moon", "name": "Moon Phase", "description": "Tonight's moon, drawn.",
       "downloadUrl": "ZIPS/moon.zip", "screenshotUrl": "SHOTS/gone.png"}
    ]})json";
    // Each search starts again from the beginning. It comes to an end because the replacement has
    // "shots" in lower case, which the search for capitals doesn't match.
    for (auto at = text.find("SHOTS"); at != std::string::npos; at = text.find("SHOTS"))
        text.replace(at, 5, "http://" + host + "/shots");
    // Four characters are replaced here, not five; the length must match the placeholder, or the
    // address would lose or keep a letter.
    for (auto at = text.find("ZIPS"); at != std::string::npos; at = text.find("ZIPS"))
        text.replace(at, 4, "http://" + host + "/zips");
    return text;
}

// Draws the window as the headless server shows it, light and dark; returns the dark picture's path.
std::filesystem::path shootWindow(
    const std::string& name, const std::function<GtkWindow*()>& show, const std::function<void()>& pump)
{
    std::filesystem::path last;
    // Dark comes last, so the returned path is the dark picture's and the window left to the
    // caller is the dark one.
    for (Variant variant : { Variant::Light, Variant::Dark }) {
        // The variant is set before show() builds the window, so the window is made in the look it
        // is pictured in.
        useVariant(variant);
        // Called once for each variant. The callbacks put a new window into the caller's pointer,
        // which destroys the one of the round before, so no pointer from an earlier round may be
        // used again.
        GtkWindow* window = show();
        gtk_window_move(window, 0, 0);
        gtk_window_resize(window, GalleryWindow::defaultWidth, GalleryWindow::defaultHeight);
        gtk_widget_show(GTK_WIDGET(window));
        // Thumbnails and screenshots arrive through the queues, so they must land before the
        // pixels are read.
        pump();
        // A widget has a GdkWindow only once it is realised, which showing the window has done.
        GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
        auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_get_from_window(
            surface, 0, 0, gdk_window_get_width(surface), gdk_window_get_height(surface)));
        last = shotsFolder() / (name + (variant == Variant::Dark ? "-dark.png" : "-light.png"));
        // The capture can come back null. No file is written then, and the path is returned all
        // the same, so callers check that the file exists.
        if (pixbuf)
            gdk_pixbuf_save(pixbuf.get(), last.c_str(), "png", nullptr, nullptr);
        gtk_widget_hide(GTK_WIDGET(window));
    }
    // Later tests in the process start from the light look again.
    useVariant(Variant::Light);
    return last;
}

// Screenshots fit 1280 × 1280 by the tighter of the two factors; a side above 4096 is refused at the
// header, however small the file (a one-colour PNG of 4 × 60000 compresses to a few hundred bytes).
TEST(GalleryScreenshot, FitsOrRefusesWhatTheServerSent)
{
    // A new cairo image surface is cleared to zeros, so nothing needs painting for a picture of
    // one colour.
    auto plain = [](int width, int height) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        std::string png = pngBytes(surface);
        cairo_surface_destroy(surface);
        return png;
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::pair<int, int>> size;
    };
    // 2560 × 1600 has the factors 0.5 and 0.8 and takes 0.5, giving 1280 × 800. 300 × 2000 takes
    // 0.64 and becomes 192 × 1280. 100 × 4096 takes 0.3125, and its width of 31.25 ends as 31.
    // 4096 is the last side accepted, and 4097 the first refused.
    const Case cases[] {
        { "small enough as it is", plain(645, 400), std::pair { 645, 400 } },
        { "too wide", plain(2560, 1600), std::pair { 1280, 800 } },
        { "too tall", plain(300, 2000), std::pair { 192, 1280 } },
        { "as tall as is decoded", plain(100, 4096), std::pair { 31, 1280 } },
        { "taller than is decoded", plain(4, 60000), std::nullopt },
        { "wider than is decoded", plain(4097, 2), std::nullopt },
        { "no picture", "<html>not found</html>", std::nullopt },
        { "nothing", "", std::nullopt },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto pixbuf = decodedScreenshot(test.bytes);
        ASSERT_EQ(bool(pixbuf), test.size.has_value());
        if (pixbuf) {
            EXPECT_EQ(std::pair(gdk_pixbuf_get_width(pixbuf.get()), gdk_pixbuf_get_height(pixbuf.get())),
                *test.size);
        }
    }
}

TEST_F(GalleryWindowTest, OpensOnTheCommunityTabAndCountsEachTab)
{
    auto window = makeWindow();
    EXPECT_STREQ(gtk_window_get_title(window->window()), "Widget Gallery");
    EXPECT_EQ(window->tab(), GalleryTab::Community);
    // Read before any pump: the community catalogue comes from a local file, so its count is there
    // at once, while the classic one below stays at 0 until its download has landed.
    EXPECT_EQ(window->subtitle(), "4 widgets");
    window->selectTab(GalleryTab::Mine);
    EXPECT_EQ(window->subtitle(), "4 of your widgets");
    window->selectTab(GalleryTab::Classic);
    EXPECT_EQ(window->subtitle(), "0 classic widgets");
    // The test itself doesn't ask the gallery to load, so the count of 3 afterwards also shows
    // that the window started the download.
    pump();
    EXPECT_EQ(window->subtitle(), "3 classic widgets");
    // Opened anew, it starts on the Community tab with an empty search.
    window->setQuery("clock");
    // The window was left on the Classic tab, so Community below can only come from present().
    window->present();
    EXPECT_EQ(window->tab(), GalleryTab::Community);
}

TEST_F(GalleryWindowTest, ATabSwitchResetsASortTheTabDoesNotOffer)
{
    // Both sorts are stored before the window exists, so it meets them as choices left from an
    // earlier session.
    ASSERT_TRUE(app.defaults->set("gallerySort.mine", "featured").ok());
    ASSERT_TRUE(app.defaults->set("gallerySort.community", "installs").ok());
    auto window = makeWindow();
    // Opened on the Community tab, its stored sort stays as it was.
    EXPECT_EQ(app.defaults->stringValue("gallerySort.community"), "installs");
    // "featured" isn't among the sorts of this tab, so the switch replaces the stored value with
    // "name" rather than only showing another order.
    window->selectTab(GalleryTab::Mine);
    EXPECT_EQ(app.defaults->stringValue("gallerySort.mine"), "name");
    window->selectTab(GalleryTab::Community);
    // The catalogue has counts, so Most Installed is offered and stays.
    EXPECT_EQ(app.defaults->stringValue("gallerySort.community"), "installs");
}

TEST_F(GalleryWindowTest, DeletesAfterTheConfirmationIntoTheHomesTrash)
{
    // GLib reads the data folder, and so the Trash, once per process: that of the first test's home, which
    // may be gone by now. It is made again for this test and removed after it.
    std::filesystem::path dataHome = g_get_user_data_dir();
    // Never the Trash of the person running the tests.
    if (!dataHome.string().starts_with(std::filesystem::temp_directory_path().string()))
        GTEST_SKIP() << "GLib's data folder is not a test's own: " << dataHome;
    // Climbs to the topmost folder that is missing, so that the cleanup removes everything made
    // here and nothing above it. If a home H in the temporary folder is gone, H/.local/share
    // climbs to H/.local and then to H, whose parent exists.
    auto made = dataHome;
    while (!std::filesystem::exists(made.parent_path()))
        made = made.parent_path();
    // If the data folder is still there, the loop hasn't moved and this is true, so the cleanup
    // leaves it alone.
    bool existed = std::filesystem::exists(made);
    std::filesystem::create_directories(dataHome);

    auto window = makeWindow();
    auto& store = model.store();
    // A copy of the widget, as the store's own list can change once the deletion goes through.
    auto widget = *std::find_if(store.widgets().begin(), store.widgets().end(),
        [](const Widget& w) { return w.relativePath == "Pack.widget/notes.jsx"; });
    // The answers are indexes into the alert's buttons: 1 is Cancel, 0 is Move to Trash.
    alerts.answers = { 1 };
    window->confirmDelete(widget);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].buttons, (std::vector<std::string> { "Move to Trash", "Cancel" }));
    EXPECT_TRUE(std::filesystem::exists(app.defaultFolder() / "Pack.widget"));
    alerts.answers = { 0 };
    window->confirmDelete(widget);
    EXPECT_FALSE(std::filesystem::exists(app.defaultFolder() / "Pack.widget"));
    EXPECT_TRUE(std::filesystem::exists(dataHome / "Trash" / "files" / "Pack.widget"));
    EXPECT_EQ(alerts.shown.size(), 2u);
    if (!existed)
        std::filesystem::remove_all(made);
}

TEST_F(GalleryWindowTest, PicturesOfTheThreeTabsInBothLayouts)
{
    // Held outside the loops because the callback returns a bare pointer, and the window has to
    // live on while it is drawn.
    std::unique_ptr<GalleryWindow> window;
    for (auto [tab, name] : { std::pair { GalleryTab::Community, "community" }, { GalleryTab::Mine, "mine" },
             { GalleryTab::Classic, "classic" } }) {
        for (auto layout : allGalleryLayouts) {
            auto path = shootWindow(
                "gallery-" + std::string(name) + "-" + std::string(rawValue(layout)),
                [&] {
                    window = makeWindow();
                    window->setLayout(layout);
                    window->selectTab(tab);
                    window->rebuildNow();
                    return window->window();
                },
                [this] { pump(); });
            EXPECT_TRUE(std::filesystem::exists(path));
        }
    }
    window.reset();
}

// Cards of widgets on the desktop, in columns near the narrowest: each status reads whole on its line, the
// buttons keep their natural width, and a wide thumbnail is fitted whole into its box.
TEST_F(GalleryWindowTest, MyWidgetsCardsShowTheirDesktopStatusWhole)
{
    // Four times as wide as it is high, so a thumbnail cropped to fill its box would lose the ends
    // of the text.
    AppHarness::writeFile(
        app.defaultFolder() / "Clock.widget/preview.png", picture(0.3, 0.3, 0.4, 480, 120, "Hi, you"));
    // The preview was written after the fixture's first scan, so the store has to look again.
    model.store().rescan();
    app.queue.advance(1);
    // Gives an empty string for a path the store doesn't list, which the assertions below turn
    // into a clear failure.
    auto idOf = [&](const std::string& path) {
        for (const auto& widget : model.store().widgets())
            if (widget.relativePath == path)
                return widget.id;
        return std::string();
    };
    auto clock = idOf("Clock.widget/index.jsx");
    auto weather = idOf("weather.jsx");
    ASSERT_FALSE(clock.empty());
    ASSERT_FALSE(weather.empty());
    // Only enabled widgets count as being on the desktop, and both statuses checked below depend
    // on that.
    for (const auto& id : { clock, weather })
        model.store().updatePrefs(id, [](WidgetPrefs& prefs) { prefs.enabled = true; });
    // Two duplicates and the original make the "3 Copies" of the clock, while the weather widget
    // stays single and reads "On Desktop". Pumping after each lets one copy finish before the next
    // starts.
    for (int made = 0; made < 2; ++made) {
        model.store().duplicate(clock, {}, [](Result<std::optional<std::string>>) {});
        pump();
    }

    std::unique_ptr<GalleryWindow> window;
    auto path = shootWindow(
        "gallery-mine-on-desktop",
        [&] {
            window = makeWindow();
            window->setLayout(GalleryLayout::Grid);
            window->selectTab(GalleryTab::Mine);
            window->rebuildNow();
            return window->window();
        },
        [this] { pump(); });
    EXPECT_TRUE(std::filesystem::exists(path));

    // This is the dark window, the last one shootWindow showed. It is hidden by now, but its
    // labels and buttons keep the sizes they were drawn at.
    auto root = GTK_WIDGET(window->window());
    for (const char* status : { "On Desktop", "3 Copies" }) {
        auto labels = labelsWithText(root, status);
        ASSERT_FALSE(labels.empty()) << status;
        // Pango reports whether text was really cut, not whether the label is allowed to cut it,
        // so a label that may ellipsize still passes when its text fits.
        for (GtkWidget* label : labels)
            EXPECT_FALSE(pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(label)))) << status;
    }
    for (const char* title : { "Remove", "Remove All" }) {
        GtkWidget* button = findWithLabel(root, GTK_TYPE_BUTTON, title);
        ASSERT_NE(button, nullptr) << title;
        int natural = 0;
        gtk_widget_get_preferred_width(button, nullptr, &natural);
        // A button may be stretched beyond its natural width but not squeezed below it, which
        // would cut its title.
        EXPECT_GE(gtk_widget_get_allocated_width(button), natural) << title;
    }
    window.reset();
}

TEST_F(GalleryWindowTest, TheAddMenuAndTheEmptyStateCreateWithAI)
{
    // Keeps the prompt of each request, so the test can tell a request without a prompt from one
    // with an empty text.
    std::vector<std::optional<std::string>> created;
    model.createWithAIAction = [&](const std::optional<std::string>& prompt) { created.push_back(prompt); };
    auto window = makeWindow();
    pump();
    // Found by its tooltip rather than by a text.
    auto adds = withTooltip(GTK_WIDGET(window->window()), "Create, import or paste a widget");
    ASSERT_EQ(adds.size(), 1u);
    // The popup isn't among the window's descendants, so a search from the window would miss its
    // items; it is fetched from the button instead.
    GtkWidget* menu = GTK_WIDGET(gtk_menu_button_get_popup(GTK_MENU_BUTTON(adds.front())));
    GtkWidget* item = findWithLabel(menu, GTK_TYPE_MENU_ITEM, "Create with AI");
    ASSERT_NE(item, nullptr);
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    ASSERT_EQ(created.size(), 1u);

    // Emptying the folder and scanning again brings the My Widgets tab to its empty state, which
    // has a button of its own for the same action.
    for (const auto& entry : std::filesystem::directory_iterator(app.defaultFolder()))
        std::filesystem::remove_all(entry.path());
    model.store().rescan();
    window->selectTab(GalleryTab::Mine);
    window->rebuildNow();
    pump();
    GtkWidget* button = findWithLabel(GTK_WIDGET(window->window()), GTK_TYPE_BUTTON, "Create with AI");
    ASSERT_NE(button, nullptr);
    gtk_button_clicked(GTK_BUTTON(button));
    // One request from the menu and one from the empty state, both without a prompt.
    EXPECT_EQ(created, (std::vector<std::optional<std::string>> { std::nullopt, std::nullopt }));
}

TEST_F(GalleryWindowTest, PicturesOfInstallsAndEmptyStates)
{
    std::unique_ptr<GalleryWindow> window;
    // Returns a callback for shootWindow. The tab, layout and model are captured by value because
    // these parameters are gone by the time it runs; the window is captured by reference so that
    // the callback fills the test's own pointer.
    auto show = [&](GalleryTab tab, GalleryLayout layout, GalleryModel* classic) {
        return [&, tab, layout, classic] {
            window = makeWindow(classic);
            window->setLayout(layout);
            window->selectTab(tab);
            window->rebuildNow();
            return window->window();
        };
    };
    // Installed, installed as older widgets only, and failed.
    gallery.load(GalleryModel::Force::No);
    // The list is empty until the catalogue has landed, and the loop below would then install
    // nothing.
    pump();
    ASSERT_EQ(gallery.widgets().size(), 3u);
    for (const auto& widget : gallery.widgets())
        gallery.install(widget, model.store().folder());
    pump();
    using Kind = GalleryModel::InstallState::Kind;
    // Each archive leads to another outcome: the .jsx one installs, the .coffee one counts as
    // older, and the moon's gets a 404 and fails.
    EXPECT_EQ(gallery.installs().at("weather").kind, Kind::Installed);
    EXPECT_EQ(gallery.installs().at("battery").result->legacyCount, 1);
    EXPECT_EQ(gallery.installs().at("moon").kind, Kind::Failed);
    shootWindow("gallery-classic-installs", show(GalleryTab::Classic, GalleryLayout::List, nullptr),
        [this] { pump(); });

    // No catalogue and no cache.
    GalleryModel unavailable { GalleryModelServices { downloads, server.url("/nothing.json"),
        app.home.path() / "no-cache.json", [](const std::filesystem::path&) -> Status { return {}; } } };
    // The server answers this address with 404 and the cache file doesn't exist, so the model has
    // nothing to fall back on and must report an error.
    unavailable.load(GalleryModel::Force::No);
    pump();
    ASSERT_TRUE(unavailable.loadError());
    shootWindow("gallery-classic-unavailable", show(GalleryTab::Classic, GalleryLayout::Grid, &unavailable),
        [this] { pump(); });

    // No widgets of the user's own.
    for (const auto& item : std::filesystem::directory_iterator(app.defaultFolder()))
        std::filesystem::remove_all(item.path());
    // The community and classic data stay; only the user's own widgets are gone.
    model.store().rescan();
    shootWindow(
        "gallery-mine-empty", show(GalleryTab::Mine, GalleryLayout::Grid, nullptr), [this] { pump(); });
    // The window is declared before the unavailable model and would outlive it at the end of the
    // scope. Closing it here, after the last picture has already replaced the one over that model,
    // keeps any window from outliving its services.
    window.reset();
}

} // namespace
} // namespace zembrio::testing
