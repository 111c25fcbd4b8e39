// The "Add Widget" sheet on the headless display: its states drawn light and dark, and the window the
// import coordinator makes, with its buttons and the copy of the fix report.
#include "Bridge/Downloader.h"
#include "Platform/Pasteboard.h"
#include "Platform/Testing/InlineWorkQueue.h"
#include "Platform/Testing/VirtualMainQueue.h"
#include "Support/GLibPtr.h"
#include "TestSupport.h"
#include "UI/InstallSheetWindow.h"
#include "UI/Screens/ScreenShots.h"
#include "Widgets/AIFixReport.h"
#include "Widgets/WidgetStore.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

namespace fs = std::filesystem;

// A widget's card as the renderer gives it: a PNG at the screen's scale.
PagePicture cardPicture()
{
    int width = 320;
    int height = 160;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cairo = cairo_create(surface);
    // The card is slightly see-through, so the sheet's background shows through it in both
    // variants.
    cairo_set_source_rgba(cairo, 0.95, 0.95, 0.97, 0.92);
    cairo_rectangle(cairo, 0, 0, width, height);
    cairo_fill(cairo);
    cairo_set_source_rgb(cairo, 0.1, 0.1, 0.15);
    cairo_select_font_face(cairo, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cairo, 56);
    cairo_move_to(cairo, 70, 105);
    cairo_show_text(cairo, "10:09");
    cairo_destroy(cairo);
    // The pixbuf has its own copy of the pixels, so the surface can be released straight after.
    auto pixels = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_get_from_surface(surface, 0, 0, width, height));
    cairo_surface_destroy(surface);
    GUniqueOutPtr<gchar> buffer;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixels.get(), buffer.out(), &size, "png", nullptr, nullptr);
    // PNG data contains zero bytes, so the string is built with its size and not as a C string.
    return PagePicture { std::string(buffer.get(), size), width, height };
}

// The folder is only a value here; nothing is created at that path.
StagedWidget stagedClock(bool usesShell)
{
    return StagedWidget { "/tmp/zembrio-import-X", "clock.widget", "index.jsx", usesShell,
        "export default 1" };
}

WidgetPreview clockPreview()
{
    WidgetPreview preview;
    preview.image = cardPicture();
    // The metadata is optional and has to be given a value before its fields can be set through
    // the arrow.
    preview.meta = WidgetMeta {};
    preview.meta->name = "World Clock";
    preview.meta->description = "The time in the cities you choose.";
    preview.meta->author = "Ann";
    preview.meta->version = "1.2";
    preview.meta->size = "medium";
    preview.meta->network = { "*", "api.example.com" };
    preview.settings = { SettingField("city", SettingField::Kind::Text, "City", JSONValue(std::string())),
        SettingField("units", SettingField::Kind::Text, "Units", JSONValue(std::string())) };
    preview.attemptedCommands = { "date +%H:%M", "uptime" };
    return preview;
}

fs::path shootSheet(const std::string& name, const Pending& pending,
    InstallSheetWindow::Copied copied = InstallSheetWindow::Copied::No)
{
    return shoot(name, [&] {
        // The body is built inside the function passed to shoot, so each call makes a new widget
        // under the variant in use at that time.
        auto content = InstallSheetContent::of(pending);
        // The result is empty both when there is no preview and when the preview has no image.
        auto image = pending.preview ? pending.preview->image : std::nullopt;
        return InstallSheetWindow::makeBody(content, image, copied, {});
    });
}

TEST(InstallSheetWindowTest, DrawsEachStateInLightAndDark)
{
    WidgetPreview broken;
    broken.errors = { "ReferenceError: clock is not defined", "TypeError: undefined is not a function" };
    // The state follows from which fields are set: none while the widget is being fetched, failure
    // when that went wrong, staged alone while it renders, and staged with a preview when the
    // render is done. A preview with errors gives the last picture.
    EXPECT_TRUE(fs::exists(shootSheet("install-sheet-getting", Pending {})));
    EXPECT_TRUE(fs::exists(
        shootSheet("install-sheet-failed", Pending { .failure = ImportCoordinator::noAddressText })));
    EXPECT_TRUE(fs::exists(shootSheet("install-sheet-rendering", Pending { .staged = stagedClock(true) })));
    EXPECT_TRUE(fs::exists(shootSheet(
        "install-sheet-rendered", Pending { .staged = stagedClock(true), .preview = clockPreview() })));
    EXPECT_TRUE(fs::exists(shootSheet("install-sheet-errors",
        Pending { .staged = stagedClock(false), .preview = broken }, InstallSheetWindow::Copied::Yes)));
}

class RecordingPasteboard final : public Pasteboard {
public:
    void setText(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// Keeps each completion instead of calling it, so a render stays unfinished until the test ends
// it. That is how the waiting state can be looked at.
class NoPreviews final : public ImportPreviewer {
public:
    void render(const fs::path&, const std::string&, WidgetTheme, Completion done) override
    {
        completions.push_back(std::move(done));
    }
    std::vector<Completion> completions;
};

// Searches depth first and returns the first button with exactly this label, or null. A button
// with another label is searched too, since it is itself a container.
GtkWidget* findButton(GtkWidget* widget, const std::string& text)
{
    if (GTK_IS_BUTTON(widget)) {
        const char* label = gtk_button_get_label(GTK_BUTTON(widget));
        // A button built around a child widget has a null label, which must not be compared with a
        // string.
        if (label && text == label)
            return widget;
    }
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* child = children; child && !found; child = child->next)
        found = findButton(GTK_WIDGET(child->data), text);
    g_list_free(children);
    return found;
}

// Follows one import through three stages: code staged but not rendered, a render that ended with
// errors, and the widget added in spite of them.
TEST(InstallSheetWindowTest, TheCoordinatorsWindowFollowsTheImportAndItsButtonsAct)
{
    // Declared first so that it is destroyed last, after the objects that use files in it.
    TemporaryFolder folder;
    UserDefaults defaults(folder.path() / "defaults.json");
    VirtualMainQueue queue;
    NotificationCenter notifications;
    fs::create_directories(folder.path() / "widgets");
    WidgetStore store(folder.path() / "widgets", folder.path() / "community", folder.path() / "prefs.json",
        AIKeyStore::widgetSecrets(), WidgetStoreServices { defaults, queue, notifications });
    InlineWorkQueue work;
    Downloader downloader(queue);
    NoPreviews previews;
    RecordingPasteboard pasteboard;
    // Only borrowed: the sheet is handed to the coordinator in a unique_ptr, so this pointer is
    // good only while the coordinator keeps the sheet.
    InstallSheetWindow* shown = nullptr;
    ImportCoordinator coordinator(store,
        ImportServices { queue, work, downloader, previews,
            [&](ImportCoordinator& coordinator) {
                auto sheet = std::make_unique<InstallSheetWindow>(
                    coordinator, InstallSheetServices { pasteboard, {} });
                shown = sheet.get();
                return sheet;
            },
            [](const fs::path&) -> Status { return {}; } });
    auto run = [&] {
        // Finished work can post to the main queue, and what runs there can start more work, so
        // the two take turns until no work is left. GTK's events come last.
        while (work.runPending() > 0)
            queue.advance(0);
        settle();
    };

    coordinator.importCode("export const render = () => { run('ls') };");
    run();
    ASSERT_TRUE(shown);
    GtkWindow* window = shown->window();
    EXPECT_STREQ(gtk_window_get_title(window), "Add Widget");
    EXPECT_FALSE(gtk_window_get_resizable(window));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));
    GtkWidget* add = findButton(GTK_WIDGET(window), "Add to Desktop");
    ASSERT_TRUE(add);
    EXPECT_FALSE(gtk_widget_get_sensitive(add)) << "waits for the render";

    WidgetPreview preview;
    preview.errors = { "boom" };
    // Ends the render with an error. The run above has to come first, because it brings the render
    // request whose completion is called here.
    previews.completions.back()(preview);
    settle();
    EXPECT_FALSE(findButton(GTK_WIDGET(window), "Add to Desktop"));
    // The buttons are looked up again after the state changes, because the one found earlier may
    // no longer exist.
    GtkWidget* anyway = findButton(GTK_WIDGET(window), "Add Anyway");
    ASSERT_TRUE(anyway);
    EXPECT_TRUE(gtk_widget_get_sensitive(anyway));
    // The default widget is the one that Enter activates.
    EXPECT_TRUE(gtk_widget_has_default(anyway));

    // The copy button's label is inside it, beside its symbol.
    std::function<GtkWidget*(GtkWidget*)> copyButton = [&](GtkWidget* widget) -> GtkWidget* {
        // A button made from a label has a label text, so a null one points to the button that
        // holds its own content.
        if (GTK_IS_BUTTON(widget) && !gtk_button_get_label(GTK_BUTTON(widget)))
            return widget;
        if (!GTK_IS_CONTAINER(widget))
            return nullptr;
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        GtkWidget* found = nullptr;
        for (GList* child = children; child && !found; child = child->next)
            found = copyButton(GTK_WIDGET(child->data));
        g_list_free(children);
        return found;
    };
    GtkWidget* copy = copyButton(GTK_WIDGET(window));
    ASSERT_TRUE(copy);
    gtk_button_clicked(GTK_BUTTON(copy));
    settle();
    // Stops the test here if nothing was copied, before the first entry is read.
    ASSERT_EQ(pasteboard.texts.size(), 1u);
    EXPECT_EQ(
        pasteboard.texts[0], AIFixReport::text("widget", { "boom" }, coordinator.pending()->staged->source));

    // Copying changes what the sheet shows, so the button is searched for once more rather than
    // reusing the earlier pointer.
    gtk_button_clicked(GTK_BUTTON(findButton(GTK_WIDGET(window), "Add Anyway")));
    run();
    // Nothing is pending once the import is done. The pasted code ends up as index.jsx in a folder
    // of its own under Imported.
    EXPECT_FALSE(coordinator.pending());
    EXPECT_TRUE(fs::exists(folder.path() / "widgets" / "Imported" / "widget.widget" / "index.jsx"));
}

} // namespace
} // namespace zembrio::testing
