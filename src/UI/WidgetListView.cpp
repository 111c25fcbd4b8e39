// The Widgets tab in GTK over the list's and the rows' models.
#include "UI/WidgetListView.h"

#include "App/AlertPresenter.h"
#include "App/AppModel.h"
#include "App/WidgetListContent.h"
#include "App/WidgetRowContent.h"
#include "Platform/DisplayList.h"
#include "Platform/Workspace.h"
#include "Support/AppPaths.h"
#include "Support/GLibPtr.h"
#include "Support/Signal.h"
#include "UI/SettingsForm.h"
#include "UI/SymbolImage.h"
#include "Widgets/WidgetStore.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zembrio {

namespace {

namespace list = WidgetListContent;
namespace rows = WidgetRowContent;

// The page widget holds its WidgetListPage under this key and deletes it when the entry is
// cleared, so signal handlers that are given the page widget can ask WidgetListPage::of() whether
// the object is still there.
constexpr const char* pageKey = "zembrio-widget-list";
// The row's Section as an integer. The header function reads it to decide where a heading goes; a
// row without it reads as 0, which is no Section.
constexpr const char* sectionKey = "zembrio-section";
constexpr const char* copyKey = "zembrio-copy-id";
// A small integer whose meaning depends on the widget that carries it: a rows::Action on row
// buttons and menu entries, an index into WidgetTheme::allCases (or -1) on theme entries.
constexpr const char* indexKey = "zembrio-index";
constexpr int pageWidth = 860;
// Used twice: as the least height of the place that the list and the empty state share, and as the
// least height of the scrolled list. Keep the two equal, or switching between list and empty state
// would change the page's minimum.
constexpr int listHeight = 420;
// The list grows with its rows up to this height, then scrolls.
constexpr int maximumListHeight = 640;
constexpr int pickerWidth = 160;
constexpr int popoverWidth = 400;
constexpr int popoverHeight = 460;

// Counting starts at 1 because 0 is what g_object_get_data yields for a row without a section, and
// what the header function uses for "no row before".
enum class Section { Community = 1, Own, Classic };

const char* heading(Section section)
{
    switch (section) {
    case Section::Community:
        return list::communityHeader;
    case Section::Own:
        return list::ownHeader;
    case Section::Classic:
        return list::classicHeader;
    }
    return "";
}

void addClass(GtkWidget* widget, const char* name)
{
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), name);
}

// The text is aligned to the start instead of GTK's default centre. Style classes are added in the
// order given, and an empty text is fine for labels that update() or refresh() fills later.
GtkWidget* label(const std::string& text, std::initializer_list<const char*> classes = {})
{
    GtkWidget* made = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(made), 0);
    for (const char* name : classes)
        addClass(made, name);
    return made;
}

// A flat button that shows only its symbol, named by its tooltip.
GtkWidget* symbolButton(const char* symbol, const std::string& tooltip)
{
    GtkWidget* button = gtk_button_new();
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    gtk_button_set_image(GTK_BUTTON(button), symbolImage(symbol, GTK_ICON_SIZE_BUTTON));
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    if (!tooltip.empty())
        gtk_widget_set_tooltip_text(button, tooltip.c_str());
    return button;
}

GtkWidget* labelledButton(const char* title, const char* symbol)
{
    GtkWidget* button = gtk_button_new_with_label(title);
    gtk_button_set_image(GTK_BUTTON(button), symbolImage(symbol, GTK_ICON_SIZE_BUTTON));
    gtk_button_set_always_show_image(GTK_BUTTON(button), TRUE);
    return button;
}

// The widget gets its own duplicate of the id, freed by g_free when it is replaced or the widget
// is finalized. Handlers can therefore read the id after the row or Widget it came from is gone.
void setCopyID(GtkWidget* widget, const std::string& id)
{
    g_object_set_data_full(G_OBJECT(widget), copyKey, g_strdup(id.c_str()), g_free);
}

// Gives an empty string for a widget without an id, as the footer rows are.
std::string copyIDOf(gpointer widget)
{
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), copyKey));
    return id ? id : "";
}

// Turns an absolute path into a file URI, with special characters escaped (a space becomes %20).
// g_filename_to_uri returns null when it cannot convert, for example for a relative path, and the
// result is then empty.
std::string fileAddress(const std::filesystem::path& file)
{
    GUniquePtr<char> uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
    return uri ? uri.get() : std::string();
}

class WidgetListPage;

// One copy's row. Owned by the page; its handlers reach it through the page, which drops the row's widgets
// before the row itself, and every action that may change the list runs after the handler has returned.
class CopyRow {
public:
    // Builds the row's widgets and shows the copy's state at once. The caller still has to put
    // widget() into the list and keep this object for as long as its handlers are connected.
    CopyRow(WidgetListPage&, WidgetCopy, rows::Deletable);
    // Its handlers go first: its widgets may outlive it for a moment while the list is destroyed.
    ~CopyRow()
    {
        // The handlers hold a raw pointer to this row, so they must be cut here. The widgets must
        // still exist at this point, which is why rebuild() clears m_rows before it destroys the
        // list's children.
        for (GtkWidget* widget : m_connected)
            g_signal_handlers_disconnect_by_data(widget, this);
    }
    CopyRow(const CopyRow&) = delete;
    CopyRow& operator=(const CopyRow&) = delete;

    GtkWidget* widget() const { return m_row; }
    const WidgetCopy& copy() const { return m_copy; }
    // Shows the store's state of the copy now, the display picker over these screens.
    void update(const std::vector<DisplayInfo>& displays);
    void popUpMenu(const GdkEvent*);
    // The one entry point for the switch, the buttons and the context menu, so an action behaves
    // the same wherever it was started.
    void run(rows::Action);

private:
    void openSettings();
    void fillPicker(const rows::ScreenPicker&);

    WidgetListPage& m_page;
    // Set once and kept for the row's life. What can change about the copy is read from the store
    // into m_state by update().
    WidgetCopy m_copy;
    rows::Deletable m_deletable;
    // The state as of the last update(). The context menu, the error report, opening the code and
    // revealing the file work from it and do not ask the store again for the row's state.
    rows::Row m_state;
    GtkWidget* m_row;
    GtkWidget* m_switch;
    GtkWidget* m_name;
    GtkWidget* m_summary;
    GtkWidget* m_badge;
    GtkWidget* m_origin;
    GtkWidget* m_errorBox;
    GtkWidget* m_error;
    GtkWidget* m_picker;
    // Stays null for a copy that is not JSX; openSettings() then does nothing and the row gets a
    // placeholder in the button's place.
    GtkWidget* m_settings { nullptr };
    GtkWidget* m_reset;
    GtkWidget* m_popover { nullptr };
    GtkWidget* m_menu { nullptr };
    // The widgets with a handler whose data is this row. Any new signal connected with `this` has
    // to add its widget here, or the destructor leaves a handler with a dangling pointer.
    std::vector<GtkWidget*> m_connected;
    // What the combo box's model currently holds. The "changed" handler translates a position
    // through it, so it must be replaced together with the model's contents.
    rows::ScreenPicker m_shownPicker;
    // The badge on screen, compared in update() so that the icon is made again only when the badge
    // differs.
    std::optional<rows::Badge> m_shownBadge;
    // True while update() writes to the widgets. GTK sends "notify::active" and "changed" for
    // those writes too, and without this flag showing the store's state would write it straight
    // back.
    bool m_updating { false };
};

class WidgetListPage {
public:
    WidgetListPage(AppModel&, const WidgetListServices&, GtkBox* page);

    // Null until makeWidgetListView attaches the object, so during the constructor as well, and
    // null again once the page is destroyed. Each handler that gets the page widget has to check
    // the result before using it.
    static WidgetListPage* of(gpointer page)
    {
        return static_cast<WidgetListPage*>(g_object_get_data(G_OBJECT(page), pageKey));
    }

    AppModel& model() { return m_model; }
    WidgetStore& store() { return m_model.store(); }
    const WidgetListServices& services() const { return m_services; }
    GtkWidget* page() const { return m_page; }
    bool updating() const { return m_updating; }
    // The connected screens, read once per refresh.
    const std::vector<DisplayInfo>& displays() const { return m_displays; }
    // The size of a row's symbol buttons, and an empty place of that size.
    GtkSizeGroup* buttons() const { return m_buttons.get(); }
    GtkWidget* placeholder() const
    {
        GtkWidget* place = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_size_group_add_widget(m_buttons.get(), place);
        return place;
    }

    // Shows the store's state now: the rows are made again only when which rows show, or their order,
    // changed; otherwise each row updates in place, so an open popover stays.
    void refresh();
    void requestDelete(const Widget&);
    void selectionChanged();
    void chooseSort(WidgetSort);
    void confirmRemoval();
    void clearSelection();
    void setTheme(std::optional<WidgetTheme>);
    CopyRow* rowAt(GtkListBoxRow*);
    void runOnCopy(const std::string& copyID, rows::Action);
    void popUpClassicMenu(const Widget&, const GdkEvent*);

private:
    void build();
    void rebuild(const list::Sections&);
    void addCopyRows(const std::vector<WidgetCopy>&, Section);
    void addClassicRow(const Widget&);
    void addFooter(const char* text, Section);
    void updateSelectionBar();
    GtkWidget* makeThemeMenu();

    AppModel& m_model;
    WidgetListServices m_services;
    GtkWidget* m_page;
    GtkWidget* m_content { nullptr };
    GtkWidget* m_sort { nullptr };
    GtkListBox* m_list { nullptr };
    GtkWidget* m_selectionBar { nullptr };
    GtkWidget* m_selectionCount { nullptr };
    GtkWidget* m_themeButton { nullptr };
    GtkWidget* m_folder { nullptr };
    GObjectPtr<GtkSizeGroup> m_buttons { GObjectPtr<GtkSizeGroup>::adopt(
        gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL)) };
    GtkWidget* m_classicMenu { nullptr };
    std::vector<DisplayInfo> m_displays;
    // Copies' rows in list order; classic rows and footers have no entry. Handlers hold raw
    // pointers to the rows, so the rows live on the heap, where growth of the vector does not move
    // them.
    std::vector<std::unique_ptr<CopyRow>> m_rows;
    // Section and id of each widget row as last built, compared by refresh() to choose between
    // rebuilding and updating in place.
    std::vector<std::string> m_shownKeys;
    // Kept by id and not by row, so the selection survives a rebuild that replaces all the row
    // widgets.
    std::set<std::string> m_selection;
    // The copies that the removal question is about, fixed at the click on the button.
    std::vector<std::string> m_barCopies;
    // Holds a single request: one made before the idle call has run replaces the one before it.
    std::optional<Widget> m_pendingDelete;
    // True while the page itself changes the sort picker, the rows or the selection, so that the
    // handlers for these do not take the change for the user's.
    bool m_updating { false };
    // Store and screen changes come through here and not straight to refresh(). A store change
    // often starts in a row's own handler, and a direct refresh could destroy that row while its
    // handler is still running.
    GIdleCall m_refresh { [this] { refresh(); } };
    // The slot is emptied before the question is put, so the same request cannot be handled twice
    // and a new one made meanwhile is not wiped out afterwards.
    GIdleCall m_delete { [this] {
        if (auto widget = std::exchange(m_pendingDelete, std::nullopt))
            list::confirmDelete(*widget, store(), m_services.alerts);
    } };
    // The selection is dropped only when the copies were removed; after a cancelled question it
    // stands as it was.
    GIdleCall m_removal { [this] {
        if (list::confirmRemoval(m_barCopies, store(), m_services.alerts) == list::Removed::Yes)
            clearSelection();
    } };
    // Declared last and so destroyed first: the connections go before the idle calls that their
    // callbacks schedule and before the rows.
    std::vector<Connection> m_observations;
};

// Creates the widgets from start to end of the row: switch, thumbnail, texts, screen picker,
// buttons. Most are made empty; update() at the end fills them, so first display and later
// refreshes take the same path.
CopyRow::CopyRow(WidgetListPage& page, WidgetCopy copy, rows::Deletable deletable)
    : m_page(page)
    , m_copy(std::move(copy))
    , m_deletable(deletable)
{
    // Read before any widget is made, because isJSX decides below whether there is a settings
    // button. That choice holds for the row's life: update() does not add or remove the button.
    m_state = rows::row(m_copy, m_page.store(), m_deletable);
    m_row = gtk_list_box_row_new();
    gtk_widget_set_name(m_row, ("widget-row-" + m_copy.id).c_str());
    setCopyID(m_row, m_copy.id);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_widget_set_margin_top(box, 4);
    gtk_widget_set_margin_bottom(box, 4);
    gtk_widget_set_margin_start(box, 6);
    gtk_widget_set_margin_end(box, 6);
    gtk_container_add(GTK_CONTAINER(m_row), box);

    m_switch = gtk_switch_new();
    gtk_widget_set_valign(m_switch, GTK_ALIGN_CENTER);
    // The signal comes for clicks and for gtk_switch_set_active alike, hence the check of
    // m_updating. The handler reads the new position from the switch and turns it into the
    // matching action.
    g_signal_connect(m_switch, "notify::active",
        G_CALLBACK(+[](GtkSwitch* toggle, GParamSpec*, gpointer data) {
            auto* row = static_cast<CopyRow*>(data);
            if (row->m_updating)
                return;
            row->run(gtk_switch_get_active(toggle) ? rows::Action::TurnOn : rows::Action::TurnOff);
        }),
        this);
    m_connected.push_back(m_switch);
    gtk_box_pack_start(GTK_BOX(box), m_switch, FALSE, FALSE, 0);

    // Both the function and the widget it returns are optional; without either the row has no
    // thumbnail and the texts move up to the switch.
    if (auto& make = m_page.services().makeThumbnail) {
        if (GtkWidget* thumbnail = make(m_copy)) {
            gtk_widget_set_valign(thumbnail, GTK_ALIGN_CENTER);
            gtk_box_pack_start(GTK_BOX(box), thumbnail, FALSE, FALSE, 0);
        }
    }

    GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_widget_set_valign(texts, GTK_ALIGN_CENTER);
    GtkWidget* titleLine = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    m_name = label({}, { "zembrio-heading" });
    gtk_label_set_ellipsize(GTK_LABEL(m_name), PANGO_ELLIPSIZE_END);
    m_summary = label({}, { "dim-label" });
    gtk_label_set_ellipsize(GTK_LABEL(m_summary), PANGO_ELLIPSIZE_END);
    m_badge = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_pack_start(GTK_BOX(titleLine), m_name, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(titleLine), m_summary, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(titleLine), m_badge, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(texts), titleLine, FALSE, FALSE, 0);
    // Shortened in the middle, so that both the beginning and the end of a long origin stay
    // readable.
    m_origin = label({}, { "dim-label", "zembrio-caption" });
    gtk_label_set_ellipsize(GTK_LABEL(m_origin), PANGO_ELLIPSIZE_MIDDLE);
    gtk_box_pack_start(GTK_BOX(texts), m_origin, FALSE, FALSE, 0);

    m_errorBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    m_error = label({}, { "zembrio-caption", "zembrio-error", "zembrio-monospace" });
    gtk_label_set_selectable(GTK_LABEL(m_error), TRUE);
    gtk_label_set_line_wrap(GTK_LABEL(m_error), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(m_error), PANGO_WRAP_WORD_CHAR);
    // The limit of four lines works only together with wrapping and an ellipsis, which is why all
    // three are set. A long error then cannot stretch the row without bound.
    gtk_label_set_lines(GTK_LABEL(m_error), 4);
    gtk_label_set_ellipsize(GTK_LABEL(m_error), PANGO_ELLIPSIZE_END);
    gtk_label_set_width_chars(GTK_LABEL(m_error), 36);
    gtk_label_set_max_width_chars(GTK_LABEL(m_error), 60);
    gtk_box_pack_start(GTK_BOX(m_errorBox), m_error, FALSE, FALSE, 0);
    GtkWidget* copyError = labelledButton(rows::copyErrorTitle, "doc.on.doc");
    addClass(copyError, "zembrio-caption");
    gtk_widget_set_halign(copyError, GTK_ALIGN_START);
    // Looks at m_state at the time of the click, so it reports the error now shown and not the one
    // present when the row was made. Without an error nothing is copied.
    g_signal_connect(copyError, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
        auto* row = static_cast<CopyRow*>(data);
        if (row->m_state.error)
            rows::copyFixReport(
                row->m_copy, row->m_page.store(), *row->m_state.error, row->m_page.services().pasteboard);
    }),
        this);
    m_connected.push_back(copyError);
    gtk_box_pack_start(GTK_BOX(m_errorBox), copyError, FALSE, FALSE, 0);
    // The order matters: the children are shown first, then the box is shut off from show_all.
    // Otherwise rebuild()'s show_all over the list would open the error box on rows without an
    // error. Afterwards update() alone decides whether it is visible.
    gtk_widget_show_all(m_errorBox);
    gtk_widget_set_no_show_all(m_errorBox, TRUE);
    gtk_box_pack_start(GTK_BOX(texts), m_errorBox, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), texts, TRUE, TRUE, 0);

    // Column 0 is the title, column 1 says whether the line is the divider. The combo box takes
    // its own reference to the store, so the local one may end with the constructor.
    auto store = GObjectPtr<GtkListStore>::adopt(gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_BOOLEAN));
    m_picker = gtk_combo_box_new_with_model(GTK_TREE_MODEL(store.get()));
    GtkCellRenderer* text = gtk_cell_renderer_text_new();
    g_object_set(text, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(m_picker), text, TRUE);
    gtk_cell_layout_add_attribute(GTK_CELL_LAYOUT(m_picker), text, "text", 0);
    gtk_combo_box_set_row_separator_func(
        GTK_COMBO_BOX(m_picker),
        [](GtkTreeModel* model, GtkTreeIter* iter, gpointer) -> gboolean {
            gboolean divider = FALSE;
            gtk_tree_model_get(model, iter, 1, &divider, -1);
            return divider;
        },
        nullptr, nullptr);
    gtk_widget_set_size_request(m_picker, pickerWidth, -1);
    gtk_widget_set_valign(m_picker, GTK_ALIGN_CENTER);
    gtk_widget_set_tooltip_text(m_picker, rows::displayTitle);
    // Turns a position in the combo box into an item. With dividerBefore = 2 the model reads item
    // 0, item 1, divider, item 2, so position 3 becomes index 2 while position 1 stays 1. The
    // bounds check below drops any position that has no item.
    g_signal_connect(m_picker, "changed", G_CALLBACK(+[](GtkComboBox* picker, gpointer data) {
        auto* row = static_cast<CopyRow*>(data);
        if (row->m_updating)
            return;
        int active = gtk_combo_box_get_active(picker);
        if (active < 0)
            return;
        // The divider takes one place in the combo box's model.
        auto index = static_cast<std::size_t>(active);
        const auto& shown = row->m_shownPicker;
        if (shown.dividerBefore && index > *shown.dividerBefore)
            --index;
        if (index < shown.items.size())
            rows::chooseScreen(row->m_copy, row->m_page.store(), shown.items[index].value);
    }),
        this);
    m_connected.push_back(m_picker);
    gtk_box_pack_start(GTK_BOX(box), m_picker, FALSE, FALSE, 0);

    // The callback has to be a plain function pointer and cannot capture the action, so the action
    // travels as data on the button. The button is also entered in m_connected, as its handler's
    // data is this row.
    auto connectAction = [this](GtkWidget* button, rows::Action action) {
        g_object_set_data(G_OBJECT(button), indexKey, GINT_TO_POINTER(static_cast<int>(action)));
        g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* button, gpointer data) {
            auto action
                = static_cast<rows::Action>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), indexKey)));
            static_cast<CopyRow*>(data)->run(action);
        }),
            this);
        m_connected.push_back(button);
    };
    if (m_state.isJSX) {
        m_settings = symbolButton("slider.horizontal.3", rows::settingsTooltip);
        connectAction(m_settings, rows::Action::EditSettings);
        gtk_box_pack_start(GTK_BOX(box), m_settings, FALSE, FALSE, 0);
    }
    if (m_settings)
        gtk_size_group_add_widget(m_page.buttons(), m_settings);
    GtkWidget* duplicate = symbolButton("plus.square.on.square", rows::duplicateTooltip);
    connectAction(duplicate, rows::Action::Duplicate);
    gtk_box_pack_start(GTK_BOX(box), duplicate, FALSE, FALSE, 0);
    m_reset = symbolButton("arrow.uturn.backward", rows::resetTooltip);
    connectAction(m_reset, rows::Action::ResetPosition);
    gtk_box_pack_start(GTK_BOX(box), m_reset, FALSE, FALSE, 0);
    GtkWidget* reveal = symbolButton("folder", rows::revealTitle());
    connectAction(reveal, rows::Action::Reveal);
    gtk_box_pack_start(GTK_BOX(box), reveal, FALSE, FALSE, 0);
    // Rows without a settings or delete button keep the place empty, so the pickers line up.
    if (!m_settings)
        gtk_box_pack_start(GTK_BOX(box), m_page.placeholder(), FALSE, FALSE, 0);
    if (m_deletable == rows::Deletable::Yes) {
        GtkWidget* remove = symbolButton("trash", rows::deleteTooltip);
        connectAction(remove, rows::Action::Delete);
        gtk_size_group_add_widget(m_page.buttons(), remove);
        gtk_box_pack_start(GTK_BOX(box), remove, FALSE, FALSE, 0);
    } else {
        gtk_box_pack_start(GTK_BOX(box), m_page.placeholder(), FALSE, FALSE, 0);
    }
    // Needs all the widgets above, so it comes last. It also fills the picker for the first time
    // from the screens the page has already read.
    update(m_page.displays());
}

// Reads the copy's state again and writes it to the existing widgets without replacing the row,
// which lets an open settings popover stay open. The whole write runs under m_updating, so none of
// it reaches the store as a user's choice.
void CopyRow::update(const std::vector<DisplayInfo>& displays)
{
    m_state = rows::row(m_copy, m_page.store(), m_deletable);
    m_updating = true;
    gtk_switch_set_active(GTK_SWITCH(m_switch), m_state.enabled);
    gtk_widget_set_tooltip_text(m_switch, m_state.enabled ? rows::onTooltip : rows::offTooltip);
    gtk_label_set_text(GTK_LABEL(m_name), m_state.name.c_str());
    gtk_label_set_text(GTK_LABEL(m_summary), m_state.summary.value_or("").c_str());
    gtk_widget_set_visible(m_summary, m_state.summary.has_value());
    auto badge = rows::badge(m_state.status);
    // An unchanged badge keeps its icon. Otherwise the old icon is destroyed first, and a copy
    // that no longer has a badge is left with an empty, hidden box.
    if (badge != m_shownBadge) {
        gtk_container_foreach(
            GTK_CONTAINER(m_badge), [](GtkWidget* child, gpointer) { gtk_widget_destroy(child); }, nullptr);
        if (badge) {
            GtkWidget* symbol = symbolImage(badge->symbol, GTK_ICON_SIZE_MENU);
            addClass(
                symbol, badge->tone == rows::Badge::Tone::Success ? "zembrio-success" : "zembrio-warning");
            gtk_widget_set_tooltip_text(symbol, badge->tooltip);
            // Needed here because an in-place update is not followed by a show_all that would make
            // the new icon visible.
            gtk_widget_show(symbol);
            gtk_box_pack_start(GTK_BOX(m_badge), symbol, FALSE, FALSE, 0);
        }
        m_shownBadge = badge;
    }
    gtk_widget_set_visible(m_badge, badge.has_value());
    gtk_label_set_text(GTK_LABEL(m_origin), m_state.origin.c_str());
    gtk_label_set_text(GTK_LABEL(m_error), m_state.error.value_or("").c_str());
    gtk_widget_set_visible(m_errorBox, m_state.error.has_value());
    // Has to stay inside the m_updating section: choosing the active line emits "changed", which
    // would otherwise store a screen.
    fillPicker(rows::screenPicker(m_state.screen, displays));
    gtk_widget_set_sensitive(m_picker, m_state.enabled);
    gtk_widget_set_sensitive(m_reset, m_state.canResetPosition);
    m_updating = false;
}

// Makes the combo box match the picker. The lines are replaced only when they differ, so an
// ordinary refresh leaves them alone and just sets the choice. The test for an empty model covers
// the first call, when nothing has been filled in yet.
void CopyRow::fillPicker(const rows::ScreenPicker& picker)
{
    auto* model = GTK_LIST_STORE(gtk_combo_box_get_model(GTK_COMBO_BOX(m_picker)));
    if (picker.items != m_shownPicker.items || picker.dividerBefore != m_shownPicker.dividerBefore
        || gtk_tree_model_iter_n_children(GTK_TREE_MODEL(model), nullptr) == 0) {
        gtk_list_store_clear(model);
        for (std::size_t i = 0; i < picker.items.size(); ++i) {
            // An unset dividerBefore equals no index, so the list then has no divider.
            if (picker.dividerBefore == i)
                gtk_list_store_insert_with_values(model, nullptr, -1, 0, "", 1, TRUE, -1);
            gtk_list_store_insert_with_values(
                model, nullptr, -1, 0, picker.items[i].title.c_str(), 1, FALSE, -1);
        }
    }
    m_shownPicker = picker;
    // -1 leaves the combo box without a choice. Otherwise the item's index is moved past the
    // divider, the reverse of the "changed" handler: with dividerBefore = 2, item 2 goes to
    // position 3 and item 1 stays at 1.
    int active = -1;
    if (picker.chosen) {
        active = static_cast<int>(*picker.chosen);
        if (picker.dividerBefore && *picker.chosen >= *picker.dividerBefore)
            ++active;
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(m_picker), active);
}

// Actions that change the store do not touch the widgets here; the store's notice schedules the
// page's refresh, which brings the row up to date. Deleting goes through the page, because the
// question must wait until the handler has returned.
void CopyRow::run(rows::Action action)
{
    auto& store = m_page.store();
    auto& services = m_page.services();
    switch (action) {
    case rows::Action::TurnOn:
        rows::turnOn(m_copy, store);
        return;
    case rows::Action::TurnOff:
        rows::turnOff(m_copy, store);
        return;
    case rows::Action::EditSettings:
        openSettings();
        return;
    case rows::Action::Duplicate:
        rows::duplicate(m_copy, store);
        return;
    case rows::Action::ResetPosition:
        rows::resetPosition(m_copy, store);
        return;
    case rows::Action::OpenCode:
        // Opening takes the file as a URI, revealing takes the path itself.
        services.workspace.open(fileAddress(m_state.file));
        return;
    case rows::Action::Reveal:
        services.workspace.reveal(m_state.file);
        return;
    case rows::Action::Delete:
        m_page.requestDelete(m_copy.widget);
        return;
    }
}

// Does nothing for a row without a settings button or when the services supply no form maker. The
// popover is made on first use and kept; its contents are new at each opening, so the form starts
// from the current settings.
void CopyRow::openSettings()
{
    auto& make = m_page.services().makeSettingsForm;
    if (!m_settings || !make)
        return;
    if (!m_popover) {
        m_popover = gtk_popover_new(m_settings);
        gtk_popover_set_position(GTK_POPOVER(m_popover), GTK_POS_LEFT);
        // Closing drops the form; the next opening makes it again from the store.
        g_signal_connect(m_popover, "closed", G_CALLBACK(+[](GtkPopover* popover, gpointer) {
            // A popover holds one child. The old body has to go on closing so that the next
            // opening can add its own.
            if (GtkWidget* body = gtk_bin_get_child(GTK_BIN(popover)))
                gtk_widget_destroy(body);
        }),
            nullptr);
    }
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_widget_set_size_request(scrolled, popoverWidth, popoverHeight);
    gtk_container_add(GTK_CONTAINER(scrolled), make(m_copy));
    gtk_container_add(GTK_CONTAINER(m_popover), scrolled);
    gtk_widget_show_all(scrolled);
    gtk_popover_popup(GTK_POPOVER(m_popover));
}

// Builds a new menu from the last shown state. With an event it opens at the pointer; with null,
// as from the menu key, it opens below the row, aligned to its start.
void CopyRow::popUpMenu(const GdkEvent* event)
{
    GtkWidget* menu = gtk_menu_new();
    for (const auto& item : rows::menu(m_state)) {
        if (item.dividerBefore)
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
        GtkWidget* entry = gtk_menu_item_new_with_label(item.title.c_str());
        gtk_widget_set_sensitive(entry, item.enabled);
        if (item.destructive)
            addClass(entry, "zembrio-error");
        // Action and copy id are stored on the entry, and the handler gets the page widget instead
        // of this row. It thus keeps no pointer to a CopyRow that a refresh might delete.
        g_object_set_data(G_OBJECT(entry), indexKey, GINT_TO_POINTER(static_cast<int>(item.action)));
        setCopyID(entry, m_copy.id);
        // The row may be made again while the menu is open: the entry finds its row by the copy id.
        g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* entry, gpointer page) {
            auto* list = WidgetListPage::of(page);
            if (!list)
                return;
            auto action
                = static_cast<rows::Action>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(entry), indexKey)));
            list->runOnCopy(copyIDOf(entry), action);
        }),
            m_page.page());
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    }
    gtk_widget_show_all(menu);
    // One menu per row at a time; the row's widget takes the last one with it.
    if (m_menu)
        gtk_widget_destroy(m_menu);
    m_menu = menu;
    // Attaching ties the menu to the row's widget, so it is destroyed along with the row.
    gtk_menu_attach_to_widget(GTK_MENU(menu), m_row, nullptr);
    if (event)
        gtk_menu_popup_at_pointer(GTK_MENU(menu), event);
    else
        gtk_menu_popup_at_widget(
            GTK_MENU(menu), m_row, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

// The order is fixed: refresh() writes to widgets that build() makes. The observers are connected
// before the first refresh, so no change can fall between the two unnoticed.
WidgetListPage::WidgetListPage(AppModel& model, const WidgetListServices& services, GtkBox* page)
    : m_model(model)
    , m_services(services)
    , m_page(GTK_WIDGET(page))
{
    build();
    m_observations.push_back(store().observe([this](WidgetStore::Property) { m_refresh.schedule(); }));
    m_observations.push_back(m_services.displays.changed.connect([this] { m_refresh.schedule(); }));
    refresh();
}

// Lays out the page from top to bottom: the stack with list or empty state, the selection bar, a
// divider and the bottom bar. Handlers are given the page widget as data and find this object
// through of(), so they do nothing once it is gone. Rows and texts that depend on the store come
// from refresh().
void WidgetListPage::build()
{
    GtkBox* page = GTK_BOX(m_page);
    // The list and its sort bar, or the empty state in their place.
    m_content = gtk_stack_new();
    gtk_stack_set_homogeneous(GTK_STACK(m_content), FALSE);
    // The empty state sits in the middle of the list's place.
    gtk_widget_set_size_request(m_content, -1, listHeight);
    gtk_box_pack_start(page, m_content, TRUE, TRUE, 0);

    GtkWidget* listed = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    GtkWidget* sortBar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_margin_start(sortBar, 12);
    gtk_widget_set_margin_end(sortBar, 12);
    gtk_widget_set_margin_top(sortBar, 8);
    m_sort = gtk_combo_box_text_new();
    // The raw value serves as the entry's id, which lets refresh() select by id and the handler
    // below turn the id back into a WidgetSort.
    for (WidgetSort sort : WidgetSort::allCases)
        gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(m_sort), std::string(sort.rawValue()).c_str(),
            std::string(sort.title()).c_str());
    // Ignores the signal when refresh() sets the stored order, as well as an empty choice or an id
    // that is no known order.
    g_signal_connect(m_sort, "changed", G_CALLBACK(+[](GtkComboBox* picker, gpointer page) {
        auto* list = WidgetListPage::of(page);
        const char* id = gtk_combo_box_get_active_id(picker);
        if (!list || list->updating() || !id)
            return;
        if (auto sort = WidgetSort::fromRaw(id))
            list->chooseSort(*sort);
    }),
        m_page);
    // Packed from the end, so the picker stands outermost and the caption, packed second, stands
    // before it.
    gtk_box_pack_end(GTK_BOX(sortBar), m_sort, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(sortBar), label(list::sortTitle, { "dim-label" }), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(listed), sortBar, FALSE, FALSE, 0);

    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    // Together with the maximum and the natural height this gives the list's range: rows needing
    // 200 pixels ask for 420, rows needing 500 ask for 500, and rows needing 900 ask for 640 and
    // scroll.
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scrolled), listHeight);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scrolled), maximumListHeight);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), TRUE);
    gtk_widget_set_margin_start(scrolled, 12);
    gtk_widget_set_margin_end(scrolled, 12);
    gtk_widget_set_margin_bottom(scrolled, 12);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
    m_list = GTK_LIST_BOX(gtk_list_box_new());
    gtk_list_box_set_selection_mode(m_list, GTK_SELECTION_MULTIPLE);
    gtk_list_box_set_activate_on_single_click(m_list, FALSE);
    // A bold heading above the first row of each section.
    gtk_list_box_set_header_func(
        m_list,
        [](GtkListBoxRow* row, GtkListBoxRow* before, gpointer) {
            // Compares the row's section with that of the row before it. The first row compares
            // with 0 and so gets a heading; a row in the same section as its neighbour loses any
            // heading it had. This relies on the rows of a section standing together, as rebuild()
            // adds them.
            int section = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(row), sectionKey));
            int previous = before ? GPOINTER_TO_INT(g_object_get_data(G_OBJECT(before), sectionKey)) : 0;
            if (section == previous) {
                gtk_list_box_row_set_header(row, nullptr);
                return;
            }
            // A heading already there is kept, since its text depends on the row's section, which
            // does not change.
            if (gtk_list_box_row_get_header(row))
                return;
            GtkWidget* title = label(heading(static_cast<Section>(section)), { "zembrio-heading" });
            gtk_widget_set_margin_start(title, 12);
            gtk_widget_set_margin_top(title, before ? 18 : 8);
            gtk_widget_set_margin_bottom(title, 6);
            // The list does not show a header widget by itself.
            gtk_widget_show(title);
            gtk_list_box_row_set_header(row, title);
        },
        nullptr, nullptr);
    // Skipped while the page changes the list itself; rebuild() and clearSelection() bring the
    // selection up to date on their own.
    g_signal_connect(m_list, "selected-rows-changed", G_CALLBACK(+[](GtkListBox*, gpointer page) {
        if (auto* list = WidgetListPage::of(page); list && !list->updating())
            list->selectionChanged();
    }),
        m_page);
    g_signal_connect(m_list, "button-press-event",
        G_CALLBACK(+[](GtkWidget* widget, GdkEventButton* event, gpointer page) -> gboolean {
            auto* list = WidgetListPage::of(page);
            // Anything but a plain press of the secondary button is passed on by returning FALSE,
            // so the list's own selection by click keeps working. TRUE is returned only once a
            // menu has been opened.
            if (!list || event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_SECONDARY)
                return FALSE;
            GtkListBoxRow* row = gtk_list_box_get_row_at_y(GTK_LIST_BOX(widget), static_cast<int>(event->y));
            if (!row)
                return FALSE;
            if (auto* copyRow = list->rowAt(row)) {
                copyRow->popUpMenu(reinterpret_cast<const GdkEvent*>(event));
                return TRUE;
            }
            // No CopyRow, so the row is a classic widget or a footer. The widget is looked up by
            // the row's id, and the menu opens only if the store has it and it is of the legacy
            // kind.
            auto id = copyIDOf(row);
            if (auto widget = list->store().widget(id); widget && widget->kind == Widget::Kind::Legacy) {
                list->popUpClassicMenu(*widget, reinterpret_cast<const GdkEvent*>(event));
                return TRUE;
            }
            return FALSE;
        }),
        m_page);
    // The menu key opens the menu of the row that has the focus.
    g_signal_connect(m_list, "popup-menu", G_CALLBACK(+[](GtkWidget* widget, gpointer page) -> gboolean {
        auto* list = WidgetListPage::of(page);
        GtkWidget* focused = gtk_container_get_focus_child(GTK_CONTAINER(widget));
        // The type check also covers the case of no focused child, as it is false for null.
        if (!list || !GTK_IS_LIST_BOX_ROW(focused))
            return FALSE;
        // There is no pointer event here, so null is passed and the menu opens at the row.
        if (auto* copyRow = list->rowAt(GTK_LIST_BOX_ROW(focused))) {
            copyRow->popUpMenu(nullptr);
            return TRUE;
        }
        return FALSE;
    }),
        m_page);
    gtk_container_add(GTK_CONTAINER(scrolled), GTK_WIDGET(m_list));
    gtk_box_pack_start(GTK_BOX(listed), scrolled, TRUE, TRUE, 0);
    // A stack shows only a visible child.
    gtk_widget_show_all(listed);
    gtk_stack_add_named(GTK_STACK(m_content), listed, "list");

    GtkWidget* empty = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_valign(empty, GTK_ALIGN_CENTER);
    gtk_widget_set_halign(empty, GTK_ALIGN_CENTER);
    GtkWidget* icon = symbolImage("square.stack.3d.down.right", GTK_ICON_SIZE_DIALOG);
    addClass(icon, "dim-label");
    gtk_box_pack_start(GTK_BOX(empty), icon, FALSE, FALSE, 0);
    GtkWidget* title = gtk_label_new(list::emptyTitle);
    addClass(title, "zembrio-heading");
    addClass(title, "zembrio-large");
    gtk_box_pack_start(GTK_BOX(empty), title, FALSE, FALSE, 0);
    GtkWidget* description = gtk_label_new(list::emptyDescription);
    addClass(description, "dim-label");
    gtk_label_set_line_wrap(GTK_LABEL(description), TRUE);
    gtk_label_set_justify(GTK_LABEL(description), GTK_JUSTIFY_CENTER);
    gtk_box_pack_start(GTK_BOX(empty), description, FALSE, FALSE, 0);
    GtkWidget* actions = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_halign(actions, GTK_ALIGN_CENTER);
    GtkWidget* browse = gtk_button_new_with_label(list::browseGalleryTitle);
    GtkWidget* openFolder = gtk_button_new_with_label(list::openWidgetsFolderTitle);
    gtk_box_pack_start(GTK_BOX(actions), browse, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(actions), openFolder, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(empty), actions, FALSE, FALSE, 0);
    gtk_widget_show_all(empty);
    gtk_stack_add_named(GTK_STACK(m_content), empty, "empty");

    // The selection bar, under a divider, shown while selected copies remain.
    m_selectionBar = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(
        GTK_BOX(m_selectionBar), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE, 0);
    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_widget_set_margin_start(bar, 12);
    gtk_widget_set_margin_end(bar, 12);
    gtk_widget_set_margin_top(bar, 8);
    gtk_widget_set_margin_bottom(bar, 8);
    m_selectionCount = label({}, { "zembrio-medium" });
    gtk_box_pack_start(GTK_BOX(bar), m_selectionCount, FALSE, FALSE, 0);
    m_themeButton = gtk_menu_button_new();
    gtk_button_set_label(GTK_BUTTON(m_themeButton), list::themeMenuTitle);
    gtk_box_pack_start(GTK_BOX(bar), m_themeButton, FALSE, FALSE, 0);
    GtkWidget* remove = gtk_button_new_with_label(list::removeFromDesktopTitle);
    addClass(remove, "destructive-action");
    g_signal_connect(remove, "clicked", G_CALLBACK(+[](GtkButton*, gpointer page) {
        if (auto* list = WidgetListPage::of(page))
            list->confirmRemoval();
    }),
        m_page);
    gtk_box_pack_start(GTK_BOX(bar), remove, FALSE, FALSE, 0);
    GtkWidget* clear = gtk_button_new_with_label(list::clearTitle);
    g_signal_connect(clear, "clicked", G_CALLBACK(+[](GtkButton*, gpointer page) {
        if (auto* list = WidgetListPage::of(page))
            list->clearSelection();
    }),
        m_page);
    gtk_box_pack_end(GTK_BOX(bar), clear, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(m_selectionBar), bar, FALSE, FALSE, 0);
    addClass(m_selectionBar, "background");
    // The settings window calls show_all over its pages, which would otherwise show the bar with
    // nothing selected. updateSelectionBar() lifts this for a moment when the bar is due.
    gtk_widget_set_no_show_all(m_selectionBar, TRUE);
    gtk_box_pack_start(page, m_selectionBar, FALSE, FALSE, 0);

    gtk_box_pack_start(page, gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE, 0);
    GtkWidget* bottom = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(bottom), 10);
    m_folder = label({}, { "dim-label", "zembrio-caption" });
    gtk_label_set_ellipsize(GTK_LABEL(m_folder), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_single_line_mode(GTK_LABEL(m_folder), TRUE);
    gtk_box_pack_start(GTK_BOX(bottom), m_folder, TRUE, TRUE, 0);
    GtkWidget* refreshAll = labelledButton(list::refreshAllTitle, "arrow.clockwise");
    GtkWidget* folder = labelledButton(list::openFolderTitle, "folder");
    GtkWidget* gallery = labelledButton(list::galleryTitle, "square.grid.2x2");
    gtk_box_pack_start(GTK_BOX(bottom), refreshAll, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bottom), folder, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bottom), gallery, FALSE, FALSE, 0);
    gtk_box_pack_start(page, bottom, FALSE, FALSE, 0);

    g_signal_connect(refreshAll, "clicked", G_CALLBACK(+[](GtkButton*, gpointer page) {
        if (auto* list = WidgetListPage::of(page))
            list->model().desktop().refreshAll();
    }),
        m_page);
    // The bottom bar's button and the one in the empty state share this handler.
    for (GtkWidget* button : { folder, openFolder }) {
        g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer page) {
            if (auto* list = WidgetListPage::of(page))
                list->model().openWidgetsFolder();
        }),
            m_page);
    }
    for (GtkWidget* button : { gallery, browse }) {
        // The gallery window is offered once there is one.
        gtk_widget_set_sensitive(button, bool(m_services.openGallery));
        g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer page) {
            if (auto* list = WidgetListPage::of(page); list && list->services().openGallery)
                list->services().openGallery();
        }),
            m_page);
    }
}

// Brings the page in line with the store, the stored sort order and the connected screens. It runs
// from the constructor, from the idle call after a change, and directly when an order is chosen.
void WidgetListPage::refresh()
{
    // Read first, because rows made in rebuild() take the screens from displays() in their
    // constructor.
    m_displays = m_services.displays.displays();
    auto sort = WidgetSort::stored(m_model.defaults());
    auto sections = list::sections(store(), sort);
    // Setting the sort picker emits "changed"; without the flag that would store the order and
    // call refresh() again from within itself.
    m_updating = true;
    gtk_combo_box_set_active_id(GTK_COMBO_BOX(m_sort), std::string(sort.rawValue()).c_str());
    gtk_label_set_text(GTK_LABEL(m_folder), AppPaths::displayPath(store().folder()).c_str());
    gtk_stack_set_visible_child_name(GTK_STACK(m_content), sections.empty() ? "empty" : "list");
    m_updating = false;

    // A key is the section's word and the id, as in "own clock". A copy that moves to another
    // section, or to another place in the order, changes the list of keys and causes a rebuild; a
    // new name or state alone does not.
    std::vector<std::string> keys;
    for (const auto& copy : sections.community)
        keys.push_back("community " + copy.id);
    for (const auto& copy : sections.own)
        keys.push_back("own " + copy.id);
    for (const auto& widget : sections.classic)
        keys.push_back("classic " + widget.id);
    if (keys != m_shownKeys) {
        rebuild(sections);
        m_shownKeys = std::move(keys);
    } else {
        for (auto& row : m_rows)
            row->update(m_displays);
    }
    // Runs in both cases, since a store change can alter the number of selected copies or the
    // desktop theme named in the menu without changing a row.
    updateSelectionBar();
}

// Replaces all rows and footers, then restores the selection from m_selection. The sections must
// be added in one run each, as headings are placed by comparing neighbours.
void WidgetListPage::rebuild(const list::Sections& sections)
{
    m_updating = true;
    // The rows let go of their widgets' handlers before the widgets go.
    m_rows.clear();
    // gtk_container_get_children returns a list of its own, so destroying the children does not
    // disturb the loop; the pointer frees that list afterwards.
    GUniquePtr<GList> children(gtk_container_get_children(GTK_CONTAINER(m_list)));
    for (GList* child = children.get(); child; child = child->next)
        gtk_widget_destroy(GTK_WIDGET(child->data));
    addCopyRows(sections.community, Section::Community);
    if (!sections.community.empty())
        addFooter(list::communityFooter, Section::Community);
    addCopyRows(sections.own, Section::Own);
    for (const auto& widget : sections.classic)
        addClassicRow(widget);
    if (!sections.classic.empty())
        addFooter(list::classicFooter, Section::Classic);
    // The new rows are still hidden at this point. Error boxes are exempt from show_all and keep
    // the visibility that update() gave them.
    gtk_widget_show_all(GTK_WIDGET(m_list));
    // The rows selected before are selected again.
    for (const auto& row : m_rows) {
        // m_updating must still be set here. With A and B selected before, selecting A emits
        // "selected-rows-changed", and selectionChanged() would find B not yet selected and erase
        // it from m_selection.
        if (m_selection.contains(row->copy().id))
            gtk_list_box_select_row(m_list, GTK_LIST_BOX_ROW(row->widget()));
    }
    m_updating = false;
}

void WidgetListPage::addCopyRows(const std::vector<WidgetCopy>& copies, Section section)
{
    for (const auto& copy : copies) {
        // A delete button goes to rows in the Own section whose copy has no number; numbered
        // copies and community widgets get an empty place instead.
        auto deletable
            = section == Section::Own && !copy.number() ? rows::Deletable::Yes : rows::Deletable::No;
        auto row = std::make_unique<CopyRow>(*this, copy, deletable);
        // Set before the row joins the list, because the header function reads it and would take a
        // row without it for section 0.
        g_object_set_data(G_OBJECT(row->widget()), sectionKey, GINT_TO_POINTER(static_cast<int>(section)));
        gtk_container_add(GTK_CONTAINER(m_list), row->widget());
        m_rows.push_back(std::move(row));
    }
}

// Classic rows cannot be selected and have no CopyRow, so refresh() does not update them in place;
// they change when the list is rebuilt. Their buttons carry the widget's id and look the widget up
// at the click, and do nothing if it has gone.
void WidgetListPage::addClassicRow(const Widget& widget)
{
    GtkWidget* row = gtk_list_box_row_new();
    gtk_list_box_row_set_selectable(GTK_LIST_BOX_ROW(row), FALSE);
    gtk_widget_set_name(row, ("widget-row-" + widget.id).c_str());
    setCopyID(row, widget.id);
    g_object_set_data(G_OBJECT(row), sectionKey, GINT_TO_POINTER(static_cast<int>(Section::Classic)));
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_margin_top(box, 4);
    gtk_widget_set_margin_bottom(box, 4);
    gtk_widget_set_margin_start(box, 6);
    gtk_widget_set_margin_end(box, 6);
    addClass(box, "dim-label");
    GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_box_pack_start(GTK_BOX(texts), label(widget.name()), FALSE, FALSE, 0);
    gtk_box_pack_start(
        GTK_BOX(texts), label(widget.relativePath, { "dim-label", "zembrio-caption" }), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), texts, TRUE, TRUE, 0);
    GtkWidget* reveal = symbolButton("folder", {});
    GtkWidget* remove = symbolButton("trash", rows::deleteTooltip);
    gtk_box_pack_start(GTK_BOX(box), reveal, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), remove, FALSE, FALSE, 0);
    setCopyID(reveal, widget.id);
    setCopyID(remove, widget.id);
    g_signal_connect(reveal, "clicked", G_CALLBACK(+[](GtkButton* button, gpointer page) {
        auto* list = WidgetListPage::of(page);
        if (!list)
            return;
        if (auto widget = list->store().widget(copyIDOf(button)))
            list->services().workspace.reveal(list->store().root(*widget) / widget->relativePath);
    }),
        m_page);
    g_signal_connect(remove, "clicked", G_CALLBACK(+[](GtkButton* button, gpointer page) {
        auto* list = WidgetListPage::of(page);
        if (!list)
            return;
        if (auto widget = list->store().widget(copyIDOf(button)))
            list->requestDelete(*widget);
    }),
        m_page);
    gtk_container_add(GTK_CONTAINER(row), box);
    gtk_container_add(GTK_CONTAINER(m_list), row);
}

// A footer is a list row of its own that can be neither selected nor activated. It carries the
// section it closes: without that it would differ from the row above and get a heading.
void WidgetListPage::addFooter(const char* text, Section section)
{
    GtkWidget* row = gtk_list_box_row_new();
    gtk_list_box_row_set_selectable(GTK_LIST_BOX_ROW(row), FALSE);
    gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), FALSE);
    g_object_set_data(G_OBJECT(row), sectionKey, GINT_TO_POINTER(static_cast<int>(section)));
    GtkWidget* caption = form::caption(text);
    gtk_widget_set_margin_start(caption, 12);
    gtk_widget_set_margin_end(caption, 12);
    gtk_widget_set_margin_top(caption, 4);
    gtk_widget_set_margin_bottom(caption, 6);
    gtk_container_add(GTK_CONTAINER(row), caption);
    gtk_container_add(GTK_CONTAINER(m_list), row);
}

// Null for classic rows and footers, which are not in m_rows; the callers use this to tell the
// kinds of rows apart.
CopyRow* WidgetListPage::rowAt(GtkListBoxRow* widget)
{
    for (auto& row : m_rows) {
        if (row->widget() == GTK_WIDGET(widget))
            return row.get();
    }
    return nullptr;
}

// Does nothing when the copy no longer has a row, as can happen while its menu is open. The loop
// ends with the action.
void WidgetListPage::runOnCopy(const std::string& copyID, rows::Action action)
{
    for (auto& row : m_rows) {
        if (row->copy().id == copyID)
            return row->run(action);
    }
}

// Attached to the page and not to the row, so a rebuild does not take the menu away while it is
// open. The previous one is destroyed here, which leaves at most one classic menu.
void WidgetListPage::popUpClassicMenu(const Widget& widget, const GdkEvent* event)
{
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* entry = gtk_menu_item_new_with_label(rows::deleteTitle);
    addClass(entry, "zembrio-error");
    setCopyID(entry, widget.id);
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* entry, gpointer page) {
        auto* list = WidgetListPage::of(page);
        if (!list)
            return;
        if (auto widget = list->store().widget(copyIDOf(entry)))
            list->requestDelete(*widget);
    }),
        m_page);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    gtk_widget_show_all(menu);
    if (m_classicMenu)
        gtk_widget_destroy(m_classicMenu);
    m_classicMenu = menu;
    gtk_menu_attach_to_widget(GTK_MENU(menu), m_page, nullptr);
    gtk_menu_popup_at_pointer(GTK_MENU(menu), event);
}

// Keeps its own copy of the widget, since callers pass the result of a lookup that ends with their
// handler. The question follows in the idle call: deleting can rebuild the list, including the
// button that was just clicked.
void WidgetListPage::requestDelete(const Widget& widget)
{
    m_pendingDelete = widget;
    m_delete.schedule();
}

// Merges the state of the shown rows into m_selection instead of replacing it.
void WidgetListPage::selectionChanged()
{
    // Ids of copies no longer shown stay in the selection; the shown rows say what is selected of theirs.
    for (const auto& row : m_rows) {
        if (gtk_list_box_row_is_selected(GTK_LIST_BOX_ROW(row->widget())))
            m_selection.insert(row->copy().id);
        else
            m_selection.erase(row->copy().id);
    }
    updateSelectionBar();
}

// The order is saved first because refresh() reads it back from the defaults. Running at once is
// possible here: a refresh replaces rows, not the picker whose signal is being handled.
void WidgetListPage::chooseSort(WidgetSort sort)
{
    sort.store(m_model.defaults());
    refresh();
}

// The copies are worked out at the click, so a selection that changes before the question appears
// does not change what it covers.
void WidgetListPage::confirmRemoval()
{
    m_barCopies = list::selectedCopies(m_selection, store());
    m_removal.schedule();
}

// Also forgets ids whose copies are not shown. The unselect signal is muted by m_updating, so the
// bar is updated here by hand, once.
void WidgetListPage::clearSelection()
{
    m_selection.clear();
    m_updating = true;
    gtk_list_box_unselect_all(m_list);
    m_updating = false;
    updateSelectionBar();
}

// No theme stands for the menu's desktop entry. The selected copies are worked out when the entry
// is chosen, not when the menu was made.
void WidgetListPage::setTheme(std::optional<WidgetTheme> theme)
{
    list::setTheme(theme, list::selectedCopies(m_selection, store()), store());
}

// Counts the copies that list::selectedCopies finds, not the size of m_selection, which may still
// hold ids of copies no longer shown.
void WidgetListPage::updateSelectionBar()
{
    auto selected = list::selectedCopies(m_selection, store());
    gtk_label_set_text(GTK_LABEL(m_selectionCount), list::selectionCount(selected.size()).c_str());
    // Made again each time because the first entry's title is taken from the store. The button
    // lets go of the menu it had.
    gtk_menu_button_set_popup(GTK_MENU_BUTTON(m_themeButton), makeThemeMenu());
    if (selected.empty()) {
        gtk_widget_hide(m_selectionBar);
        return;
    }
    // show_all skips a widget with this flag set, so it is lifted for the one call and put back,
    // to keep the bar out of later show_all calls from outside.
    gtk_widget_set_no_show_all(m_selectionBar, FALSE);
    gtk_widget_show_all(m_selectionBar);
    gtk_widget_set_no_show_all(m_selectionBar, TRUE);
}

GtkWidget* WidgetListPage::makeThemeMenu()
{
    GtkWidget* menu = gtk_menu_new();
    // The theme's index travels on the entry. The desktop entry uses -1 because 0 already means
    // the first theme, and is also what missing data reads as.
    auto add = [&](const std::string& title, int theme) {
        GtkWidget* entry = gtk_menu_item_new_with_label(title.c_str());
        g_object_set_data(G_OBJECT(entry), indexKey, GINT_TO_POINTER(theme));
        g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* entry, gpointer page) {
            auto* list = WidgetListPage::of(page);
            if (!list)
                return;
            int index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(entry), indexKey));
            if (index < 0)
                list->setTheme(std::nullopt);
            else if (static_cast<std::size_t>(index) < WidgetTheme::allCases.size())
                list->setTheme(WidgetTheme::allCases[static_cast<std::size_t>(index)]);
        }),
            m_page);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    };
    add(list::desktopThemeTitle(store()), -1);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    // The index stored here is the position in allCases that the handler above uses to find the
    // theme again.
    for (std::size_t i = 0; i < WidgetTheme::allCases.size(); ++i)
        add(std::string(WidgetTheme(WidgetTheme::allCases[i]).name()), static_cast<int>(i));
    gtk_widget_show_all(menu);
    return menu;
}

} // namespace

// Returns a new widget for the caller to put into a container. The WidgetListPage behind it
// belongs to that widget, so nobody else has to keep or delete it.
GtkWidget* makeWidgetListView(AppModel& model, const WidgetListServices& services)
{
    GtkBox* page = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    form::installAppStyle();
    gtk_widget_set_size_request(GTK_WIDGET(page), pageWidth, -1);
    // Builds and fills the whole page before it is attached below. Signals sent during this time
    // find no page through of() and have no effect.
    auto* list = new WidgetListPage(model, services, page);
    g_object_set_data_full(
        G_OBJECT(page), pageKey, list, [](gpointer data) { delete static_cast<WidgetListPage*>(data); });
    // Destroying the page lets go of the store at once, before its rows go.
    g_signal_connect(page, "destroy",
        G_CALLBACK(+[](GtkWidget* page, gpointer) { g_object_set_data(G_OBJECT(page), pageKey, nullptr); }),
        nullptr);
    return GTK_WIDGET(page);
}

} // namespace zembrio
