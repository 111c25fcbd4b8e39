// The Notch tab in GTK, binding the tab's model (App/NotchSettingsContent.h) to a grouped form.
#include "UI/NotchSettingsView.h"

#include "App/NotchSettingsContent.h"
#include "Support/GLibPtr.h"
#include "Support/PlatformTexts.h"
#include "Support/Signal.h"
#include "UI/SettingsForm.h"
#include "UI/SymbolImage.h"
#include "Widgets/WidgetStore.h"

#include <array>
#include <string>
#include <vector>

namespace zembrio {

namespace {

// Key of the object data that ties the NotchSettingsPage to its page widget. It is empty until
// makeNotchSettingsView has finished the constructor and again once the page is destroyed.
constexpr const char* pageKey = "zembrio-notch-settings";
// Set on each remove button and each add menu item: its own string with the id of the copy it acts
// on.
constexpr const char* copyKey = "zembrio-copy-id";
// Set on each size button: its index in NotchSize::allCases, packed into the pointer itself. Index
// 0 is stored as a null pointer and reads back as 0, so a missing value can't be told from the
// first size.
constexpr const char* sizeKey = "zembrio-notch-size";

// What the page keeps between the store's changes: the controls it updates. Owned by the page widget and
// deleted when it is destroyed; the controls' handlers find it through the page, so none runs after that.
class NotchSettingsPage {
public:
    NotchSettingsPage(WidgetStore&, GtkBox* page);

    // Null before the object is attached and after the page's "destroy", so each handler tests the
    // result before it touches the store.
    static NotchSettingsPage* of(gpointer page)
    {
        return static_cast<NotchSettingsPage*>(g_object_get_data(G_OBJECT(page), pageKey));
    }

    WidgetStore& store() { return m_store; }
    bool updating() const { return m_updating; }
    // Shows the store's state now; the lists are made again only when what they show changed.
    void refresh();

private:
    void rebuildWidgetsList(const NotchSettingsContent&);

    WidgetStore& m_store;
    // Borrowed, not referenced. The handlers get this widget as their data rather than `this`,
    // because signals can still come from the controls after the object is deleted.
    GtkWidget* m_page;
    GtkSwitch* m_island { nullptr };
    GtkSwitch* m_music { nullptr };
    std::array<GtkToggleButton*, NotchSize::allCases.size()> m_sizes {};
    // The sections that go insensitive while the island is off.
    std::vector<GtkWidget*> m_dimmed;
    form::Section m_widgets;
    GtkWidget* m_reset { nullptr };
    // Needed for the first refresh: with no copies at all, the new lists equal the still empty
    // m_shownNotch and m_shownAddable, and without this flag the empty line and the add button
    // would not be made.
    bool m_listBuilt { false };
    std::vector<NotchCopyEntry> m_shownNotch;
    std::vector<NotchCopyEntry> m_shownAddable;
    // Set while the page sets its own controls, so that their handlers do not write the store back.
    bool m_updating { false };
    // The store's changes come while a button or menu item of the list is still being handled: the list is
    // made again on the next idle turn, not under its feet.
    GIdleCall m_refresh { [this] { refresh(); } };
    // Declared last, so it is destroyed first, ahead of m_refresh, which the observer's callback
    // uses.
    Connection m_observation;
};

GtkWidget* copyLabel(const std::string& text)
{
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    return label;
}

// Duplicates the id, since the content it comes from is gone when refresh() returns; GLib frees
// the duplicate with the widget or when the key is set again.
void setCopyID(GtkWidget* widget, const std::string& copyID)
{
    g_object_set_data_full(G_OBJECT(widget), copyKey, g_strdup(copyID.c_str()), g_free);
}

// Returns a copy of its own, so the id stays valid whatever happens to the widget while the store
// is changing; a widget without an id gives an empty string.
std::string copyIDOf(gpointer widget)
{
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), copyKey));
    return id ? id : "";
}

// Builds the controls in the order they appear, then observes the store and fills everything in
// through refresh(). The widgets section stays without rows until that call.
NotchSettingsPage::NotchSettingsPage(WidgetStore& store, GtkBox* page)
    : m_store(store)
    , m_page(GTK_WIDGET(page))
{
    auto island = form::section(page, nullptr);
    m_island = form::addToggleRow(island, "Show Dynamic Island",
        "The island around the notch, with your notch widgets and what's playing. Also in the menu bar.")
                   .toggle;
    // "notify::active" comes for a click and for gtk_switch_set_active alike; updating() tells the
    // two apart.
    g_signal_connect(m_island, "notify::active",
        G_CALLBACK(+[](GtkSwitch* toggle, GParamSpec*, gpointer page) {
            if (auto* settings = NotchSettingsPage::of(page); settings && !settings->updating())
                settings->store().setNotchEnabled(gtk_switch_get_active(toggle));
        }),
        m_page);

    m_widgets = form::section(page, "Widgets in the Notch",
        "Point at the notch to open it, then press Edit to drag widgets where you want them, resize them "
        "from "
        "the corner (hold Shift to keep proportions) and add or remove widgets. Pin keeps it open.");

    auto size = form::section(page, "New Widget Size");
    GtkWidget* sizeRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    GtkWidget* sizeTexts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 3);
    GtkWidget* sizeTitle = gtk_label_new("Size");
    gtk_label_set_xalign(GTK_LABEL(sizeTitle), 0);
    gtk_box_pack_start(GTK_BOX(sizeTexts), sizeTitle, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(sizeTexts),
        form::caption(
            "How big a widget is when you first add it to the notch. Resize each one afterwards with "
            "Edit."),
        FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(sizeRow), sizeTexts, TRUE, TRUE, 0);
    GtkWidget* segments = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(segments), "linked");
    gtk_widget_set_valign(segments, GTK_ALIGN_CENTER);
    // The first button gets null and starts a new radio group; each later one joins the group of
    // the button before it, which keeps a single size chosen.
    GtkWidget* previous = nullptr;
    for (std::size_t index = 0; index < NotchSize::allCases.size(); ++index) {
        NotchSize choice = NotchSize::allCases[index];
        GtkWidget* button
            = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(previous), choice.title().c_str());
        // Draws the radio button as an ordinary push button without the round mark, so the linked
        // row looks like one segmented control.
        gtk_toggle_button_set_mode(GTK_TOGGLE_BUTTON(button), FALSE);
        g_object_set_data(G_OBJECT(button), sizeKey, GINT_TO_POINTER(static_cast<int>(index)));
        // A change of size emits "toggled" twice, for the button going off and for the one going
        // on; only the one now active writes its size.
        g_signal_connect(button, "toggled", G_CALLBACK(+[](GtkToggleButton* button, gpointer page) {
            auto* settings = NotchSettingsPage::of(page);
            if (!settings || settings->updating() || !gtk_toggle_button_get_active(button))
                return;
            auto index
                = static_cast<std::size_t>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), sizeKey)));
            if (index < NotchSize::allCases.size())
                settings->store().setNotchSize(NotchSize::allCases[index]);
        }),
            m_page);
        gtk_box_pack_start(GTK_BOX(segments), button, FALSE, FALSE, 0);
        m_sizes[index] = GTK_TOGGLE_BUTTON(button);
        previous = button;
    }
    gtk_box_pack_end(GTK_BOX(sizeRow), segments, FALSE, FALSE, 0);
    form::addRow(size, sizeRow);
    m_reset = gtk_button_new_with_label("Reset Notch Layout");
    gtk_widget_set_halign(m_reset, GTK_ALIGN_START);
    g_signal_connect(m_reset, "clicked", G_CALLBACK(+[](GtkButton*, gpointer page) {
        if (auto* settings = NotchSettingsPage::of(page))
            resetNotchLayout(settings->store());
    }),
        m_page);
    form::addRow(size, m_reset);

    auto music = form::section(page, "Music");
    // The temporary string lives to the end of this statement, so the text pointer holds for the
    // call and not beyond it.
    m_music = form::addToggleRow(music, "Show what's playing",
        std::string(
            platformText("Album art and a moving equalizer beside the notch while Music or Spotify plays."))
            .c_str())
                  .toggle;
    g_signal_connect(m_music, "notify::active",
        G_CALLBACK(+[](GtkSwitch* toggle, GParamSpec*, gpointer page) {
            if (auto* settings = NotchSettingsPage::of(page); settings && !settings->updating())
                settings->store().setNotchMusic(gtk_switch_get_active(toggle));
        }),
        m_page);

    // The island's own section is left out, so the switch can still turn the island back on.
    m_dimmed = { GTK_WIDGET(m_widgets.box), GTK_WIDGET(size.box), GTK_WIDGET(music.box) };
    // Whichever property changed, the same full refresh follows.
    m_observation = m_store.observe([this](WidgetStore::Property) { m_refresh.schedule(); });
    refresh();
}

// Takes one snapshot of the content, sets the controls from the store under m_updating, then the
// sensitivity, and last compares the lists with those drawn.
void NotchSettingsPage::refresh()
{
    auto content = notchSettingsContent(m_store);
    // GTK runs the handlers inside the set_active calls below, so the flag has to cover all of
    // them and be cleared straight after.
    m_updating = true;
    gtk_switch_set_active(m_island, content.islandEnabled);
    gtk_switch_set_active(m_music, m_store.notchMusic());
    // Turning on the matching button turns off the others of its group, so none is set to FALSE
    // here. If no size matches, the selection stays as it was.
    for (std::size_t index = 0; index < m_sizes.size(); ++index) {
        if (NotchSize::allCases[index] == m_store.notchSize())
            gtk_toggle_button_set_active(m_sizes[index], TRUE);
    }
    m_updating = false;
    for (auto* section : m_dimmed)
        gtk_widget_set_sensitive(section, content.islandEnabled);
    // This button sits in the size section, so it can be clicked only when the island is on and
    // there is something to reset.
    gtk_widget_set_sensitive(m_reset, content.canReset());
    // Vector comparison also sees a change of order. When both lists are equal, the rows stay in
    // place, along with an add menu that may be open.
    if (!m_listBuilt || content.notchCopies != m_shownNotch || content.addableCopies != m_shownAddable)
        rebuildWidgetsList(content);
}

// Empties the section and fills it again: the line for an empty notch or a row for each copy, then
// the add button. It records the lists first, so the next refresh compares against what is drawn
// now.
void NotchSettingsPage::rebuildWidgetsList(const NotchSettingsContent& content)
{
    m_listBuilt = true;
    m_shownNotch = content.notchCopies;
    m_shownAddable = content.addableCopies;
    // GTK hands out a separate list of the children, so destroying a row doesn't disturb the walk;
    // only the list's cells are freed here, not the widgets.
    GUniquePtr<GList> rows(gtk_container_get_children(GTK_CONTAINER(m_widgets.list)));
    for (GList* row = rows.get(); row; row = row->next)
        gtk_widget_destroy(GTK_WIDGET(row->data));

    if (content.showsEmptyLine()) {
        GtkWidget* empty = form::caption("No widgets yet. Add one below, or right-click a widget on the "
                                         "desktop and choose Show in Notch.");
        // This line stands in for the rows, so the styling of the caption class is taken off it.
        gtk_style_context_remove_class(gtk_widget_get_style_context(empty), "zembrio-caption");
        form::addRow(m_widgets, empty);
    }
    for (const auto& copy : content.notchCopies) {
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
        gtk_box_pack_start(GTK_BOX(box), copyLabel(copy.label), TRUE, TRUE, 0);
        GtkWidget* remove = gtk_button_new();
        gtk_button_set_image(GTK_BUTTON(remove), symbolImage("minus.circle.fill", GTK_ICON_SIZE_BUTTON));
        gtk_button_set_relief(GTK_BUTTON(remove), GTK_RELIEF_NONE);
        gtk_widget_set_tooltip_text(remove, "Remove from the notch");
        gtk_style_context_add_class(gtk_widget_get_style_context(remove), "dim-label");
        // The button shows only a picture, so assistive tools need a name for it.
        atk_object_set_name(gtk_widget_get_accessible(remove), "Remove");
        gtk_widget_set_valign(remove, GTK_ALIGN_CENTER);
        setCopyID(remove, copy.id);
        // Removing the copy changes the store, which only schedules a refresh; this button is
        // destroyed later, after its handler has returned.
        g_signal_connect(remove, "clicked", G_CALLBACK(+[](GtkButton* button, gpointer page) {
            if (auto* settings = NotchSettingsPage::of(page))
                removeFromNotch(settings->store(), copyIDOf(button));
        }),
            m_page);
        gtk_box_pack_end(GTK_BOX(box), remove, FALSE, FALSE, 0);
        form::addRow(m_widgets, box);
    }

    // Made anew with each rebuild, even when nothing can be added; it is then shown insensitive.
    GtkWidget* add = gtk_menu_button_new();
    GtkWidget* addTitle = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_pack_start(GTK_BOX(addTitle), gtk_label_new("Add Widget"), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(addTitle),
        gtk_image_new_from_icon_name("pan-down-symbolic", GTK_ICON_SIZE_BUTTON), FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(add), addTitle);
    gtk_widget_set_halign(add, GTK_ALIGN_START);
    GtkWidget* menu = gtk_menu_new();
    for (const auto& copy : content.addableCopies) {
        GtkWidget* item = gtk_menu_item_new_with_label(copy.label.c_str());
        // A page names its widget: a long name is cut off rather than widening the menu past the screen.
        if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(item)); GTK_IS_LABEL(label)) {
            gtk_label_set_max_width_chars(GTK_LABEL(label), 48);
            gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
        }
        setCopyID(item, copy.id);
        g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer page) {
            if (auto* settings = NotchSettingsPage::of(page))
                addToNotch(settings->store(), copyIDOf(item));
        }),
            m_page);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    // The menu opens in a window of its own and is not among the list's children, so the show_all
    // on the list below doesn't reach its items.
    gtk_widget_show_all(menu);
    gtk_menu_button_set_popup(GTK_MENU_BUTTON(add), menu);
    // Must follow gtk_menu_button_set_popup, which itself makes the button sensitive when it is
    // given a menu.
    gtk_widget_set_sensitive(add, content.canAdd());
    form::addRow(m_widgets, add);
    // New GTK widgets start hidden; rows made after the page is already on screen would not appear
    // without this.
    gtk_widget_show_all(GTK_WIDGET(m_widgets.list));
}

} // namespace

// The page widget owns the settings object, and the caller needs to keep only the widget.
GtkWidget* makeNotchSettingsView(WidgetStore& store)
{
    GtkBox* page = form::page(520);
    auto* settings = new NotchSettingsPage(store, page);
    // Attached after the constructor, so handlers set off by its first refresh find null and
    // return. Setting the key to null later runs this deleter, which is how the "destroy" handler
    // below ends the object.
    g_object_set_data_full(G_OBJECT(page), pageKey, settings,
        [](gpointer settings) { delete static_cast<NotchSettingsPage*>(settings); });
    // Destroying the page lets go of the store at once, before its controls go.
    g_signal_connect(page, "destroy",
        G_CALLBACK(+[](GtkWidget* page, gpointer) { g_object_set_data(G_OBJECT(page), pageKey, nullptr); }),
        nullptr);
    return GTK_WIDGET(page);
}

} // namespace zembrio
