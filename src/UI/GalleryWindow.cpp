// The window's content is laid out again at the next idle whenever what it shows changes (the store's
// widgets and preferences, the classic catalogue, a choice, the search); the cards take their texts from
// GalleryContent, so this file is only GTK. Buttons that open a modal alert or rebuild act from an idle call,
// never from inside the handler of a widget that the rebuild destroys.
#include "UI/GalleryWindow.h"

#include "App/AlertPresenter.h"
#include "App/AppModel.h"
#include "Bridge/Downloader.h"
#include "Platform/Workspace.h"
#include "Support/PlatformTexts.h"
#include "UI/FramedPicture.h"
#include "UI/ScreenStyle.h"
#include "UI/SymbolImage.h"
#include "Widgets/WidgetStore.h"

#include <algorithm>
#include <cmath>

namespace zembrio {

namespace {

// Used between columns and between rows of a card grid. gridColumns() counts with the same value
// that collection() gives to the flow box, so the two must stay equal or the computed columns no
// longer fit the width.
constexpr int gridSpacing = 18;
// The narrowest and widest card. gridColumns() picks the column count from the minimum and clamps
// the resulting width to both, so past the maximum the leftover room stays empty at the trailing
// side.
constexpr int minimumColumn = 250;
constexpr int maximumColumn = 320;
// The border around a tab's content. relayoutGrids() subtracts it twice, once for each side, so a
// content box that holds a grid has to use this same border.
constexpr int contentPadding = 22;
constexpr int rowThumbnailWidth = 124;
constexpr int rowThumbnailHeight = 76;

// The classes that the builders below attach with addClasses(). The grey tints are the theme's own
// foreground colour made translucent, so they follow light and dark themes; the green, amber and
// red state colours are fixed.
constexpr const char* galleryStyle = R"css(
.gallery-card { background-color: alpha(@theme_fg_color, 0.05); border-radius: 16px; padding: 12px; }
.gallery-classic-card { border-radius: 12px; }
.gallery-row { background-color: alpha(@theme_fg_color, 0.05); border-radius: 14px; padding: 10px; }
.gallery-name { font-weight: bold; }
.gallery-secondary { color: alpha(@theme_fg_color, 0.7); }
.gallery-tertiary { color: alpha(@theme_fg_color, 0.5); }
.gallery-caption { font-size: smaller; }
.gallery-heading { font-size: 15pt; font-weight: 600; }
.gallery-chip { font-size: x-small; font-weight: 600; color: alpha(@theme_fg_color, 0.7);
  background-color: alpha(@theme_fg_color, 0.1); border-radius: 999px; padding: 2px 6px; }
.gallery-on-desktop { color: #2ea043; font-weight: 500; }
.gallery-note-legacy { color: #d97706; font-size: smaller; }
.gallery-note-failed { color: #dc2626; font-size: smaller; }
.gallery-placeholder-title { font-size: 15pt; font-weight: 600; }
)css";

// A label of at most `lines` lines (0: any), cut at the end.
GtkWidget* label(const std::string& text, std::initializer_list<const char*> classes, int lines = 1)
{
    // The class list is applied here, before the label is handed back, so a caller that measures
    // text with the widget gets the font those classes set.
    GtkWidget* widget = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(widget), 0);
    gtk_label_set_yalign(GTK_LABEL(widget), 0);
    if (lines == 1) {
        gtk_label_set_ellipsize(GTK_LABEL(widget), PANGO_ELLIPSIZE_END);
    } else {
        gtk_label_set_line_wrap(GTK_LABEL(widget), TRUE);
        gtk_label_set_line_wrap_mode(GTK_LABEL(widget), PANGO_WRAP_WORD_CHAR);
        // GTK honours the line count on a label that both wraps and ellipsizes, which is why the
        // two are set together. With 0 neither is set and the text wraps to its full height, as
        // the legacy note needs.
        if (lines > 0) {
            gtk_label_set_lines(GTK_LABEL(widget), lines);
            gtk_label_set_ellipsize(GTK_LABEL(widget), PANGO_ELLIPSIZE_END);
        }
    }
    // A natural width of one character keeps a long text from widening its card or row; the label
    // then grows through its expansion into whatever width the container gives it. Callers that
    // want the text's natural width set this back to -1.
    gtk_label_set_max_width_chars(GTK_LABEL(widget), 1);
    gtk_widget_set_hexpand(widget, TRUE);
    addClasses(widget, classes);
    return widget;
}

// A label that keeps the height of `lines` lines however short its text.
GtkWidget* reservedLabel(const std::string& text, std::initializer_list<const char*> classes, int lines)
{
    // The height comes from a sample line laid out in the label's own font, times the line count.
    // A 17 pixel line reserved twice gives 34 pixels, so cards with a one-line and a two-line
    // description keep their buttons level.
    GtkWidget* widget = label(text, classes, lines);
    auto layout = GObjectPtr<PangoLayout>::adopt(gtk_widget_create_pango_layout(widget, "Ag"));
    int lineHeight = 0;
    pango_layout_get_pixel_size(layout.get(), nullptr, &lineHeight);
    gtk_widget_set_size_request(widget, -1, lineHeight * lines);
    return widget;
}

// With a symbol, the image stands beside the text and is forced visible, because GTK's settings
// can hide images in buttons that have a label. Without one the button is plain text. Icon-only
// buttons are made by passing an empty text and clearing the label afterwards.
GtkWidget* button(const std::string& text, std::function<void()> action, const char* symbol = nullptr)
{
    GtkWidget* widget = gtk_button_new_with_label(text.c_str());
    if (symbol) {
        gtk_button_set_image(GTK_BUTTON(widget), symbolImage(symbol, GTK_ICON_SIZE_BUTTON));
        gtk_button_set_always_show_image(GTK_BUTTON(widget), TRUE);
    }
    onSignal(widget, "clicked", std::move(action));
    return widget;
}

// The icon and the text sit in a box that is the item's child, because a plain GtkMenuItem has no
// place for an image. The action runs on "activate", which a click, the keyboard and an
// accelerator all trigger.
GtkWidget* menuItem(const std::string& text, const char* symbol, std::function<void()> action)
{
    GtkWidget* item = gtk_menu_item_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_container_add(GTK_CONTAINER(box), symbolImage(symbol, GTK_ICON_SIZE_MENU));
    GtkWidget* text_ = gtk_label_new(text.c_str());
    gtk_container_add(GTK_CONTAINER(box), text_);
    gtk_container_add(GTK_CONTAINER(item), box);
    onSignal(item, "activate", std::move(action));
    return item;
}

// A box drawn with a class; the tab's placeholders and its states.
GtkWidget* placeholder(const char* symbol, const std::string& title, const std::string& text)
{
    // Centred both ways and expanding vertically, so it stands in the middle of the viewport. A
    // null symbol or an empty text leaves that part out, and a caller can append its own buttons
    // to the returned box.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_vexpand(box, TRUE);
    if (symbol) {
        GtkWidget* image = symbolImage(symbol, GTK_ICON_SIZE_DIALOG);
        addClasses(image, { "dim-label" });
        gtk_container_add(GTK_CONTAINER(box), image);
    }
    GtkWidget* heading = gtk_label_new(title.c_str());
    addClasses(heading, { "gallery-placeholder-title" });
    gtk_container_add(GTK_CONTAINER(box), heading);
    if (!text.empty()) {
        GtkWidget* body = gtk_label_new(text.c_str());
        gtk_label_set_line_wrap(GTK_LABEL(body), TRUE);
        gtk_label_set_justify(GTK_LABEL(body), GTK_JUSTIFY_CENTER);
        gtk_label_set_max_width_chars(GTK_LABEL(body), 50);
        addClasses(body, { "gallery-secondary" });
        gtk_container_add(GTK_CONTAINER(box), body);
    }
    return box;
}

// Shared by the three tabs for a filtered list that came out empty. The query goes into the title,
// so the text has to be built from the same m_query that did the filtering.
GtkWidget* noResults(const std::string& query)
{
    return placeholder(
        "magnifyingglass", GalleryContent::noResultsText(query), "Check the spelling or try a new search.");
}

// Adds the path at the origin without painting or clipping; the caller decides what to do with it.
void roundedPath(cairo_t* cairo, double width, double height, double radius)
{
    roundedRectangle(cairo, 0, 0, width, height, radius);
}

// The community preview: a dark gradient and the widget's own picture fitted with a margin and a shadow.
struct CommunityPicture {
    // May be empty while the preview is still being read or when it cannot be read; the gradient
    // is then drawn alone.
    GObjectPtr<GdkPixbuf> pixbuf;
    double padding;
};

// The values are positional, so they depend on the field order of PictureFrame: two colours,
// direction, corner radius 10, margin, enlarging, then the shadow's opacity, offset, spread,
// radius and layers. Reordering those fields would silently change the look.
PictureFrame communityFrame(double padding)
{
    // The shadow: black at 0.35, 4 points down, softened by a few widening layers.
    return PictureFrame { { 0.16, 0.16, 0.16, 1 }, { 0.09, 0.09, 0.09, 1 }, PictureFrame::Direction::Down, 10,
        padding, PictureFrame::Enlarges::Yes, { 0.35, 4, 8, 8, 4 } };
}

// The drawing area owns the heap-allocated CommunityPicture: the data's destroy function deletes
// it with the area, so the raw pointer given to the draw handler stays valid for as long as the
// handler can run. A width of 0 or less, as cards pass, makes the area take the width of its
// parent; a row passes its fixed 124.
GtkWidget* communityPreview(GObjectPtr<GdkPixbuf> pixbuf, double padding, int width, int height)
{
    auto* picture = new CommunityPicture { std::move(pixbuf), padding };
    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, width, height);
    gtk_widget_set_hexpand(area, width <= 0);
    g_object_set_data_full(G_OBJECT(area), "zembrio-picture", picture,
        [](gpointer data) { delete static_cast<CommunityPicture*>(data); });
    g_signal_connect(area, "draw",
        G_CALLBACK(+[](GtkWidget* widget, cairo_t* cairo, gpointer data) -> gboolean {
            auto* picture = static_cast<CommunityPicture*>(data);
            drawFramedPicture(widget, cairo, picture->pixbuf.get(), communityFrame(picture->padding));
            return FALSE;
        }),
        picture);
    return area;
}

// A row of the list: the thumbnail in its 124 × 76 frame, the details taking the width, the actions.
GtkWidget* galleryRow(GtkWidget* thumbnail, GtkWidget* details, GtkWidget* actions, int actionsWidth)
{
    // Three parts side by side: a fixed frame, the expanding details and a fixed actions column.
    // Because the actions width is the same for the rows of a tab, the details end at the same
    // place in each of them.
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 14);
    addClasses(row, { "gallery-row" });
    GtkWidget* frame = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_size_request(frame, rowThumbnailWidth, rowThumbnailHeight);
    // GTK passes a child's expansion up to its parents unless they set their own. The thumbnail
    // expands to fill the frame, so the frame states explicitly that it does not, and the row
    // keeps its height.
    gtk_widget_set_hexpand(frame, FALSE);
    gtk_widget_set_vexpand(frame, FALSE);
    gtk_widget_set_valign(frame, GTK_ALIGN_CENTER);
    gtk_widget_set_vexpand(thumbnail, TRUE);
    gtk_container_add(GTK_CONTAINER(frame), thumbnail);
    gtk_container_add(GTK_CONTAINER(row), frame);
    gtk_widget_set_hexpand(details, TRUE);
    gtk_widget_set_valign(details, GTK_ALIGN_CENTER);
    gtk_container_add(GTK_CONTAINER(row), details);
    // Exactly that wide: the wrapper does not take on the expansion of the buttons inside it.
    GtkWidget* wrapper = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_size_request(wrapper, actionsWidth, -1);
    gtk_widget_set_hexpand(wrapper, FALSE);
    gtk_widget_set_valign(wrapper, GTK_ALIGN_CENTER);
    gtk_container_add(GTK_CONTAINER(wrapper), actions);
    gtk_container_add(GTK_CONTAINER(row), wrapper);
    return row;
}

// Not expanding and centred, so the chip keeps the size of its text beside a name instead of
// stretching with the heading.
GtkWidget* sizeChip(const std::string& size)
{
    GtkWidget* chip = gtk_label_new(GalleryContent::sizeChipText(size).c_str());
    addClasses(chip, { "gallery-chip" });
    gtk_widget_set_valign(chip, GTK_ALIGN_CENTER);
    gtk_widget_set_hexpand(chip, FALSE);
    return chip;
}

// The shell of a grid card. The given classes are added to the common one, so a tab can override
// single properties such as the corner radius.
GtkWidget* card(std::initializer_list<const char*> classes)
{
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    addClasses(box, { "gallery-card" });
    addClasses(box, classes);
    return box;
}

} // namespace

// Accepts any format the decoders know, unlike a PNG-only read, and applies the two screenshot
// limits. An empty result means undecodable bytes or an oversized picture, which loadShot() turns
// into the Failed state. It runs on a worker there, so it must not touch widgets.
GObjectPtr<GdkPixbuf> decodedScreenshot(std::string_view bytes)
{
    return decodedPicture(bytes, { maximumShotSource, maximumShotSide }, PictureFormat::Any);
}

// One spacing is added to the width because n columns have n - 1 gaps. For 600: 618 / 268 gives 2
// columns of (600 - 18) / 2 = 291. For 1000: 1018 / 268 gives 3, and 964 / 3 = 321 is clamped to
// 320. For 200 the count would be 0, so it is raised to 1 and the width to 250, wider than the
// room.
GridColumns gridColumns(int availableWidth)
{
    int count = std::max(1, (availableWidth + gridSpacing) / (minimumColumn + gridSpacing));
    int width = (availableWidth - gridSpacing * (count - 1)) / count;
    return { count, std::clamp(width, minimumColumn, maximumColumn) };
}

// One classic screenshot: downloading, there, or failed.
struct GalleryWindow::Shot {
    // A shot starts as Loading and moves once, to Loaded or Failed. The map m_shots and the
    // drawing areas showing it share the same object, and the state is changed on the UI thread.
    enum class State { Loading, Loaded, Failed };
    State state { State::Loading };
    // Set before the state becomes Loaded; the draw handler relies on that and reads the picture's
    // size without checking for null.
    GObjectPtr<GdkPixbuf> pixbuf;
};

// The other members are initialised from m_services, since the parameter has been moved from by
// then. The community catalogue is read once here and not reloaded later; a missing provider gives
// an empty catalogue.
GalleryWindow::GalleryWindow(GalleryWindowServices services)
    : m_services(std::move(services))
    , m_choices(m_services.model.defaults())
    , m_catalog(m_services.communityCatalog ? m_services.communityCatalog()
                                            : std::vector<CommunityWidgets::Entry> {})
{
    installScreenStyle(galleryStyle);
    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(m_window, title);
    gtk_window_set_role(m_window, "gallery");
    gtk_window_set_default_size(m_window, defaultWidth, defaultHeight);
    // Closing hides the window instead of destroying it, so m_window and the widget pointers stay
    // valid until the destructor. present() uses the hidden state to tell a new opening from a
    // window that is just behind others.
    g_signal_connect(m_window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    buildChrome();

    // Store changes of other kinds do not alter what the tabs show and are ignored. Several
    // changes before the next idle are meant to end in a scheduled rebuild rather than a direct
    // one, since the change may come from a button inside the content.
    m_connections.push_back(m_services.model.store().observe([this](WidgetStore::Property property) {
        if (property == WidgetStore::Property::Widgets || property == WidgetStore::Property::Statuses
            || property == WidgetStore::Property::Metas || property == WidgetStore::Property::PrefsFile)
            m_rebuild.schedule();
    }));
    // The classic catalogue and its install states matter while the Classic tab is shown. Changes
    // that arrive on another tab need no action, because tabChosen() refreshes the controls and
    // schedules a rebuild when the user gets there.
    m_connections.push_back(m_services.gallery.changed.connect([this](GalleryModel::Property) {
        if (m_tab == GalleryTab::Classic) {
            refreshControls();
            m_rebuild.schedule();
        }
    }));
    // The controls and the first content are built right away, so the window is complete before
    // anyone calls present() and selectTab() has its buttons to work with.
    refreshControls();
    rebuild();
}

GalleryWindow::~GalleryWindow()
{
    // The order matters: handles are revoked first, so late downloads, worker results and signals
    // emitted during the teardown find no window. Then the observers go, before the widgets they
    // would refresh. The native chooser is destroyed by hand because it is not a child widget of
    // the window, and the toplevel last, since GTK keeps it alive until it is destroyed.
    m_weakFactory.revokeAll();
    m_connections.clear();
    if (m_chooser)
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(m_chooser.get()));
    gtk_widget_destroy(GTK_WIDGET(m_window));
}

// Builds what lives as long as the window: header, tabs, scroller and viewport. rebuild() replaces
// just the viewport's child, so the search entry keeps its focus and text while the results
// change. Handlers connected with a raw `this` are on widgets that the destructor destroys; the
// other actions go through a weak handle.
void GalleryWindow::buildChrome()
{
    m_header = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(m_header), TRUE);
    gtk_header_bar_set_title(GTK_HEADER_BAR(m_header), title);
    gtk_header_bar_set_has_subtitle(GTK_HEADER_BAR(m_header), TRUE);
    gtk_window_set_titlebar(m_window, m_header);

    // The Add menu: create, import, paste, and the widgets folder.
    auto accelerators = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
    gtk_window_add_accel_group(m_window, accelerators.get());
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accelerators.get());
    auto self = m_weakFactory.handle();
    GtkWidget* create = menuItem("Create with AI", "sparkles", [self] {
        if (auto* gallery = self.get())
            gallery->m_services.model.createWidgetWithAI();
    });
    // The accelerator group belongs to the window, so Ctrl+N activates the item while the menu is
    // closed too.
    gtk_widget_add_accelerator(
        create, "activate", accelerators.get(), GDK_KEY_n, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), create);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), menuItem("Import Widget File", "doc.badge.plus", [self] {
        if (auto* gallery = self.get())
            gallery->importFile();
    }));
    gtk_menu_shell_append(
        GTK_MENU_SHELL(menu), menuItem("Paste Widget from Clipboard", "doc.on.clipboard", [self] {
            if (auto* gallery = self.get())
                gallery->paste();
        }));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), menuItem("Open Widgets Folder", "folder", [self] {
        if (auto* gallery = self.get())
            gallery->m_services.model.openWidgetsFolder();
    }));
    // The menu opens in its own popup window, so the show_all calls on the header and the body at
    // the end do not reach its items.
    gtk_widget_show_all(menu);
    GtkWidget* add = gtk_menu_button_new();
    gtk_menu_button_set_popup(GTK_MENU_BUTTON(add), menu);
    gtk_button_set_image(GTK_BUTTON(add), symbolImage("plus", GTK_ICON_SIZE_BUTTON));
    gtk_widget_set_tooltip_text(add, "Create, import or paste a widget");
    gtk_header_bar_pack_start(GTK_HEADER_BAR(m_header), add);

    m_search = gtk_search_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(m_search), "Search widgets");
    g_signal_connect(m_search, "search-changed", G_CALLBACK(+[](GtkSearchEntry* entry, gpointer data) {
        auto* gallery = static_cast<GalleryWindow*>(data);
        // Skips the text that present() clears in code; the caller rebuilds by itself.
        if (gallery->m_updatingControls)
            return;
        gallery->m_query = gtk_entry_get_text(GTK_ENTRY(entry));
        gallery->m_rebuild.schedule();
    }),
        this);
    // Packing at the end puts the first widget outermost, so from the trailing edge inwards come
    // the search, Reload, the sort order and the layout switch.
    gtk_header_bar_pack_end(GTK_HEADER_BAR(m_header), m_search);

    m_reload = button("", [self] {
        if (auto* gallery = self.get())
            gallery->m_services.gallery.load(GalleryModel::Force::Yes);
    });
    // Clearing the empty label leaves the image as the button's sole content. With a label, even
    // an empty one, GTK may hide the image or keep space beside it.
    gtk_button_set_label(GTK_BUTTON(m_reload), nullptr);
    gtk_button_set_image(GTK_BUTTON(m_reload), symbolImage("arrow.clockwise", GTK_ICON_SIZE_BUTTON));
    gtk_widget_set_tooltip_text(m_reload, "Reload");
    // Without this the show_all on the header at the end would show Reload on every tab;
    // refreshControls() alone decides its visibility.
    gtk_widget_set_no_show_all(m_reload, TRUE);
    gtk_header_bar_pack_end(GTK_HEADER_BAR(m_header), m_reload);

    m_sortCombo = gtk_combo_box_text_new();
    gtk_widget_set_tooltip_text(m_sortCombo, "Sort by");
    g_signal_connect(m_sortCombo, "changed", G_CALLBACK(+[](GtkComboBox* combo, gpointer data) {
        auto* gallery = static_cast<GalleryWindow*>(data);
        // refreshControls() empties, fills and selects in this combo, and those steps emit
        // "changed". Without the check they would store a sort the user did not choose and call
        // refreshControls() again from within itself.
        if (gallery->m_updatingControls)
            return;
        // The active id is null while nothing is selected, and the parsed sort is empty for an
        // unknown id; in both cases the stored choice stays as it is.
        if (const char* id = gtk_combo_box_get_active_id(combo)) {
            if (auto sort = gallerySortFromRaw(id))
                gallery->setSort(*sort);
        }
    }),
        this);
    gtk_header_bar_pack_end(GTK_HEADER_BAR(m_header), m_sortCombo);

    GtkWidget* layouts = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    addClasses(layouts, { "linked" });
    gtk_widget_set_tooltip_text(layouts, "Cards or a list with thumbnails");
    GSList* layoutGroup = nullptr;
    for (auto layout : allGalleryLayouts) {
        GtkWidget* choice = gtk_radio_button_new(layoutGroup);
        // The group is fetched again after each button because GTK changes the head of the list
        // when a member joins. Passing an outdated head to the next button would break the group.
        layoutGroup = gtk_radio_button_get_group(GTK_RADIO_BUTTON(choice));
        // Drawn as a push button rather than with a round indicator, so the linked box looks like
        // one segmented switch.
        gtk_toggle_button_set_mode(GTK_TOGGLE_BUTTON(choice), FALSE);
        gtk_button_set_image(GTK_BUTTON(choice), symbolImage(symbol(layout), GTK_ICON_SIZE_BUTTON));
        gtk_widget_set_tooltip_text(choice, std::string(zembrio::title(layout)).c_str());
        // A radio group emits "toggled" twice for one click, for the button going off and the one
        // going on. Acting on the active one alone makes a click count once, and the flag keeps
        // refreshControls() from being taken for a click.
        onSignal(choice, "toggled", [self, layout, choice] {
            auto* gallery = self.get();
            if (!gallery || gallery->m_updatingControls
                || !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(choice)))
                return;
            gallery->setLayout(layout);
        });
        m_layoutButtons[layout] = choice;
        gtk_container_add(GTK_CONTAINER(layouts), choice);
    }
    gtk_header_bar_pack_end(GTK_HEADER_BAR(m_header), layouts);

    // The tabs, centred under the title bar.
    GtkWidget* body = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* tabs = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    addClasses(tabs, { "linked" });
    gtk_widget_set_halign(tabs, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_top(tabs, 10);
    gtk_widget_set_margin_bottom(tabs, 4);
    GSList* tabGroup = nullptr;
    const std::pair<GalleryTab, const char*> tabTitles[] { { GalleryTab::Mine, "My Widgets" },
        { GalleryTab::Community, "Community" }, { GalleryTab::Classic, "Classic" } };
    // The same pattern as for the layouts: the map filled here is what selectTab() and
    // refreshControls() use to reach a tab's button, so a tab added to the enum needs an entry in
    // this list.
    for (auto [tab, text] : tabTitles) {
        GtkWidget* choice = gtk_radio_button_new_with_label(tabGroup, text);
        tabGroup = gtk_radio_button_get_group(GTK_RADIO_BUTTON(choice));
        gtk_toggle_button_set_mode(GTK_TOGGLE_BUTTON(choice), FALSE);
        gtk_widget_set_size_request(choice, 110, -1);
        onSignal(choice, "toggled", [self, tab = tab, choice] {
            auto* gallery = self.get();
            if (!gallery || gallery->m_updatingControls
                || !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(choice)))
                return;
            gallery->tabChosen(tab);
        });
        m_tabButtons[tab] = choice;
        gtk_container_add(GTK_CONTAINER(tabs), choice);
    }
    gtk_container_add(GTK_CONTAINER(body), tabs);

    m_scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(m_scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_widget_set_vexpand(m_scroller, TRUE);
    g_signal_connect(m_scroller, "size-allocate",
        G_CALLBACK(+[](GtkWidget*, GdkRectangle* area, gpointer data) {
            auto* gallery = static_cast<GalleryWindow*>(data);
            // Just a changed width matters, as the height does not affect the columns. The cards
            // are resized at an idle call and not here, because a new size request during an
            // allocation would start another layout; comparing with the stored width stops the two
            // from triggering each other endlessly.
            if (area->width != gallery->m_gridWidth) {
                gallery->m_gridWidth = area->width;
                gallery->m_relayout.schedule();
            }
        }),
        this);
    // The viewport is created explicitly so that rebuild() can swap its one child without touching
    // the scroller and its adjustment.
    m_viewport = gtk_viewport_new(nullptr, nullptr);
    gtk_viewport_set_shadow_type(GTK_VIEWPORT(m_viewport), GTK_SHADOW_NONE);
    gtk_container_add(GTK_CONTAINER(m_scroller), m_viewport);
    gtk_container_add(GTK_CONTAINER(body), m_scroller);
    gtk_container_add(GTK_CONTAINER(m_window), body);
    // The children are shown but not the window itself, which stays hidden until present().
    gtk_widget_show_all(body);
    gtk_widget_show_all(m_header);
}

// A hidden window opens fresh, with an empty search and the Community tab, and is rebuilt before
// it appears so old content does not flash up. A visible window is just raised, with its tab,
// search and scroll position kept.
void GalleryWindow::present()
{
    if (!gtk_widget_get_visible(GTK_WIDGET(m_window))) {
        // The flag keeps the search handler quiet while the text is cleared; m_query is therefore
        // emptied directly below.
        m_updatingControls = true;
        gtk_entry_set_text(GTK_ENTRY(m_search), "");
        m_updatingControls = false;
        m_query.clear();
        m_tab = GalleryTab::Community;
        refreshControls();
        rebuild();
    }
    gtk_window_present(m_window);
}

// Activating the button normally runs tabChosen() through its "toggled" handler, and m_tab then
// already equals the tab. The check after it covers a button that was active before the call, for
// which GTK emits nothing.
void GalleryWindow::selectTab(GalleryTab tab)
{
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(m_tabButtons[tab]), TRUE);
    if (m_tab != tab)
        tabChosen(tab);
}

// Safe to call twice for the same tab, since the second call returns at once. m_tab has to change
// first: the refresh, the rebuild and the observer of the gallery model all read it.
void GalleryWindow::tabChosen(GalleryTab tab)
{
    if (tab == m_tab)
        return;
    m_tab = tab;
    // A stored sort the new tab does not offer gives way to its first option.
    m_choices.keepSortValid(tab, GalleryContent::sortOptions(tab, m_catalog));
    // The classic catalogue is requested when its tab is chosen and not at start-up. It is an
    // unforced load, unlike the one from Reload or Try Again, and comes before refreshControls(),
    // which reads isLoading() for the Reload button.
    if (tab == GalleryTab::Classic)
        m_services.gallery.load(GalleryModel::Force::No);
    refreshControls();
    m_rebuild.schedule();
}

// The query is also stored directly, because GtkSearchEntry reports typed text with a short delay.
// The signal that follows stores the same text and schedules again, which changes nothing.
void GalleryWindow::setQuery(const std::string& query)
{
    gtk_entry_set_text(GTK_ENTRY(m_search), query.c_str());
    m_query = query;
    m_rebuild.schedule();
}

// The choice is stored before the controls are refreshed, because refreshControls() reads it back
// from m_choices; the other order would press the old button again. One layout serves all the
// tabs.
void GalleryWindow::setLayout(GalleryLayout layout)
{
    m_choices.setLayout(layout);
    refreshControls();
    m_rebuild.schedule();
}

// The sort is kept for the current tab, so changing it here leaves the order of the other tabs
// alone. Storing comes before refreshing for the same reason as in setLayout().
void GalleryWindow::setSort(GallerySort sort)
{
    m_choices.setSort(m_tab, sort);
    refreshControls();
    m_rebuild.schedule();
}

// The sizes passed are those of the whole catalogues, so typing a search does not change these
// totals.
std::string GalleryWindow::subtitle() const
{
    return GalleryContent::subtitle(
        m_tab, m_services.model.store(), m_catalog.size(), m_services.gallery.widgets().size());
}

// Copies the state into the header and the tabs, in one direction. The flag is set throughout,
// because setting a toggle or the combo emits the same signals as a click. It is a plain flag and
// not a counter, so this must not be called from code that still needs the flag after it returns.
void GalleryWindow::refreshControls()
{
    m_updatingControls = true;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(m_tabButtons[m_tab]), TRUE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(m_layoutButtons[m_choices.layout()]), TRUE);
    // The options differ between tabs, so the list is refilled before the stored sort is selected
    // by its id. tabChosen() has made sure beforehand that the new tab offers that sort.
    gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(m_sortCombo));
    for (auto sort : GalleryContent::sortOptions(m_tab, m_catalog))
        gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(m_sortCombo), std::string(rawValue(sort)).c_str(),
            std::string(zembrio::title(sort)).c_str());
    gtk_combo_box_set_active_id(
        GTK_COMBO_BOX(m_sortCombo), std::string(rawValue(m_choices.sort(m_tab))).c_str());
    gtk_widget_set_visible(m_reload, m_tab == GalleryTab::Classic);
    gtk_widget_set_sensitive(m_reload, !m_services.gallery.isLoading());
    m_updatingControls = false;
}

// Rebuilds immediately instead of at the next idle. It destroys the current content, so it must
// not be called from the handler of a widget inside that content.
void GalleryWindow::rebuildNow()
{
    rebuild();
}

// Throws the content away and builds it anew from the current state, so no widget in it has to be
// updated in place. Spinners, install buttons and thumbnails all change by way of this method.
void GalleryWindow::rebuild()
{
    gtk_header_bar_set_subtitle(GTK_HEADER_BAR(m_header), subtitle().c_str());
    GtkAdjustment* vertical = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(m_scroller));
    // Read before the old content goes and set back once the new one is in place, so a status
    // change or a finished picture does not throw the user back to the top. The adjustment clamps
    // the value when it lies beyond its range.
    double scrolled = gtk_adjustment_get_value(vertical);
    // The viewport holds a single child, so the old one has to be gone before the new one is
    // added.
    if (m_content)
        gtk_widget_destroy(m_content);
    // These are plain pointers to flow boxes destroyed with the old content. They are dropped
    // before the builders run, because collection() adds the new ones, and relayoutGrids() would
    // otherwise touch freed widgets.
    m_grids.clear();
    switch (m_tab) {
    case GalleryTab::Mine:
        m_content = mineContent();
        break;
    case GalleryTab::Community:
        m_content = communityContent();
        break;
    case GalleryTab::Classic:
        m_content = classicContent();
        break;
    }
    gtk_container_add(GTK_CONTAINER(m_viewport), m_content);
    gtk_widget_show_all(m_content);
    // New cards have no width of their own until this runs, so it follows each build and not just
    // a resize.
    relayoutGrids();
    gtk_adjustment_set_value(vertical, scrolled);
}

// Applies the columns for the current width to the grids that collection() registered. In the list
// layout and on the placeholders there are none, and the loop does nothing. A scroller 644 wide
// leaves 600, which makes 2 columns of 291.
void GalleryWindow::relayoutGrids()
{
    int available = std::max(minimumColumn, m_gridWidth - 2 * contentPadding);
    // Before the first allocation the width is still unknown, so the default window width stands
    // in and the first layout is close to the final one.
    if (m_gridWidth <= 0)
        available = defaultWidth - 2 * contentPadding;
    auto columns = gridColumns(available);
    for (GtkWidget* grid : m_grids) {
        // The same minimum and maximum force exactly this number of columns; left to itself, the
        // flow box would choose one from the natural sizes of the cards.
        gtk_flow_box_set_min_children_per_line(GTK_FLOW_BOX(grid), static_cast<guint>(columns.count));
        gtk_flow_box_set_max_children_per_line(GTK_FLOW_BOX(grid), static_cast<guint>(columns.count));
        GList* children = gtk_container_get_children(GTK_CONTAINER(grid));
        for (GList* child = children; child; child = child->next)
            gtk_widget_set_size_request(GTK_WIDGET(child->data), columns.width, -1);
        // Frees the list that GTK allocated for this call; the children in it still belong to the
        // grid.
        g_list_free(children);
    }
}

// Takes functions instead of finished widgets so the layout is decided in one place and handed to
// each item as it is built. The order of the items is the order on screen, so callers sort
// beforehand.
GtkWidget* GalleryWindow::collection(const std::vector<std::function<GtkWidget*(GalleryLayout)>>& items)
{
    auto layout = m_choices.layout();
    if (layout == GalleryLayout::List) {
        GtkWidget* list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
        gtk_widget_set_valign(list, GTK_ALIGN_START);
        gtk_widget_set_vexpand(list, FALSE);
        for (const auto& item : items)
            gtk_container_add(GTK_CONTAINER(list), item(layout));
        return list;
    }
    GtkWidget* grid = gtk_flow_box_new();
    gtk_flow_box_set_selection_mode(GTK_FLOW_BOX(grid), GTK_SELECTION_NONE);
    // Equal cells keep the cards of a row the same height. The start alignment below keeps the
    // grid from being stretched over the whole width when its columns have reached their maximum.
    gtk_flow_box_set_homogeneous(GTK_FLOW_BOX(grid), TRUE);
    gtk_flow_box_set_column_spacing(GTK_FLOW_BOX(grid), gridSpacing);
    gtk_flow_box_set_row_spacing(GTK_FLOW_BOX(grid), gridSpacing);
    gtk_flow_box_set_activate_on_single_click(GTK_FLOW_BOX(grid), FALSE);
    gtk_widget_set_halign(grid, GTK_ALIGN_START);
    gtk_widget_set_valign(grid, GTK_ALIGN_START);
    for (const auto& item : items) {
        // The flow box would wrap a plain widget in such a child by itself. Making it here allows
        // its focus to be turned off, so the Tab key goes from button to button without a stop on
        // the card around them.
        GtkWidget* child = gtk_flow_box_child_new();
        gtk_widget_set_can_focus(child, FALSE);
        gtk_container_add(GTK_CONTAINER(child), item(layout));
        gtk_container_add(GTK_CONTAINER(grid), child);
    }
    // Registered for relayoutGrids(), which sets its columns after the build and after a resize.
    // The Community tab adds one grid per section when it is sorted as featured.
    m_grids.push_back(grid);
    return grid;
}

// Returns one of two shapes: a single wide Add button while there is no copy on the desktop, or a
// status with Add Another and Remove. The button does not change itself after a click; the store's
// change leads to a rebuild, which calls this again with the new count.
GtkWidget* GalleryWindow::desktopControls(std::int64_t copies, bool canAdd, std::function<void()> add,
    std::function<void()> addAnother, std::function<void()> remove, StatusLine statusLine)
{
    auto texts = GalleryContent::desktopControlTexts(copies);
    if (!texts.onDesktop) {
        GtkWidget* widget = button(GalleryContent::addToDesktopText, std::move(add), "plus");
        addClasses(widget, { "suggested-action" });
        gtk_widget_set_hexpand(widget, TRUE);
        // Without a widget to add the button stays visible but greyed out. The flag has no effect
        // in the other shape.
        gtk_widget_set_sensitive(widget, canAdd);
        return widget;
    }
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* status = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    GtkWidget* mark = symbolImage("checkmark.circle.fill", GTK_ICON_SIZE_BUTTON);
    addClasses(mark, { "gallery-on-desktop" });
    gtk_container_add(GTK_CONTAINER(status), mark);
    GtkWidget* text = label(texts.status, { "gallery-on-desktop" });
    // Undoes the one-character width from label(), so the status asks for the room its text needs.
    gtk_label_set_max_width_chars(GTK_LABEL(text), -1);
    gtk_widget_set_valign(text, GTK_ALIGN_CENTER);
    gtk_container_add(GTK_CONTAINER(status), text);
    gtk_widget_set_hexpand(status, TRUE);
    // What is returned: the row itself when the status stands beside the buttons, or a column
    // holding the status and the row when it stands above.
    GtkWidget* controls = row;
    if (statusLine == StatusLine::Above) {
        // On its own line the status is never cut; the buttons keep their place at the row's trailing end.
        gtk_label_set_ellipsize(GTK_LABEL(text), PANGO_ELLIPSIZE_NONE);
        controls = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
        gtk_container_add(GTK_CONTAINER(controls), status);
        gtk_widget_set_halign(row, GTK_ALIGN_END);
        gtk_container_add(GTK_CONTAINER(controls), row);
    } else {
        gtk_widget_set_margin_end(status, 8);
        gtk_container_add(GTK_CONTAINER(row), status);
    }
    GtkWidget* another = button("", std::move(addAnother));
    gtk_button_set_label(GTK_BUTTON(another), nullptr);
    gtk_button_set_image(GTK_BUTTON(another), symbolImage("plus", GTK_ICON_SIZE_BUTTON));
    gtk_widget_set_tooltip_text(another, GalleryContent::addAnotherTooltip);
    // The button shows just a plus sign, so screen readers need a name for it.
    atk_object_set_name(gtk_widget_get_accessible(another), "Add Another");
    gtk_container_add(GTK_CONTAINER(row), another);
    GtkWidget* removal = button(texts.removeTitle, std::move(remove));
    gtk_widget_set_tooltip_text(removal, texts.removeTooltip.c_str());
    gtk_container_add(GTK_CONTAINER(row), removal);
    return controls;
}

// Filters by the search first, then sorts, then groups into sections if the order is the featured
// one. The sort key is computed against the whole catalogue and not the filtered list, so an
// entry's key does not depend on the query.
GtkWidget* GalleryWindow::communityContent()
{
    const auto& store = m_services.model.store();
    auto sort = m_choices.sort(GalleryTab::Community);
    auto items = GallerySorting::sorted(GalleryContent::communityEntries(m_catalog, m_query), sort,
        [&](const CommunityWidgets::Entry& entry) {
            return GalleryContent::communityKey(entry, m_catalog, store);
        });
    if (items.empty())
        return noResults(m_query);
    GtkWidget* stack = gtk_box_new(GTK_ORIENTATION_VERTICAL, 26);
    gtk_container_set_border_width(GTK_CONTAINER(stack), contentPadding);
    // Each function holds its own copy of the entry, so it does not depend on the vector it was
    // made from.
    auto builders = [this](const std::vector<CommunityWidgets::Entry>& entries) {
        std::vector<std::function<GtkWidget*(GalleryLayout)>> made;
        for (const auto& entry : entries)
            made.push_back([this, entry](GalleryLayout layout) { return communityItem(entry, layout); });
        return made;
    };
    // Sections make sense in the featured order alone; a sort by another key would be broken up by
    // them, so those show one flat collection.
    if (sort != GallerySort::Featured) {
        gtk_container_add(GTK_CONTAINER(stack), collection(builders(items)));
        return stack;
    }
    for (const auto& category : GalleryContent::communitySections(m_catalog, items)) {
        GtkWidget* section = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
        gtk_container_add(GTK_CONTAINER(section), label(category, { "gallery-heading" }));
        std::vector<CommunityWidgets::Entry> inSection;
        // Copying in order keeps the sorted sequence within the section.
        std::copy_if(items.begin(), items.end(), std::back_inserter(inSection),
            [&](const auto& entry) { return entry.category == category; });
        gtk_container_add(GTK_CONTAINER(section), collection(builders(inSection)));
        gtk_container_add(GTK_CONTAINER(stack), section);
    }
    return stack;
}

GtkWidget* GalleryWindow::communityItem(const CommunityWidgets::Entry& entry, GalleryLayout layout)
{
    auto& store = m_services.model.store();
    auto picture = store.communityFolder() / (entry.folder + "/preview.png");
    // The handlers keep this small value of folder and name instead of the whole entry; it is what
    // the model's desktop calls take.
    CommunityEntry lite { entry.folder, entry.name };
    auto self = m_weakFactory.handle();
    // A function and not a widget, called once in whichever layout branch runs. The Add button is
    // enabled when the store knows a widget for the entry's folder.
    auto controls = [&] {
        return desktopControls(
            GalleryContent::communityCopies(entry, store), store.communityWidget(entry.folder).has_value(),
            [self, lite] {
                if (auto* gallery = self.get())
                    gallery->m_services.model.setOnDesktop(lite, AppModel::OnDesktop::Yes);
            },
            [self, lite] {
                if (auto* gallery = self.get())
                    gallery->m_services.model.addAnotherCopy(lite);
            },
            [self, lite] {
                if (auto* gallery = self.get())
                    gallery->m_services.model.setOnDesktop(lite, AppModel::OnDesktop::No);
            });
    };
    if (layout == GalleryLayout::Grid) {
        GtkWidget* box = card({});
        // The picture may be empty on the first build, when its file is still being read;
        // previewPicture() schedules a rebuild once it is there. Small widgets get a margin of 18
        // and others 12, while the list's much lower thumbnail uses 6.
        gtk_container_add(GTK_CONTAINER(box),
            communityPreview(previewPicture(picture), entry.size == "small" ? 18 : 12, -1, 150));
        GtkWidget* heading = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        gtk_container_add(GTK_CONTAINER(heading), label(entry.name, { "gallery-name" }));
        gtk_container_add(GTK_CONTAINER(heading), sizeChip(entry.size));
        gtk_container_add(GTK_CONTAINER(box), heading);
        gtk_container_add(GTK_CONTAINER(box), reservedLabel(entry.description, { "gallery-secondary" }, 2));
        gtk_container_add(GTK_CONTAINER(box), controls());
        return box;
    }
    GtkWidget* details = gtk_box_new(GTK_ORIENTATION_VERTICAL, 3);
    GtkWidget* heading = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    GtkWidget* name = label(entry.name, { "gallery-name" });
    // In a row the name takes its natural width and does not expand, so the chip stands directly
    // behind it. In a card the name expands and pushes the chip to the edge.
    gtk_label_set_max_width_chars(GTK_LABEL(name), -1);
    gtk_widget_set_hexpand(name, FALSE);
    gtk_container_add(GTK_CONTAINER(heading), name);
    gtk_container_add(GTK_CONTAINER(heading), sizeChip(entry.size));
    gtk_container_add(GTK_CONTAINER(details), heading);
    gtk_container_add(GTK_CONTAINER(details), label(entry.description, { "gallery-secondary" }, 2));
    gtk_container_add(GTK_CONTAINER(details),
        label(GalleryContent::communityCaption(entry), { "gallery-tertiary", "gallery-caption" }));
    return galleryRow(communityPreview(previewPicture(picture), 6, rowThumbnailWidth, rowThumbnailHeight),
        details, controls(), 230);
}

GtkWidget* GalleryWindow::mineContent()
{
    auto& store = m_services.model.store();
    auto self = m_weakFactory.handle();
    // Having no widgets at all is told apart from a search without results: the first offers ways
    // to get one, the second repeats the query. This check therefore looks at the store and
    // ignores m_query.
    if (!GalleryContent::hasOwnWidgets(store)) {
        GtkWidget* box = placeholder(
            "square.stack.3d.down.right", GalleryContent::emptyMineTitle, GalleryContent::emptyMineText);
        GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        gtk_widget_set_halign(buttons, GTK_ALIGN_CENTER);
        gtk_container_add(GTK_CONTAINER(buttons), button("Create with AI", [self] {
            if (auto* gallery = self.get())
                gallery->m_services.model.createWidgetWithAI();
        }));
        gtk_container_add(GTK_CONTAINER(buttons), button("Open Widgets Folder", [self] {
            if (auto* gallery = self.get())
                gallery->m_services.model.openWidgetsFolder();
        }));
        gtk_container_add(GTK_CONTAINER(box), buttons);
        return box;
    }
    auto items
        = GallerySorting::sorted(GalleryContent::myWidgets(store, m_query), m_choices.sort(GalleryTab::Mine),
            [&](const Widget& widget) { return GalleryContent::myWidgetKey(widget, store); });
    if (items.empty())
        return noResults(m_query);
    std::vector<std::function<GtkWidget*(GalleryLayout)>> builders;
    for (const auto& widget : items)
        builders.push_back([this, widget](GalleryLayout layout) { return mineItem(widget, layout); });
    GtkWidget* padded = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_set_border_width(GTK_CONTAINER(padded), contentPadding);
    gtk_container_add(GTK_CONTAINER(padded), collection(builders));
    return padded;
}

GtkWidget* GalleryWindow::mineItem(const Widget& widget, GalleryLayout layout)
{
    auto& store = m_services.model.store();
    auto self = m_weakFactory.handle();
    auto caption = GalleryContent::myWidgetCaption(widget, GalleryContent::lastUsed(store, widget));
    // The widget under its own id, which is the copy that the thumbnail shows.
    WidgetCopy first { widget, widget.id };

    GtkWidget* controls = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    // Adding is allowed without a condition, since the widget comes from the store's own list. It
    // switches on the existing copy through its preferences, and that store change brings the
    // rebuild.
    GtkWidget* desktop = desktopControls(
        GalleryContent::myWidgetCopies(widget, store), true,
        [self, id = widget.id] {
            if (auto* gallery = self.get())
                gallery->m_services.model.store().updatePrefs(
                    id, [](WidgetPrefs& prefs) { prefs.enabled = true; });
        },
        [self, widget] {
            if (auto* gallery = self.get())
                gallery->addAnother(widget);
        },
        [self, widget] {
            if (auto* gallery = self.get())
                gallery->removeAll(widget);
        },
        // A card's row, with the menu beside the buttons, is too narrow for the status beside them.
        layout == GalleryLayout::Grid ? StatusLine::Above : StatusLine::Beside);
    gtk_widget_set_hexpand(desktop, TRUE);
    gtk_container_add(GTK_CONTAINER(controls), desktop);
    GtkWidget* menu = gtk_menu_new();
    auto file = store.fileURL(widget);
    gtk_menu_shell_append(
        GTK_MENU_SHELL(menu), menuItem(std::string(platformText("Show in Finder")), "folder", [self, file] {
            if (auto* gallery = self.get())
                gallery->m_services.workspace.reveal(file);
        }));
    gtk_menu_shell_append(
        GTK_MENU_SHELL(menu), menuItem("Open Code", "chevron.left.forwardslash.chevron.right", [self, file] {
            auto* gallery = self.get();
            if (!gallery)
                return;
            // The conversion fails for a path that is not absolute or cannot be encoded; the
            // result is then null and nothing is opened.
            GUniquePtr<char> uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
            if (uri)
                gallery->m_services.workspace.open(uri.get());
        }));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    // The handler just remembers the widget and schedules the call, because the menu it runs in
    // belongs to the content, and a rebuild during the modal alert would destroy it. A second
    // choice before the idle call replaces the remembered widget.
    GtkWidget* deletion = menuItem("Delete", "trash", [self, widget] {
        if (auto* gallery = self.get()) {
            gallery->m_pendingDelete = widget;
            gallery->m_deleteCall.schedule();
        }
    });
    addClasses(deletion, { "destructive-action" });
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), deletion);
    gtk_widget_show_all(menu);
    GtkWidget* more = gtk_menu_button_new();
    gtk_menu_button_set_popup(GTK_MENU_BUTTON(more), menu);
    gtk_button_set_image(GTK_BUTTON(more), symbolImage("ellipsis.circle", GTK_ICON_SIZE_BUTTON));
    gtk_button_set_relief(GTK_BUTTON(more), GTK_RELIEF_NONE);
    gtk_widget_set_tooltip_text(more, "More");
    // Level with the buttons, also when the status stands on a line above them.
    gtk_widget_set_valign(more, GTK_ALIGN_END);
    gtk_container_add(GTK_CONTAINER(controls), more);

    if (layout == GalleryLayout::Grid) {
        GtkWidget* box = card({});
        gtk_container_add(GTK_CONTAINER(box),
            makeWidgetThumbnail(first, store, m_services.thumbnails, ThumbnailSize { 0, 150 }, Fills::Yes));
        gtk_container_add(GTK_CONTAINER(box), label(store.displayName(widget), { "gallery-name" }));
        gtk_container_add(
            GTK_CONTAINER(box), reservedLabel(caption, { "gallery-secondary", "gallery-caption" }, 2));
        gtk_container_add(GTK_CONTAINER(box), controls);
        return box;
    }
    GtkWidget* details = gtk_box_new(GTK_ORIENTATION_VERTICAL, 3);
    gtk_container_add(GTK_CONTAINER(details), label(store.displayName(widget), { "gallery-name" }));
    // The description is optional twice: the widget may have no metadata entry, and the entry may
    // have no description. The row is then a line shorter, which is fine in a list, where the
    // heights need not match.
    if (auto meta = store.metas().find(widget.id); meta != store.metas().end() && meta->second.description)
        gtk_container_add(
            GTK_CONTAINER(details), label(*meta->second.description, { "gallery-secondary" }, 2));
    gtk_container_add(GTK_CONTAINER(details), label(caption, { "gallery-tertiary", "gallery-caption" }));
    return galleryRow(makeWidgetThumbnail(first, store, m_services.thumbnails,
                          ThumbnailSize { 0, rowThumbnailHeight }, Fills::Yes),
        details, controls, 260);
}

// A widget that is switched off has no visible first copy, so "another" just switches it on. A
// real duplicate is made from the second copy onwards.
void GalleryWindow::addAnother(const Widget& widget)
{
    auto& store = m_services.model.store();
    if (!store.prefs(widget.id).enabled) {
        store.updatePrefs(widget.id, [](WidgetPrefs& prefs) { prefs.enabled = true; });
        return;
    }
    // The new copy starts from the widget's defaults, without the first copy's secrets.
    store.duplicate(widget.id, {}, [store = &store](Result<std::optional<std::string>> made) {
        // The result can be an error, or a success without an id; both leave nothing to reset. The
        // callback holds the store and not the window, so the settings are also reset if the
        // window is gone by then.
        if (made.ok() && made.value())
            store->resetSettings(*made.value());
    });
}

void GalleryWindow::removeAll(const Widget& widget)
{
    auto& store = m_services.model.store();
    // The list is taken before the first removal, as removing changes the store. The copies go
    // from last to first inside one batch, so the store handles them as a single update.
    auto copies = store.copies(widget);
    store.batchUpdate([&] {
        for (auto copy = copies.rbegin(); copy != copies.rend(); ++copy)
            store.removeFromDesktop(copy->id);
    });
}

// Takes the widget by value, because the alert can let rebuilds and rescans happen while it is up,
// and a reference into the store or m_pendingDelete could then change underneath.
void GalleryWindow::confirmDelete(Widget widget)
{
    auto& store = m_services.model.store();
    Alert confirmation { GalleryContent::deleteTitle(store, widget),
        GalleryContent::deleteMessage(store, widget), { "Move to Trash", "Cancel" } };
    // The result is the index of the button: 0 is "Move to Trash", and anything else leaves the
    // widget alone.
    if (m_services.alerts.runModal(confirmation) != 0)
        return;
    // The store may have rescanned while the alert was up: delete what is there now.
    auto current = store.widget(widget.id);
    // The widget disappeared while the question was open, so there is nothing left to delete and
    // no error to show.
    if (!current)
        return;
    auto deleted = store.deleteWidget(*current);
    if (!deleted)
        m_services.alerts.runModal({ GalleryContent::deleteFailedTitle, deleted.error(), { "OK" } });
}

// An existing list wins over an error, so a failed reload leaves the earlier widgets on screen.
// Without a list, an error shows the retry placeholder, and no error is shown as loading.
GtkWidget* GalleryWindow::classicContent()
{
    auto& gallery = m_services.gallery;
    if (gallery.widgets().empty()) {
        if (gallery.loadError()) {
            GtkWidget* box = placeholder("wifi.exclamationmark", "Gallery Unavailable", *gallery.loadError());
            auto self = m_weakFactory.handle();
            GtkWidget* retry = button("Try Again", [self] {
                if (auto* window = self.get())
                    window->m_services.gallery.load(GalleryModel::Force::Yes);
            });
            gtk_widget_set_halign(retry, GTK_ALIGN_CENTER);
            gtk_container_add(GTK_CONTAINER(box), retry);
            return box;
        }
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
        gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
        gtk_widget_set_vexpand(box, TRUE);
        GtkWidget* spinner = gtk_spinner_new();
        gtk_spinner_start(GTK_SPINNER(spinner));
        gtk_widget_set_size_request(spinner, 32, 32);
        gtk_container_add(GTK_CONTAINER(box), spinner);
        GtkWidget* text = gtk_label_new("Loading gallery");
        addClasses(text, { "gallery-secondary" });
        gtk_container_add(GTK_CONTAINER(box), text);
        return box;
    }
    const auto& catalog = gallery.widgets();
    auto filtered = GalleryContent::classicWidgets(catalog, m_query);
    if (filtered.empty())
        return noResults(m_query);
    // The keys are computed against the full catalogue, although the list being sorted is the
    // filtered one, so the search does not influence them.
    auto items = GallerySorting::sorted(filtered, m_choices.sort(GalleryTab::Classic),
        [&](const GalleryWidget& widget) { return GalleryContent::classicKey(widget, catalog); });
    std::vector<std::function<GtkWidget*(GalleryLayout)>> builders;
    for (const auto& widget : items)
        builders.push_back([this, widget](GalleryLayout layout) { return classicItem(widget, layout); });
    GtkWidget* padded = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_set_border_width(GTK_CONTAINER(padded), contentPadding);
    gtk_container_add(GTK_CONTAINER(padded), collection(builders));
    return padded;
}

GtkWidget* GalleryWindow::classicItem(const GalleryWidget& widget, GalleryLayout layout)
{
    const auto& installs = m_services.gallery.installs();
    auto found = installs.find(widget.id);
    // Stays empty for a widget without an install record, which gives no notes.
    std::optional<GalleryModel::InstallState> state;
    if (found != installs.end())
        state = found->second;
    auto notes = [&](GtkWidget* into) {
        using Kind = GalleryModel::InstallState::Kind;
        // The note appears when an install brought legacy widgets and no modern one. Counts of 0
        // modern and 2 legacy show it; 1 and 2 do not, nor do 0 and 0. It wraps without a line
        // limit, while an error message is cut at three lines.
        if (state && state->kind == Kind::Installed && state->result && state->result->modernCount == 0
            && state->result->legacyCount >= 1) {
            GtkWidget* note = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
            GtkWidget* icon = symbolImage("exclamationmark.triangle", GTK_ICON_SIZE_MENU);
            addClasses(icon, { "gallery-note-legacy" });
            gtk_widget_set_valign(icon, GTK_ALIGN_START);
            gtk_container_add(GTK_CONTAINER(note), icon);
            gtk_container_add(
                GTK_CONTAINER(note), label(GalleryContent::legacyNote, { "gallery-note-legacy" }, 0));
            gtk_container_add(GTK_CONTAINER(into), note);
        }
        if (state && state->kind == Kind::Failed)
            gtk_container_add(GTK_CONTAINER(into), label(state->message, { "gallery-note-failed" }, 3));
    };
    if (layout == GalleryLayout::Grid) {
        GtkWidget* box = card({ "gallery-classic-card" });
        gtk_box_set_spacing(GTK_BOX(box), 8);
        // The height follows from the narrowest card: 250 / 1.6125 = 155.04, rounded to 155. It
        // stays the same on wider cards, where the picture is cropped more at the top and bottom.
        gtk_container_add(GTK_CONTAINER(box),
            classicShot(widget, -1, static_cast<int>(std::round(minimumColumn / 1.6125))));
        GtkWidget* names = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
        gtk_container_add(GTK_CONTAINER(names), label(widget.name, { "gallery-name" }));
        if (widget.author && !widget.author->empty())
            gtk_container_add(
                GTK_CONTAINER(names), label(*widget.author, { "gallery-secondary", "gallery-caption" }));
        gtk_container_add(GTK_CONTAINER(box), names);
        gtk_container_add(
            GTK_CONTAINER(box), reservedLabel(widget.description.value_or(""), { "gallery-secondary" }, 3));
        gtk_container_add(GTK_CONTAINER(box), classicControls(widget));
        // In a card the notes go below the buttons, so a note does not move the buttons out of
        // line with the neighbouring cards. In a row they join the details, as the actions column
        // has a fixed width.
        notes(box);
        return box;
    }
    GtkWidget* details = gtk_box_new(GTK_ORIENTATION_VERTICAL, 3);
    gtk_container_add(GTK_CONTAINER(details), label(widget.name, { "gallery-name" }));
    gtk_container_add(
        GTK_CONTAINER(details), label(widget.description.value_or(""), { "gallery-secondary" }, 2));
    gtk_container_add(GTK_CONTAINER(details),
        label(GalleryContent::classicFacts(widget), { "gallery-tertiary", "gallery-caption" }));
    notes(details);
    return galleryRow(
        classicShot(widget, rowThumbnailWidth, rowThumbnailHeight), details, classicControls(widget), 230);
}

// The buttons follow the install record: none or a failed one offers Install, a running one shows
// a spinner, and an installed one offers Show and Remove. A failure can thus be retried with the
// same button while notes() shows its message.
GtkWidget* GalleryWindow::classicControls(const GalleryWidget& widget)
{
    auto self = m_weakFactory.handle();
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    if (widget.repoUrl) {
        GtkWidget* source = button("Source", [self, url = *widget.repoUrl] {
            if (auto* gallery = self.get())
                gallery->m_services.workspace.open(url);
        });
        gtk_button_set_relief(GTK_BUTTON(source), GTK_RELIEF_NONE);
        gtk_widget_set_tooltip_text(source, widget.repoUrl->c_str());
        gtk_container_add(GTK_CONTAINER(row), source);
    }
    // An expanding empty box pushes what follows to the trailing end, whether or not there is a
    // Source button before it, and keeps at least 8 pixels between them.
    GtkWidget* space = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_size_request(space, 8, -1);
    gtk_widget_set_hexpand(space, TRUE);
    gtk_container_add(GTK_CONTAINER(row), space);

    const auto& installs = m_services.gallery.installs();
    auto found = installs.find(widget.id);
    using Kind = GalleryModel::InstallState::Kind;
    if (found == installs.end() || found->second.kind == Kind::Failed) {
        GtkWidget* install = button("Install", [self, widget] {
            if (auto* gallery = self.get())
                gallery->m_services.gallery.install(widget, gallery->m_services.model.store().folder());
        });
        addClasses(install, { "suggested-action" });
        gtk_container_add(GTK_CONTAINER(row), install);
    } else if (found->second.kind == Kind::Installing) {
        GtkWidget* spinner = gtk_spinner_new();
        gtk_spinner_start(GTK_SPINNER(spinner));
        gtk_container_add(GTK_CONTAINER(row), spinner);
    } else {
        GtkWidget* status = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
        GtkWidget* mark = symbolImage("checkmark.circle.fill", GTK_ICON_SIZE_BUTTON);
        addClasses(mark, { "gallery-on-desktop" });
        gtk_container_add(GTK_CONTAINER(status), mark);
        GtkWidget* text = gtk_label_new("Installed");
        addClasses(text, { "gallery-on-desktop" });
        gtk_container_add(GTK_CONTAINER(status), text);
        gtk_container_add(GTK_CONTAINER(row), status);
        // The result is optional even on an installed record; the path is then empty.
        auto folder = found->second.result ? found->second.result->folder : std::filesystem::path();
        gtk_container_add(GTK_CONTAINER(row), button("Show", [self, folder] {
            if (auto* gallery = self.get())
                gallery->m_services.workspace.reveal(folder);
        }));
        GtkWidget* remove = button("Remove", [self, widget] {
            if (auto* gallery = self.get())
                gallery->m_services.gallery.remove(widget);
        });
        gtk_widget_set_tooltip_text(remove, "Move it to the Trash");
        gtk_container_add(GTK_CONTAINER(row), remove);
    }
    return row;
}

// Returns at once with what the cache has, possibly nothing, and reads the file on a worker when
// it is new or changed. The cache is keyed by path and checked by modification time, so a preview
// that is rendered again is picked up at the next rebuild.
GObjectPtr<GdkPixbuf> GalleryWindow::previewPicture(const std::filesystem::path& file)
{
    std::error_code error;
    auto modified = std::filesystem::last_write_time(file, error);
    // A file that is missing or cannot be examined gets no cache entry, so it is looked for again
    // at the next rebuild.
    if (error)
        return {};
    auto [found, added] = m_previews.try_emplace(file, Preview { modified, {} });
    // The same time means the read is done, under way or has failed, so the stored value is
    // returned even if it is empty. Without this, each rebuild during a read would start another
    // one.
    if (!added && found->second.modified == modified)
        return found->second.pixbuf;
    // A changed file keeps showing its earlier picture until the new one is there.
    found->second.modified = modified;
    // The worker gets copies of the path and the time and a weak handle it merely passes on; the
    // window and its map are touched in the posted function, back on the UI thread.
    m_services.pictures.async([file, modified, self = m_weakFactory.handle(), &queue = m_services.queue] {
        GObjectPtr<GdkPixbuf> pixbuf;
        if (auto image = ThumbnailImage::read(file))
            pixbuf = thumbnailPixbuf(*image);
        queue.post([self, file, modified, pixbuf = std::move(pixbuf)] {
            auto* gallery = self.get();
            if (!gallery)
                return;
            auto found = gallery->m_previews.find(file);
            // Drops a result that is out of date. If the file changes while its first version is
            // being read, the entry already holds the newer time, and the slower first read must
            // not overwrite the newer picture.
            if (found == gallery->m_previews.end() || found->second.modified != modified)
                return;
            found->second.pixbuf = pixbuf;
            if (gallery->m_tab == GalleryTab::Community)
                gallery->m_rebuild.schedule();
        });
    });
    return found->second.pixbuf;
}

GtkWidget* GalleryWindow::classicShot(const GalleryWidget& widget, int width, int height)
{
    std::shared_ptr<Shot> shot;
    if (widget.screenshotUrl) {
        // Makes sure the map has an entry for the address, so the lookup after it finds a shot and
        // not a null pointer. A widget without an address keeps an empty one.
        loadShot(*widget.screenshotUrl);
        shot = m_shots[*widget.screenshotUrl];
    }
    GtkWidget* overlay = gtk_overlay_new();
    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, width, height);
    gtk_widget_set_hexpand(area, width <= 0);
    // The area holds its own share of the shot in a heap-allocated pointer that is deleted with
    // the area. The draw handler gets that same pointer, so the picture cannot vanish while it can
    // still be drawn.
    auto* held = new std::shared_ptr<Shot>(shot);
    g_object_set_data_full(G_OBJECT(area), "zembrio-shot", held,
        [](gpointer data) { delete static_cast<std::shared_ptr<Shot>*>(data); });
    g_signal_connect(area, "draw",
        G_CALLBACK(+[](GtkWidget* widget, cairo_t* cairo, gpointer data) -> gboolean {
            const auto& shot = *static_cast<std::shared_ptr<Shot>*>(data);
            double width = gtk_widget_get_allocated_width(widget);
            double height = gtk_widget_get_allocated_height(widget);
            roundedPath(cairo, width, height, 8);
            cairo_clip(cairo);
            GdkRGBA foreground;
            gtk_style_context_get_color(
                gtk_widget_get_style_context(widget), GTK_STATE_FLAG_NORMAL, &foreground);
            cairo_set_source_rgba(cairo, foreground.red, foreground.green, foreground.blue, 0.08);
            cairo_paint(cairo);
            // Without a loaded picture the tinted rounded background is all that is drawn, and the
            // spinner or icon lies over it.
            if (!shot || shot->state != Shot::State::Loaded)
                return FALSE;
            // Scaled to fill, the overflow clipped.
            double imageWidth = gdk_pixbuf_get_width(shot->pixbuf.get());
            double imageHeight = gdk_pixbuf_get_height(shot->pixbuf.get());
            // The larger ratio covers the area in both directions. An 800 × 600 picture in 124 ×
            // 76 has ratios 0.155 and 0.127; at 0.155 it becomes 124 × 93 and is shifted up by
            // 8.5, so the same amount is cut at the top and bottom.
            double scale = std::max(width / imageWidth, height / imageHeight);
            // Moved before scaling, so the offset counts in the area's units and not in picture
            // pixels.
            cairo_translate(cairo, (width - imageWidth * scale) / 2, (height - imageHeight * scale) / 2);
            cairo_scale(cairo, scale, scale);
            gdk_cairo_set_source_pixbuf(cairo, shot->pixbuf.get(), 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cairo), CAIRO_FILTER_GOOD);
            cairo_paint(cairo);
            return FALSE;
        }),
        held);
    gtk_container_add(GTK_CONTAINER(overlay), area);
    // Chosen from the state at the time of building: a spinner while loading, an icon for a failed
    // or absent screenshot, nothing over a loaded one. It does not follow later changes by itself;
    // loadShot() schedules a rebuild for that.
    GtkWidget* above = nullptr;
    if (shot && shot->state == Shot::State::Loading) {
        above = gtk_spinner_new();
        gtk_spinner_start(GTK_SPINNER(above));
    } else if (!shot || shot->state == Shot::State::Failed) {
        above = symbolImage("photo", GTK_ICON_SIZE_DND);
        addClasses(above, { "dim-label" });
    }
    if (above) {
        gtk_widget_set_halign(above, GTK_ALIGN_CENTER);
        gtk_widget_set_valign(above, GTK_ALIGN_CENTER);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), above);
    }
    return overlay;
}

void GalleryWindow::loadShot(const std::string& url)
{
    // An address is requested once in the window's life, whatever the outcome. This matters after
    // a failure as well: the failure schedules a rebuild, which comes back here, and without the
    // entry it would download again and again.
    if (m_shots.contains(url))
        return;
    auto shot = std::make_shared<Shot>();
    m_shots[url] = shot;
    m_services.screenshots.download({ url, Downloader::documentLimit, std::nullopt },
        [self = m_weakFactory.handle(), shot](Result<Downloader::Answer> answer) {
            auto* gallery = self.get();
            if (!gallery)
                return;
            // A failed transfer and an answer outside 200 to 299 count alike, so the body of an
            // error page is not handed to the decoder.
            if (!answer || answer.value().status < 200 || answer.value().status > 299) {
                shot->state = Shot::State::Failed;
                if (gallery->m_tab == GalleryTab::Classic)
                    gallery->m_rebuild.schedule();
                return;
            }
            // Decoding a large picture takes time, so it runs on the worker, and the shot is
            // filled in by a function posted to the UI thread, where the draw handler reads it.
            // The body is moved along, not copied.
            gallery->m_services.pictures.async(
                [self, shot, body = std::move(answer.value().body), &queue = gallery->m_services.queue] {
                    auto pixbuf = decodedScreenshot(body);
                    queue.post([self, shot, pixbuf = std::move(pixbuf)] {
                        auto* gallery = self.get();
                        if (!gallery)
                            return;
                        // Picture and state are set together on the UI thread, so a draw sees both
                        // or neither. Bytes that did not decode end as Failed, like a failed
                        // download.
                        shot->pixbuf = pixbuf;
                        shot->state = pixbuf ? Shot::State::Loaded : Shot::State::Failed;
                        if (gallery->m_tab == GalleryTab::Classic)
                            gallery->m_rebuild.schedule();
                    });
                });
        });
}

void GalleryWindow::importFile()
{
    // An earlier chooser, open or already answered, is destroyed first, so there is at most one
    // and its response can no longer arrive.
    if (m_chooser)
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(m_chooser.get()));
    // A native chooser is not a widget and no container owns it. The member keeps it alive,
    // because showing it returns at once and the answer comes later.
    m_chooser = GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
        "Import Widget", m_window, GTK_FILE_CHOOSER_ACTION_OPEN, "Import", "Cancel"));
    auto* chooser = GTK_FILE_CHOOSER(m_chooser.get());
    GtkFileFilter* widgets = gtk_file_filter_new();
    gtk_file_filter_set_name(widgets, "Widgets, JSON, text and source code");
    for (const char* pattern : { "*.zbwidget", "*.json", "*.jsx", "*.tsx", "*.js", "*.ts", "*.txt" })
        gtk_file_filter_add_pattern(widgets, pattern);
    gtk_file_filter_add_mime_type(widgets, "text/plain");
    gtk_file_filter_add_mime_type(widgets, "application/json");
    // The filter added first is the one preselected; the second lets the user pick a file with any
    // other name.
    gtk_file_chooser_add_filter(chooser, widgets);
    GtkFileFilter* everything = gtk_file_filter_new();
    gtk_file_filter_set_name(everything, "All Files");
    gtk_file_filter_add_pattern(everything, "*");
    gtk_file_chooser_add_filter(chooser, everything);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(m_chooser.get()), TRUE);
    // The raw `this` is valid here because the destructor destroys the chooser before the window
    // goes away.
    g_signal_connect(m_chooser.get(), "response",
        G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
            auto* gallery = static_cast<GalleryWindow*>(data);
            if (response != GTK_RESPONSE_ACCEPT)
                return;
            // There is no filename for a choice without a local path, and nothing is imported
            // then. The user's own file is left in place after the import.
            GUniquePtr<char> file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
            if (file)
                gallery->m_services.model.importer().importFile(
                    file.get(), ImportRouter::RemoveAfterInstall::No);
        }),
        this);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(m_chooser.get()));
}

void GalleryWindow::paste()
{
    GtkClipboard* clipboard = gtk_clipboard_get_for_display(
        gtk_widget_get_display(GTK_WIDGET(m_window)), GDK_SELECTION_CLIPBOARD);
    // The clipboard answers later and through a C callback, so the weak handle travels on the
    // heap. The callback takes it into a unique_ptr first, which frees it on each path, also when
    // the window is gone by then.
    auto* self = new WeakHandle<GalleryWindow>(m_weakFactory.handle());
    gtk_clipboard_request_text(
        clipboard,
        [](GtkClipboard*, const char* text, gpointer data) {
            std::unique_ptr<WeakHandle<GalleryWindow>> self(static_cast<WeakHandle<GalleryWindow>*>(data));
            // The text is null when the clipboard holds none; it is passed on as an empty string,
            // so the import code still gets the call.
            if (auto* gallery = self->get())
                gallery->m_services.importCode(text ? text : "");
        },
        self);
}

} // namespace zembrio
