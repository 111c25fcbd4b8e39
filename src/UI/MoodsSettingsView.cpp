// The Moods tab and the mood editor in GTK, over the mood controller and the editor's model
// (Moods/MoodEditorContent.h).
#include "UI/MoodsSettingsView.h"

#include "Moods/MoodBackdrop.h"
#include "Moods/MoodController.h"
#include "Moods/MoodEditorContent.h"
#include "Support/GLibPtr.h"
#include "Support/Signal.h"
#include "UI/ScreenStyle.h"
#include "UI/SettingsForm.h"
#include "UI/SymbolImage.h"
#include "Widgets/WidgetStore.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace zembrio {

namespace {

// Shows the catalogue of moods as a grid of cards and edits one mood at a time in a modal dialog.
// Clicks go to the controller or to the editor's content and don't update the widgets themselves:
// the controller's notification schedules refresh(), which reads the state back. The delay
// matters, because a refresh can destroy the very control whose handler is still running. The
// page's state is tied to the scrolled window and owns both the cards and the open editor, so
// destroying the page also takes down the dialog.
constexpr const char* pageKey = "zembrio-moods-settings";
constexpr const char* title = "Moods";
constexpr const char* description
    = "One click sets the backdrop, theme and widgets. Your own wallpaper is never "
      "changed, and what you change in a mood is remembered.";
// Holds a bare ampersand, which is fine as a plain button label. Passed to markupLabel() it would
// first need escaped().
constexpr const char* turnOffTitle = "Turn Off & Restore My Desktop";
// At this width a card gets at most 240 pixels: 780 less two borders of 18 and two column gaps of
// 12 leaves 720 for three columns, before any room the scroll bar takes.
constexpr int pageWidth = 780;
constexpr int pageHeight = 500;
constexpr int pictureHeight = 96;
constexpr double cornerRadius = 10;

GtkWidget* dimCaption(const std::string& text)
{
    GtkWidget* label = form::caption(text.c_str());
    gtk_style_context_add_class(gtk_widget_get_style_context(label), "dim-label");
    return label;
}

// The caller must pass valid Pango markup. Text from outside goes through escaped() first, since
// markup that fails to parse is not shown at all.
GtkWidget* markupLabel(const std::string& markup)
{
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), markup.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    return label;
}

// Replaces the characters that Pango reads as markup, such as an ampersand or a less-than sign,
// with entities. GLib allocates the result, and the smart pointer frees it once the string is
// copied.
std::string escaped(const std::string& text)
{
    GUniquePtr<char> escapedText(g_markup_escape_text(text.c_str(), -1));
    return escapedText.get();
}

// The editor of one mood: a dialog over the settings window that hands every change to the controller and
// shows what the controller then holds.
class MoodEditorDialog {
public:
    MoodEditorDialog(MoodController& controller, WidgetStore& store, const Mood& mood, GtkWindow* parent,
        std::function<void()> closed)
        : m_content(controller, store, mood)
        , m_closed(std::move(closed))
    {
        m_dialog = gtk_dialog_new();
        gtk_window_set_title(GTK_WINDOW(m_dialog), m_content.title().c_str());
        gtk_window_set_default_size(GTK_WINDOW(m_dialog), 520, 500);
        gtk_window_set_modal(GTK_WINDOW(m_dialog), TRUE);
        if (parent)
            gtk_window_set_transient_for(GTK_WINDOW(m_dialog), parent);
        GtkBox* area = GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(m_dialog)));
        gtk_box_set_spacing(area, 12);
        gtk_container_set_border_width(GTK_CONTAINER(area), 18);

        // The title row with the reset and the default "Done".
        GtkWidget* top = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        gtk_box_pack_start(
            GTK_BOX(top), symbolImage(mood.symbol, GTK_ICON_SIZE_LARGE_TOOLBAR), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(top),
            markupLabel("<span size='large' weight='semibold'>" + escaped(m_content.title()) + "</span>"),
            FALSE, FALSE, 0);
        GtkWidget* done = gtk_button_new_with_label(MoodEditorContent::doneTitle);
        gtk_style_context_add_class(gtk_widget_get_style_context(done), "suggested-action");
        gtk_box_pack_end(GTK_BOX(top), done, FALSE, FALSE, 0);
        m_reset = gtk_button_new_with_label(MoodEditorContent::resetTitle);
        gtk_box_pack_end(GTK_BOX(top), m_reset, FALSE, FALSE, 0);
        gtk_box_pack_start(area, top, FALSE, FALSE, 0);
        // The button must be able to be the default before the window accepts it as such, so these
        // two calls keep this order. Enter then closes the editor.
        gtk_widget_set_can_default(done, TRUE);
        gtk_window_set_default(GTK_WINDOW(m_dialog), done);

        // The theme and the side.
        GtkWidget* pickers = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 18);
        GtkWidget* themeBox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        gtk_box_pack_start(GTK_BOX(themeBox), gtk_label_new("Theme"), FALSE, FALSE, 0);
        m_theme = gtk_combo_box_text_new();
        for (auto theme : WidgetTheme::allCases) {
            WidgetTheme value(theme);
            // The raw value is the row's id and the name is what the user sees. refresh() selects
            // by that id and the "changed" handler passes it to setTheme(), so both sides speak in
            // raw values.
            gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(m_theme), std::string(value.rawValue()).c_str(),
                std::string(value.name()).c_str());
        }
        gtk_box_pack_start(GTK_BOX(themeBox), m_theme, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(pickers), themeBox, FALSE, FALSE, 0);
        GtkWidget* sideBox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        gtk_box_pack_start(GTK_BOX(sideBox), gtk_label_new("Side"), FALSE, FALSE, 0);
        GtkWidget* linked = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_style_context_add_class(gtk_widget_get_style_context(linked), "linked");
        GSList* group = nullptr;
        for (const auto& side : MoodEditorContent::sides) {
            GtkWidget* button = gtk_radio_button_new_with_label(group, side.title);
            // GTK returns a new list head each time a button joins the group, so the group is read
            // again before the next button is made.
            group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(button));
            // Drops the round indicator, so the radio buttons look like joined toggle buttons
            // while the group still keeps just one pressed.
            gtk_toggle_button_set_mode(GTK_TOGGLE_BUTTON(button), FALSE);
            // Stores the pointer without copying or freeing it, so the values in
            // MoodEditorContent::sides must outlive the buttons. The const is cast away just to
            // fit GLib's signature; both readers cast it back.
            g_object_set_data(G_OBJECT(button), "zembrio-side", const_cast<char*>(side.value));
            m_sides.push_back(button);
            gtk_box_pack_start(GTK_BOX(linked), button, FALSE, FALSE, 0);
        }
        gtk_box_pack_start(GTK_BOX(sideBox), linked, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(pickers), sideBox, FALSE, FALSE, 0);
        gtk_box_pack_start(area, pickers, FALSE, FALSE, 0);

        // The widgets, with their count and the search.
        GtkWidget* heading = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        GtkWidget* headingLabel = gtk_label_new(MoodEditorContent::widgetsHeading);
        gtk_style_context_add_class(gtk_widget_get_style_context(headingLabel), "zembrio-heading");
        gtk_box_pack_start(GTK_BOX(heading), headingLabel, FALSE, FALSE, 0);
        m_count = dimCaption("");
        gtk_box_pack_start(GTK_BOX(heading), m_count, FALSE, FALSE, 0);
        m_search = gtk_search_entry_new();
        gtk_entry_set_placeholder_text(GTK_ENTRY(m_search), MoodEditorContent::searchPlaceholder);
        gtk_widget_set_size_request(m_search, 180, -1);
        gtk_box_pack_end(GTK_BOX(heading), m_search, FALSE, FALSE, 0);
        gtk_box_pack_start(area, heading, FALSE, FALSE, 0);
        GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
        // With no horizontal scrolling the list can't slide sideways, so the rows shorten long
        // names with an ellipsis.
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scrolled), 240);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
        m_list = GTK_LIST_BOX(gtk_list_box_new());
        gtk_list_box_set_selection_mode(m_list, GTK_SELECTION_NONE);
        gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(m_list)), "zembrio-form");
        gtk_container_add(GTK_CONTAINER(scrolled), GTK_WIDGET(m_list));
        gtk_box_pack_start(area, scrolled, TRUE, TRUE, 0);
        gtk_box_pack_start(area, dimCaption(MoodEditorContent::footer), FALSE, FALSE, 0);

        // Fills the controls before the handlers below are connected, so the initial theme and
        // side are not reported as edits.
        refresh();
        g_signal_connect(done, "clicked",
            G_CALLBACK(+[](GtkButton*, gpointer data) { static_cast<MoodEditorDialog*>(data)->close(); }),
            this);
        // Changes the content alone. The controls follow when the controller announces Custom and
        // the scheduled refresh runs.
        g_signal_connect(m_reset, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
            static_cast<MoodEditorDialog*>(data)->m_content.reset();
        }),
            this);
        g_signal_connect(m_theme, "changed", G_CALLBACK(+[](GtkComboBox* combo, gpointer data) {
            auto* editor = static_cast<MoodEditorDialog*>(data);
            const char* id = gtk_combo_box_get_active_id(combo);
            // The id is null when no row is active, and m_updating is set while refresh() selects
            // a row. Neither case is a choice by the user.
            if (!editor->m_updating && id)
                editor->m_content.setTheme(id);
        }),
            this);
        for (GtkWidget* button : m_sides) {
            g_signal_connect(button, "toggled", G_CALLBACK(+[](GtkToggleButton* toggle, gpointer data) {
                auto* editor = static_cast<MoodEditorDialog*>(data);
                // Switching sides emits "toggled" twice, once for the button released and once for
                // the one pressed. Ignoring the inactive one gives a single setAnchor() call for
                // each switch.
                if (editor->m_updating || !gtk_toggle_button_get_active(toggle))
                    return;
                editor->m_content.setAnchor(
                    static_cast<const char*>(g_object_get_data(G_OBJECT(toggle), "zembrio-side")));
            }),
                this);
        }
        g_signal_connect(m_search, "search-changed", G_CALLBACK(+[](GtkSearchEntry*, gpointer data) {
            auto* editor = static_cast<MoodEditorDialog*>(data);
            // Refreshes directly, unlike the other handlers: the search text lives in the entry
            // alone, so no controller notification would follow. The entry itself is not rebuilt.
            if (!editor->m_updating)
                editor->refresh();
        }),
            this);
        g_signal_connect(m_dialog, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
            static_cast<MoodEditorDialog*>(data)->close();
            // Returning TRUE stops GTK from destroying the dialog itself. close() hides it, and
            // the destructor destroys it later while m_dialog is still valid.
            return TRUE;
        }),
            this);
        m_observation = controller.observe([this](MoodController::Property property) {
            // Scheduled and not called, because the notification can come from inside a row
            // switch's handler, and refresh() may destroy that switch when it remakes the list.
            if (property == MoodController::Property::Custom)
                m_refresh.schedule();
        });
        gtk_widget_show_all(m_dialog);
    }

    ~MoodEditorDialog()
    {
        // Stops notifications first, so none can schedule a refresh of widgets that are about to
        // go.
        m_observation.reset();
        // Taking the controls apart can still emit their signals. With the flag set and never
        // cleared again, those handlers return without editing the mood.
        m_updating = true;
        gtk_widget_destroy(m_dialog);
    }

    GtkWidget* dialog() const { return m_dialog; }

    // Shows the controller's customisation now; the list is made again only when it changed.
    void refresh()
    {
        m_updating = true;
        gtk_widget_set_sensitive(m_reset, m_content.canReset());
        gtk_combo_box_set_active_id(GTK_COMBO_BOX(m_theme), m_content.theme().c_str());
        // Pressing the matching button is enough, since the radio group releases the others. If no
        // side matches, the pressed button stays as it was.
        for (GtkWidget* button : m_sides) {
            bool active = m_content.anchor()
                == static_cast<const char*>(g_object_get_data(G_OBJECT(button), "zembrio-side"));
            if (active)
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), TRUE);
        }
        gtk_label_set_text(GTK_LABEL(m_count), m_content.selectedText().c_str());
        auto candidates = m_content.candidates(gtk_entry_get_text(GTK_ENTRY(m_search)));
        // A change that leaves the candidates equal, such as a new theme, keeps the rows and with
        // them the scroll position. m_shown starts empty, so an empty first result builds nothing.
        if (candidates != m_shown) {
            m_shown = candidates;
            // This is a separate list of the children, so destroying a row doesn't disturb the
            // walk. The pointer frees the list's nodes, not the widgets.
            GUniquePtr<GList> rows(gtk_container_get_children(GTK_CONTAINER(m_list)));
            for (GList* row = rows.get(); row; row = row->next)
                gtk_widget_destroy(GTK_WIDGET(row->data));
            for (const auto& candidate : candidates) {
                GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
                GtkWidget* name = gtk_label_new(candidate.name.c_str());
                gtk_label_set_xalign(GTK_LABEL(name), 0);
                gtk_label_set_ellipsize(GTK_LABEL(name), PANGO_ELLIPSIZE_END);
                gtk_box_pack_start(GTK_BOX(box), name, TRUE, TRUE, 0);
                GtkWidget* toggle = gtk_switch_new();
                // Set before the handler is connected, so showing the stored choice doesn't count
                // as a change.
                gtk_switch_set_active(GTK_SWITCH(toggle), candidate.chosen);
                gtk_widget_set_valign(toggle, GTK_ALIGN_CENTER);
                // The switch needs its own copy of the id, because the local candidates end with
                // this call. GLib frees it along with the switch.
                g_object_set_data_full(
                    G_OBJECT(toggle), "zembrio-widget", g_strdup(candidate.id.c_str()), g_free);
                gtk_box_pack_end(GTK_BOX(box), toggle, FALSE, FALSE, 0);
                g_signal_connect(toggle, "notify::active",
                    G_CALLBACK(+[](GtkSwitch* toggle, GParamSpec*, gpointer data) {
                        auto* editor = static_cast<MoodEditorDialog*>(data);
                        if (editor->m_updating)
                            return;
                        std::string id
                            = static_cast<const char*>(g_object_get_data(G_OBJECT(toggle), "zembrio-widget"));
                        editor->m_content.setChosen(id,
                            gtk_switch_get_active(toggle) ? MoodEditorContent::Chosen::Yes
                                                          : MoodEditorContent::Chosen::No);
                    }),
                    this);
                gtk_list_box_insert(m_list, box, -1);
            }
            gtk_widget_show_all(GTK_WIDGET(m_list));
        }
        m_updating = false;
    }

private:
    // Hides the dialog at once but leaves its deletion to the owner, because this runs inside one
    // of the dialog's own signal handlers.
    void close()
    {
        gtk_widget_hide(m_dialog);
        if (m_closed)
            m_closed();
    }

    MoodEditorContent m_content;
    std::function<void()> m_closed;
    GtkWidget* m_dialog { nullptr };
    GtkWidget* m_reset { nullptr };
    GtkWidget* m_theme { nullptr };
    std::vector<GtkWidget*> m_sides;
    GtkWidget* m_count { nullptr };
    GtkWidget* m_search { nullptr };
    GtkListBox* m_list { nullptr };
    // The candidates the current rows were built from. It must change together with the rows, or
    // refresh() would skip a rebuild that is needed.
    std::vector<MoodEditorContent::Candidate> m_shown;
    bool m_updating { false };
    GIdleCall m_refresh { [this] { refresh(); } };
    Connection m_observation;
};

// What the page keeps between the controller's changes. Owned by the page widget and deleted when it is
// destroyed; the controls' handlers find it through the page, so none runs after that.
class MoodsSettingsPage {
public:
    MoodsSettingsPage(MoodController& controller, WidgetStore& store, GtkWidget* page, GtkBox* column)
        : m_controller(controller)
        , m_store(store)
        , m_page(page)
    {
        GtkWidget* header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
        GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
        gtk_box_pack_start(GTK_BOX(texts),
            markupLabel(std::string("<span size='x-large' weight='semibold'>") + title + "</span>"), FALSE,
            FALSE, 0);
        GtkWidget* about = gtk_label_new(description);
        gtk_label_set_xalign(GTK_LABEL(about), 0);
        gtk_label_set_line_wrap(GTK_LABEL(about), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(about), 70);
        gtk_style_context_add_class(gtk_widget_get_style_context(about), "dim-label");
        gtk_box_pack_start(GTK_BOX(texts), about, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(header), texts, TRUE, TRUE, 0);
        m_turnOff = gtk_button_new_with_label(turnOffTitle);
        gtk_widget_set_valign(m_turnOff, GTK_ALIGN_START);
        // Keeps a show_all on the settings window from revealing the button when no mood is
        // active. Its visibility is left to refresh().
        gtk_widget_set_no_show_all(m_turnOff, TRUE);
        gtk_box_pack_end(GTK_BOX(header), m_turnOff, FALSE, FALSE, 0);
        gtk_box_pack_start(column, header, FALSE, FALSE, 0);
        g_signal_connect(m_turnOff, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
            static_cast<MoodsSettingsPage*>(data)->m_controller.turnOff();
        }),
            this);

        m_grid = GTK_FLOW_BOX(gtk_flow_box_new());
        // Equal minimum and maximum fix the grid at three columns: seven cards would fill rows of
        // 3, 3 and 1.
        gtk_flow_box_set_min_children_per_line(m_grid, 3);
        gtk_flow_box_set_max_children_per_line(m_grid, 3);
        gtk_flow_box_set_homogeneous(m_grid, TRUE);
        gtk_flow_box_set_column_spacing(m_grid, 12);
        gtk_flow_box_set_row_spacing(m_grid, 12);
        gtk_flow_box_set_selection_mode(m_grid, GTK_SELECTION_NONE);
        gtk_box_pack_start(column, GTK_WIDGET(m_grid), FALSE, FALSE, 0);
        for (const Mood& mood : Mood::catalogue())
            m_cards.push_back(makeCard(mood));
        refresh();
        m_observation = controller.observe([this](MoodController::Property property) {
            // Pausing changes nothing that the cards show, so it is skipped. Any other property
            // may affect the active mood or a "Customized" label.
            if (property != MoodController::Property::Paused)
                m_refresh.schedule();
        });
    }

    ~MoodsSettingsPage()
    {
        // The observer goes first, then the editor with its dialog, both while the page's other
        // members still exist.
        m_observation.reset();
        m_editor.reset();
    }

    // Gives null for a widget without the page's data, including a page already destroyed, so
    // callers must check the result.
    static MoodsSettingsPage* of(gpointer page)
    {
        return static_cast<MoodsSettingsPage*>(g_object_get_data(G_OBJECT(page), pageKey));
    }

    // Shows the controller's state now.
    void refresh()
    {
        gtk_widget_set_visible(m_turnOff, m_controller.active().has_value());
        for (auto& card : m_cards) {
            card->selected = m_controller.activeID() == card->mood.id;
            gtk_widget_set_visible(card->check, card->selected);
            gtk_label_set_text(
                GTK_LABEL(card->state), m_controller.isCustomized(card->mood) ? "Customized" : "Default");
            // Names the picture button for screen readers, for example "Focus mood" for a mood
            // named Focus.
            AtkObject* accessible = gtk_widget_get_accessible(card->picture);
            atk_object_set_name(accessible, (card->mood.name + " mood").c_str());
            // The accent border is painted by drawPicture() from card->selected, and changing that
            // field alone would not make GTK draw again.
            gtk_widget_queue_draw(card->picture);
        }
    }

    // Returns the dialog, which stays owned by m_editor and is no longer valid once the editor
    // closes or another one opens. An unknown id returns null and leaves an open editor alone.
    GtkWidget* openEditor(const std::string& moodID)
    {
        auto mood = Mood::named(moodID);
        if (!mood)
            return nullptr;
        // Destroys the previous dialog before the new one is built, so two editors never exist
        // side by side.
        m_editor.reset();
        auto* window = GTK_WINDOW(gtk_widget_get_toplevel(m_page));
        // The topmost ancestor is the page itself when it isn't in a window, and an offscreen
        // window is not on the screen. In both cases the dialog opens without a parent.
        m_editor = std::make_unique<MoodEditorDialog>(m_controller, m_store, *mood,
            GTK_IS_WINDOW(window) && !GTK_IS_OFFSCREEN_WINDOW(window) ? window : nullptr,
            [this] { m_closeEditor.schedule(); });
        return m_editor->dialog();
    }

private:
    struct Card {
        MoodsSettingsPage* page;
        Mood mood;
        bool selected { false };
        GtkWidget* picture { nullptr };
        GtkWidget* check { nullptr };
        GtkWidget* state { nullptr };
    };

    std::unique_ptr<Card> makeCard(const Mood& mood)
    {
        // Allocated on the heap because the signal handlers below keep card.get(). The address
        // stays the same when the pointer moves into m_cards and when that vector grows.
        auto card = std::make_unique<Card>(Card { this, mood });
        GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);

        card->picture = gtk_button_new();
        gtk_button_set_relief(GTK_BUTTON(card->picture), GTK_RELIEF_NONE);
        gtk_style_context_add_class(gtk_widget_get_style_context(card->picture), "zembrio-mood-picture");
        GtkWidget* overlay = gtk_overlay_new();
        GtkWidget* drawing = gtk_drawing_area_new();
        gtk_widget_set_size_request(drawing, -1, pictureHeight);
        g_signal_connect(drawing, "draw", G_CALLBACK(&MoodsSettingsPage::drawPicture), card.get());
        gtk_container_add(GTK_CONTAINER(overlay), drawing);
        GtkWidget* name = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        // Picks text that stands out on the backdrop: black at 75% for a light mood, full white
        // for a dark one. The symbol's style repeats both values as text, so no locale can put a
        // decimal comma into the CSS.
        const char* colour = mood.isLight ? "#000000" : "#ffffff";
        const char* alpha = mood.isLight ? "75%" : "100%";
        GtkWidget* symbol = symbolImage(mood.symbol, GTK_ICON_SIZE_MENU);
        gtk_box_pack_start(GTK_BOX(name), symbol, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(name),
            markupLabel(std::string("<span weight='bold' foreground='") + colour + "' fgalpha='" + alpha
                + "'>" + escaped(mood.name) + "</span>"),
            FALSE, FALSE, 0);
        // The symbol takes the label's colour.
        GUniquePtr<char> css(
            g_strdup_printf("image { color: %s; opacity: %s; }", colour, mood.isLight ? "0.75" : "1"));
        auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
        gtk_css_provider_load_from_data(provider.get(), css.get(), -1, nullptr);
        // The provider applies to this one symbol's style context, so cards can differ in colour.
        // The context keeps its own reference, and the local one can go at the end of the method.
        gtk_style_context_add_provider(gtk_widget_get_style_context(symbol),
            GTK_STYLE_PROVIDER(provider.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        gtk_widget_set_halign(name, GTK_ALIGN_START);
        gtk_widget_set_valign(name, GTK_ALIGN_END);
        gtk_widget_set_margin_start(name, 10);
        gtk_widget_set_margin_bottom(name, 10);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), name);
        gtk_container_add(GTK_CONTAINER(card->picture), overlay);
        g_signal_connect(card->picture, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
            auto* card = static_cast<Card*>(data);
            card->page->m_controller.apply(card->mood);
        }),
            card.get());
        gtk_box_pack_start(GTK_BOX(column), card->picture, FALSE, FALSE, 0);

        GtkWidget* taglineRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        GtkWidget* tagline = dimCaption(mood.tagline);
        gtk_label_set_lines(GTK_LABEL(tagline), 2);
        // GTK applies the two-line limit only to a label that may be ellipsized, so a longer
        // tagline ends in an ellipsis and the cards keep similar heights.
        gtk_label_set_ellipsize(GTK_LABEL(tagline), PANGO_ELLIPSIZE_END);
        gtk_box_pack_start(GTK_BOX(taglineRow), tagline, TRUE, TRUE, 0);
        card->check = symbolImage("checkmark.circle.fill", GTK_ICON_SIZE_MENU);
        gtk_style_context_add_class(gtk_widget_get_style_context(card->check), "zembrio-accent");
        // As with the turn-off button, show_all must not reveal this mark; refresh() shows it on
        // the active mood's card.
        gtk_widget_set_no_show_all(card->check, TRUE);
        gtk_box_pack_end(GTK_BOX(taglineRow), card->check, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(column), taglineRow, FALSE, FALSE, 0);

        GtkWidget* stateRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        card->state = dimCaption("Default");
        gtk_box_pack_start(GTK_BOX(stateRow), card->state, TRUE, TRUE, 0);
        GtkWidget* customize = gtk_button_new_with_label("Customize");
        gtk_style_context_add_class(gtk_widget_get_style_context(customize), "zembrio-small-button");
        g_signal_connect(customize, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
            auto* card = static_cast<Card*>(data);
            // The constructor has already shown the dialog, so presenting it here brings it to the
            // front with focus. Null means that the catalogue has no mood with this id.
            if (GtkWidget* dialog = card->page->openEditor(card->mood.id))
                gtk_window_present(GTK_WINDOW(dialog));
        }),
            card.get());
        gtk_box_pack_end(GTK_BOX(stateRow), customize, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(column), stateRow, FALSE, FALSE, 0);

        gtk_flow_box_insert(m_grid, column, -1);
        return card;
    }

    // The still picture of the catalogue mood in a rounded rectangle, with the selected card's accent border.
    static gboolean drawPicture(GtkWidget* widget, cairo_t* cairo, gpointer data)
    {
        auto* card = static_cast<Card*>(data);
        double width = gtk_widget_get_allocated_width(widget);
        double height = gtk_widget_get_allocated_height(widget);
        // The clip to the rounded shape is dropped by the restore, so it holds for the backdrop
        // but not for the border drawn afterwards.
        cairo_save(cairo);
        roundedRectangle(cairo, 0, 0, width, height, cornerRadius);
        cairo_clip(cairo);
        MoodBackdrop::draw(cairo, card->mood, width, height, 0);
        cairo_restore(cairo);
        GtkStyleContext* style = gtk_widget_get_style_context(widget);
        GdkRGBA colour { 0.5, 0.5, 0.5, 0.25 };
        double line = 1;
        if (card->selected) {
            line = 2.5;
            // Used when the theme doesn't define that colour name: a fixed blue stands in, so the
            // selected card is still marked.
            if (!gtk_style_context_lookup_color(style, "theme_selected_bg_color", &colour))
                colour = { 0.21, 0.52, 0.89, 1 };
        } else {
            // A quarter-strength version of the text colour keeps the thin border visible on both
            // light and dark themes.
            GdkRGBA text;
            gtk_style_context_get_color(style, gtk_style_context_get_state(style), &text);
            colour = { text.red, text.green, text.blue, 0.25 };
        }
        gdk_cairo_set_source_rgba(cairo, &colour);
        cairo_set_line_width(cairo, line);
        // A stroke is centred on its path, so the path is inset by half the line to keep the
        // border inside the widget. With the selected width of 2.5 it starts at 1.25 and its
        // radius is 10 - 1.25 = 8.75, which puts the outer edge back at radius 10.
        roundedRectangle(cairo, line / 2, line / 2, width - line, height - line, cornerRadius - line / 2);
        cairo_stroke(cairo);
        return FALSE;
    }

    MoodController& m_controller;
    WidgetStore& m_store;
    GtkWidget* m_page;
    GtkWidget* m_turnOff { nullptr };
    GtkFlowBox* m_grid { nullptr };
    std::vector<std::unique_ptr<Card>> m_cards;
    std::unique_ptr<MoodEditorDialog> m_editor;
    GIdleCall m_refresh { [this] { refresh(); } };
    // Deletes the editor after its handler has returned. Resetting m_editor straight from the
    // closed callback would destroy the object whose close() is still running.
    GIdleCall m_closeEditor { [this] { m_editor.reset(); } };
    Connection m_observation;
};

} // namespace

GtkWidget* makeMoodsSettingsView(MoodController& controller, WidgetStore& store)
{
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    // The vertical scroll bar is always there, so the width left for the cards doesn't change with
    // the height of the content.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_ALWAYS);
    gtk_widget_set_size_request(scrolled, pageWidth, pageHeight);
    GtkBox* column = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 12));
    gtk_container_set_border_width(GTK_CONTAINER(column), 18);
    gtk_container_add(GTK_CONTAINER(scrolled), GTK_WIDGET(column));
    auto* page = new MoodsSettingsPage(controller, store, scrolled, column);
    // Makes the widget the owner: replacing or clearing this data runs the delete.
    g_object_set_data_full(G_OBJECT(scrolled), pageKey, page,
        [](gpointer page) { delete static_cast<MoodsSettingsPage*>(page); });
    // Clears the data as soon as the page is destroyed, which deletes the state through the
    // callback above. Waiting for finalization could leave it alive while someone holds a
    // reference to the widget, and a notification would then refresh destroyed controls.
    g_signal_connect(scrolled, "destroy",
        G_CALLBACK(+[](GtkWidget* page, gpointer) { g_object_set_data(G_OBJECT(page), pageKey, nullptr); }),
        nullptr);
    return scrolled;
}

GtkWidget* openMoodEditor(GtkWidget* page, const std::string& moodID)
{
    auto* settings = MoodsSettingsPage::of(page);
    return settings ? settings->openEditor(moodID) : nullptr;
}

} // namespace zembrio
