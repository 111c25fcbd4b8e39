// The settings form as GTK form sections in a scrolled page, with the reset bar below it. Its parts are
// rebuilt when what they consist of changes (the schema, whether the widget follows themes, the web site)
// and read the store again after every other change.
#include "UI/WidgetSettingsForm.h"

#include "App/WidgetSettingsContent.h"
#include "Bridge/CSSColor.h"
#include "Desktop/HiddenElements.h"
#include "Support/WeakHandle.h"
#include "UI/GtkWidgetSettingsPanel.h"
#include "UI/HiddenElementsSection.h"
#include "UI/SettingsForm.h"
#include "UI/SymbolImage.h"
#include "UI/WidgetThemeChooser.h"
#include "Widgets/WidgetStore.h"

#include <map>
#include <memory>
#include <vector>

namespace zembrio {

namespace {

namespace content = WidgetSettingsContent;

// The key under which makeWidgetSettingsForm hangs the Form on its outer box, which ties the
// object's lifetime to that widget.
constexpr const char* formKey = "zembrio-widget-settings-form";

void addClass(GtkWidget* widget, const char* name)
{
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), name);
}

// Destroys the children of a box and hands the same box back. The list from GTK is a fresh one, so
// destroying a child, which takes it out of the box, does not disturb the walk; g_list_free frees
// the list cells alone. Pointers kept to those children dangle afterwards, so the build methods
// below also reset the records that held them.
GtkWidget* emptiedBox(GtkWidget* box)
{
    GList* children = gtk_container_get_children(GTK_CONTAINER(box));
    for (GList* child = children; child; child = child->next)
        gtk_widget_destroy(GTK_WIDGET(child->data));
    g_list_free(children);
    return box;
}

// Holds the state behind one copy's form. The build methods create widgets without values and
// refresh() fills them from the store, so a build must be followed by a refresh. Edits go the
// other way: a control writes to the store, the store reports the change, and applyPending()
// brings the widgets up to date.
class Form {
public:
    // The request section goes straight onto the page and is not touched by rebuild(), so a
    // half-typed request survives a change of schema. The three holders after it fix the order of
    // the parts that do get replaced.
    Form(const WidgetCopy& copy, WidgetStore& store, const WidgetSettingsFormServices& services)
        : m_copy(copy)
        , m_store(store)
        , m_services(services)
    {
        form::installAppStyle();
        m_outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
        // There is no horizontal scrolling, so the content has to fit the width. With its natural
        // height passed on, the page asks for the height of its content and scrolls when it is
        // given less.
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
        gtk_widget_set_vexpand(scroller, TRUE);
        m_page = form::page(0);
        gtk_container_add(GTK_CONTAINER(scroller), GTK_WIDGET(m_page));
        gtk_box_pack_start(GTK_BOX(m_outer), scroller, TRUE, TRUE, 0);

        buildRequestSection();
        m_appearance = holder();
        m_fields = holder();
        m_siteHolder = holder();

        m_resetBar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_set_margin_start(m_resetBar, 20);
        gtk_widget_set_margin_end(m_resetBar, 20);
        gtk_widget_set_margin_bottom(m_resetBar, 20);
        m_reset = gtk_button_new_with_label("Reset to Defaults");
        g_signal_connect(m_reset, "clicked",
            G_CALLBACK(+[](GtkButton*, Form* form) { form->m_store.resetSettings(form->m_copy.id); }), this);
        gtk_box_pack_start(GTK_BOX(m_resetBar), m_reset, FALSE, FALSE, 0);
        gtk_widget_show_all(m_resetBar);
        // The order matters: show_all first makes the button inside visible, then the bar is
        // excluded from later show_all calls. Otherwise a host showing the whole form would reveal
        // the bar for a widget without fields, which refresh() had hidden.
        gtk_widget_set_no_show_all(m_resetBar, TRUE);
        gtk_box_pack_start(GTK_BOX(m_outer), m_resetBar, FALSE, FALSE, 0);

        rebuild();
        // Observing starts after the first rebuild(), so refresh() cannot run before themeRow()
        // has set the labels it writes to.
        m_storeChanges = m_store.observe([this](WidgetStore::Property property) { storeChanged(property); });
        m_siteChanges = m_services.hiddenElements.observe([this](HiddenElements::Property property) {
            // A change of the sites needs no full rebuild: applyPending() compares the site and
            // replaces that one section if it differs.
            if (property == HiddenElements::Property::WidgetSites)
                m_pending.schedule();
        });
    }

    // The chooser is a window of its own, not a child of the form, and its destroy handler holds a
    // plain pointer to this object. It has to go while the Form still exists; the handler then
    // clears m_chooserWindow.
    ~Form()
    {
        if (m_chooserWindow)
            gtk_widget_destroy(m_chooserWindow);
    }
    // Signal handlers and observers hold the address of this object, so it must be neither copied
    // nor moved.
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    GtkWidget* widget() const { return m_outer; }

private:
    // Adds an empty box to the page for a part that gets replaced. Emptying and refilling the box
    // keeps the part's place between its neighbours, which packing a new section onto the page
    // would not.
    GtkBox* holder()
    {
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
        gtk_box_pack_start(m_page, box, FALSE, FALSE, 0);
        return GTK_BOX(box);
    }

    // Schemas are looked up by the widget's id, so copies of one widget share them, while
    // settings, colours and theme go by the copy's id. A widget without a schema gives the static
    // empty list, so callers can bind a reference without a null case.
    const std::vector<SettingField>& schema() const
    {
        static const std::vector<SettingField> none;
        auto found = m_store.schemas().find(m_copy.widget.id);
        return found == m_store.schemas().end() ? none : found->second;
    }

    bool unthemed() const { return m_store.unthemed().contains(m_copy.widget.id); }

    void buildRequestSection()
    {
        auto section = form::section(m_page, nullptr, content::requestFooter);
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        GtkWidget* sparkles = symbolImage("sparkles", GTK_ICON_SIZE_BUTTON);
        addClass(sparkles, "zembrio-accent");
        gtk_box_pack_start(GTK_BOX(row), sparkles, FALSE, FALSE, 0);
        m_request = gtk_entry_new();
        gtk_entry_set_has_frame(GTK_ENTRY(m_request), FALSE);
        gtk_entry_set_max_length(GTK_ENTRY(m_request), 2000);
        gtk_entry_set_placeholder_text(GTK_ENTRY(m_request), content::requestPlaceholder);
        gtk_box_pack_start(GTK_BOX(row), m_request, TRUE, TRUE, 0);
        m_go = gtk_button_new_with_label("Go");
        // The entry starts empty and "changed" is not emitted until its text changes, so the
        // initial state has to be set by hand.
        gtk_widget_set_sensitive(m_go, FALSE);
        gtk_box_pack_end(GTK_BOX(row), m_go, FALSE, FALSE, 0);
        g_signal_connect(m_request, "changed", G_CALLBACK(+[](GtkEditable* entry, Form* form) {
            gtk_widget_set_sensitive(
                form->m_go, content::request(gtk_entry_get_text(GTK_ENTRY(entry))).has_value());
        }),
            this);
        // Enter reaches askAI() even while the Go button is insensitive, which is why askAI()
        // checks the text again.
        g_signal_connect(
            m_request, "activate", G_CALLBACK(+[](GtkEntry*, Form* form) { form->askAI(); }), this);
        g_signal_connect(m_go, "clicked", G_CALLBACK(+[](GtkButton*, Form* form) { form->askAI(); }), this);
        form::addRow(section, row);
    }

    void askAI()
    {
        auto request = content::request(gtk_entry_get_text(GTK_ENTRY(m_request)));
        if (!request)
            return;
        // The request is read before this line because clearing the entry loses the text. Clearing
        // also emits "changed", so the handler above works out the state of Go anew.
        gtk_entry_set_text(GTK_ENTRY(m_request), "");
        if (m_services.editWithAI)
            m_services.editWithAI(m_copy, request);
    }

    // Replaces the three changeable parts. The widget is fetched first, as the schema and the
    // unthemed state are looked up by its id; if the store no longer has it, the last known one
    // stays in use. The closing refresh() gives the new controls their values.
    void rebuild()
    {
        if (auto widget = m_store.widget(m_copy.id))
            m_copy.widget = *widget;
        buildAppearance();
        buildFields();
        m_site = content::webSite(m_store, m_copy, m_services.hiddenElements.widgetSites());
        buildSite();
        refresh();
    }

    // Builds the theme row and, below it, either the restyle note for an unthemed widget or the
    // colour rows.
    void buildAppearance()
    {
        emptiedBox(GTK_WIDGET(m_appearance));
        // The records go after the widgets, since the colour wells and link buttons have pointers
        // to them as signal data.
        m_colorRows.clear();
        m_unthemedShown = unthemed();
        // The footer appears when there are neither fields nor a restyle note. A themed widget
        // with an empty schema gets it; one with two fields, or an unthemed one, does not.
        bool footer = schema().empty() && !m_unthemedShown;
        auto section = form::section(m_appearance, nullptr, footer ? content::themesFooter : nullptr);
        form::addRow(section, themeRow());
        if (m_unthemedShown) {
            GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
            gtk_box_pack_start(GTK_BOX(row), form::caption(content::unthemedNote), TRUE, TRUE, 0);
            GtkWidget* restyle = gtk_button_new_with_label("Restyle with AI");
            addClass(restyle, "zembrio-caption");
            gtk_widget_set_valign(restyle, GTK_ALIGN_CENTER);
            g_signal_connect(restyle, "clicked", G_CALLBACK(+[](GtkButton*, Form* form) {
                if (form->m_services.editWithAI)
                    form->m_services.editWithAI(form->m_copy, std::string(content::restyleRequest));
            }),
                this);
            gtk_box_pack_end(GTK_BOX(row), restyle, FALSE, FALSE, 0);
            form::addRow(section, row);
        } else {
            for (const auto& row : content::colorRows())
                form::addRow(section, colorRow(row));
        }
        gtk_widget_show_all(GTK_WIDGET(m_appearance));
    }

    // Makes the row with empty labels and stores them in m_themeCaption and m_themeName, replacing
    // the pointers to the previous row's labels; refresh() writes the texts.
    GtkWidget* themeRow()
    {
        GtkWidget* button = gtk_button_new();
        gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
        GtkWidget* palette = symbolImage("paintpalette.fill", GTK_ICON_SIZE_BUTTON);
        addClass(palette, "zembrio-accent");
        gtk_box_pack_start(GTK_BOX(row), palette, FALSE, FALSE, 0);
        GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
        GtkWidget* title = gtk_label_new("Theme");
        gtk_label_set_xalign(GTK_LABEL(title), 0);
        addClass(title, "zembrio-heading");
        gtk_box_pack_start(GTK_BOX(texts), title, FALSE, FALSE, 0);
        m_themeCaption = form::caption("");
        // Wrapping is turned off so that the caption stays on one line, where a long text ends in
        // an ellipsis instead of making the row taller.
        gtk_label_set_line_wrap(GTK_LABEL(m_themeCaption), FALSE);
        gtk_label_set_ellipsize(GTK_LABEL(m_themeCaption), PANGO_ELLIPSIZE_END);
        gtk_box_pack_start(GTK_BOX(texts), m_themeCaption, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(row), texts, TRUE, TRUE, 0);
        GtkWidget* chevron = symbolImage("chevron.right", GTK_ICON_SIZE_MENU);
        addClass(chevron, "dim-label");
        // Widgets packed at the end fill the row from its outer edge inwards, so the chevron comes
        // first to stand outermost, with the theme's name inside it. The colour rows rely on the
        // same order.
        gtk_box_pack_end(GTK_BOX(row), chevron, FALSE, FALSE, 0);
        m_themeName = gtk_label_new(nullptr);
        addClass(m_themeName, "dim-label");
        gtk_box_pack_end(GTK_BOX(row), m_themeName, FALSE, FALSE, 0);
        gtk_container_add(GTK_CONTAINER(button), row);
        g_signal_connect(button, "clicked",
            G_CALLBACK(+[](GtkButton* button, Form* form) { form->showThemeChooser(GTK_WIDGET(button)); }),
            this);
        return button;
    }

    // The chooser is made when asked for and goes when it closes, so its previews are asked for only then.
    // It is a small window of its own beside the row: a GTK popover could not grow past the panel's edges.
    void showThemeChooser(GtkWidget* row)
    {
        // There is at most one chooser per form: another click brings the open window forward
        // instead of making a second.
        if (m_chooserWindow) {
            gtk_window_present(GTK_WINDOW(m_chooserWindow));
            return;
        }
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        m_chooserWindow = window;
        gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_UTILITY);
        gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
        GtkWidget* toplevel = gtk_widget_get_toplevel(row);
        // GTK returns the topmost ancestor even when that is not a window, so the type is checked
        // before the chooser is tied to it. Once tied, the chooser is destroyed along with that
        // window.
        if (GTK_IS_WINDOW(toplevel) && gtk_widget_is_toplevel(toplevel)) {
            gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(toplevel));
            gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
        }
        GtkWidget* header = gtk_header_bar_new();
        gtk_header_bar_set_title(GTK_HEADER_BAR(header), "Theme");
        gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
        gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(header), ":close");
        gtk_window_set_titlebar(GTK_WINDOW(window), header);
        gtk_container_set_border_width(GTK_CONTAINER(window), 16);
        GtkWidget* chooser = makeWidgetThemeChooser(m_copy, m_store, m_services.thumbnails);
        gtk_widget_set_size_request(chooser, 480, 560);
        gtk_container_add(GTK_CONTAINER(window), chooser);
        // Runs however the window is closed: by its close button, with its parent or from ~Form().
        // Clearing the pointer lets the next click make a new chooser rather than present a
        // destroyed one.
        g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* closed, Form* form) {
            if (form->m_chooserWindow == closed)
                form->m_chooserWindow = nullptr;
        }),
            this);
        // Beside the row's trailing edge, as the panel sits beside the pointer.
        gtk_widget_show_all(header);
        // The header has to be shown before it is measured, because GTK reports no height for a
        // hidden widget.
        int headerHeight = 0;
        gtk_widget_get_preferred_height(header, nullptr, &headerHeight);
        // Level with the row, 16 points right of the panel's edge (or left of it where there is no room).
        GdkWindow* topWindow = gtk_widget_get_window(toplevel);
        int rowX = 0;
        int rowY = 0;
        if (GTK_IS_WINDOW(toplevel) && topWindow
            && gtk_widget_translate_coordinates(row, toplevel, 0, 0, &rowX, &rowY)) {
            int originX = 0;
            int originY = 0;
            gdk_window_get_origin(topWindow, &originX, &originY);
            int x = 0;
            int y = 0;
            int width = 0;
            int height = 0;
            gtk_window_get_position(GTK_WINDOW(toplevel), &x, &y);
            gtk_window_get_size(GTK_WINDOW(toplevel), &width, &height);
            std::optional<std::size_t> primary;
            auto screens = panelScreens(gtk_widget_get_display(row), primary);
            // The anchor is the panel's right edge and the row's top on the screen: a panel at x
            // 600 that is 400 wide, with its origin at y 200 and the row 120 below that, gives
            // (1000, 320). The size is the chooser plus its 16-point border on both sides, so 512
            // wide and, with a 46-point header, 638 high. Without a usable window or row position
            // this block is skipped and the placing is left to the window manager.
            auto origin = content::panelOrigin({ double(x + width), double(originY + rowY) }, 480 + 32,
                560 + 32 + headerHeight, screens, primary);
            gtk_window_move(GTK_WINDOW(window), int(origin.x), int(origin.y));
        }
        gtk_widget_show_all(window);
        gtk_window_present(GTK_WINDOW(window));
    }

    // What a colour row's signal handlers and refresh() need. The handlers are plain C callbacks
    // with a single data pointer, so the form travels in here too. Each record is allocated on its
    // own, so its address holds while m_colorRows grows.
    struct ColorRowWidgets {
        Form* form;
        content::ColorRow row;
        GtkWidget* useTheme;
        GtkWidget* themeLabel;
        GtkWidget* well;
    };

    // Builds one row without its current colour; refresh() sets the well and shows either the "Use
    // Theme" link or the "Theme" label.
    GtkWidget* colorRow(const content::ColorRow& row)
    {
        auto widgets = std::make_unique<ColorRowWidgets>();
        widgets->form = this;
        widgets->row = row;
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 1);
        GtkWidget* label = gtk_label_new(row.label);
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_box_pack_start(GTK_BOX(texts), label, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(texts), form::caption(row.help), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), texts, TRUE, TRUE, 0);
        widgets->well = gtk_color_button_new();
        gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(widgets->well), FALSE);
        gtk_color_button_set_title(GTK_COLOR_BUTTON(widgets->well), row.label);
        gtk_widget_set_valign(widgets->well, GTK_ALIGN_CENTER);
        gtk_box_pack_end(GTK_BOX(box), widgets->well, FALSE, FALSE, 0);
        widgets->useTheme = gtk_link_button_new_with_label("", "Use Theme");
        addClass(widgets->useTheme, "zembrio-caption");
        gtk_widget_set_valign(widgets->useTheme, GTK_ALIGN_CENTER);
        // Both this link and the label below are kept out of show_all, which would otherwise show
        // the two of them at once.
        gtk_widget_set_no_show_all(widgets->useTheme, TRUE);
        gtk_box_pack_end(GTK_BOX(box), widgets->useTheme, FALSE, FALSE, 0);
        widgets->themeLabel = form::caption("Theme");
        gtk_widget_set_valign(widgets->themeLabel, GTK_ALIGN_CENTER);
        gtk_widget_set_no_show_all(widgets->themeLabel, TRUE);
        gtk_box_pack_end(GTK_BOX(box), widgets->themeLabel, FALSE, FALSE, 0);
        // GTK emits "color-set" when the user picks a colour, not when code sets one, so refresh()
        // can update the well without writing back to the store.
        g_signal_connect(widgets->well, "color-set",
            G_CALLBACK(+[](GtkColorButton* well, ColorRowWidgets* widgets) {
                GdkRGBA picked;
                gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(well), &picked);
                // The well offers no opacity, so the text is always "#" and six digits.
                auto hex = hexString({ picked.red, picked.green, picked.blue, 1 });
                widgets->form->m_store.setColor(widgets->row.key, hex, widgets->form->m_copy.id);
            }),
            widgets.get());
        g_signal_connect(widgets->useTheme, "activate-link",
            G_CALLBACK(+[](GtkLinkButton*, ColorRowWidgets* widgets) {
                // An empty optional stands for no colour of the copy's own. The TRUE below tells
                // GTK that the link is handled, so it does not try to open a URI.
                widgets->form->m_store.setColor(widgets->row.key, std::nullopt, widgets->form->m_copy.id);
                return TRUE;
            }),
            widgets.get());
        m_colorRows.push_back(std::move(widgets));
        return box;
    }

    // The colour a well shows when the copy has no saved colour that can be read. For the accent,
    // the blue is a starting value that remains if the GTK theme does not define the named colour.
    GdkRGBA fallback(content::ColorFallback fallback) const
    {
        switch (fallback) {
        case content::ColorFallback::Accent: {
            GdkRGBA accent { 0.21, 0.52, 0.89, 1 };
            gtk_style_context_lookup_color(
                gtk_widget_get_style_context(m_outer), "theme_selected_bg_color", &accent);
            return accent;
        }
        case content::ColorFallback::White:
            return { 1, 1, 1, 1 };
        case content::ColorFallback::Grey:
            break;
        }
        return { 0.12, 0.12, 0.12, 1 };
    }

    // Makes one control and one hidden error line per field, in schema order. The old pointers are
    // dropped together with their widgets, and m_hasFields is set before the early return because
    // refresh() decides on the reset bar by it.
    void buildFields()
    {
        emptiedBox(GTK_WIDGET(m_fields));
        m_controls.clear();
        m_errors.clear();
        const auto& fields = schema();
        m_hasFields = !fields.empty();
        if (fields.empty())
            return;
        auto section = form::section(m_fields, nullptr);
        for (const SettingField& field : fields) {
            GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 3);
            GtkWidget* control = makeSettingControl(field, binding(field), m_services.controls);
            gtk_box_pack_start(GTK_BOX(box), control, FALSE, FALSE, 0);
            GtkWidget* error = form::errorCaption("");
            // The error line is kept out of show_all and stays hidden until showWriteOutcome() has
            // an error to show.
            gtk_widget_set_no_show_all(error, TRUE);
            gtk_box_pack_start(GTK_BOX(box), error, FALSE, FALSE, 0);
            form::addRow(section, box);
            m_controls.push_back(control);
            m_errors[field.key] = error;
        }
        gtk_widget_show_all(GTK_WIDGET(m_fields));
    }

    // Reads the copy's value of the field (its default when none is saved, the marker for a stored secret)
    // and writes through the store; the keyring's refusal of a secret shows under the field.
    SettingBinding binding(const SettingField& field)
    {
        WidgetStore& store = m_store;
        std::string copyID = m_copy.id;
        // The outcome of a write may arrive after the form has closed, so the callback holds a
        // weak handle and does nothing once the form is gone. The store, the field and the ids are
        // captured without going through the form.
        auto self = m_weakFactory.handle();
        return { [&store, field, copyID] { return store.value(field, copyID); },
            [&store, key = field.key, copyID, self](JSONValue value) {
                store.setSetting(key, value, copyID, [self, key](Status done) {
                    if (auto* form = self.get())
                        form->showWriteOutcome(key, done);
                });
            } };
    }

    // Finds the error line by key rather than by a kept pointer, since a rebuild may have replaced
    // it while the write was under way. If the field is gone the outcome is dropped; a success
    // clears and hides an earlier error.
    void showWriteOutcome(const std::string& key, const Status& done)
    {
        auto error = m_errors.find(key);
        if (error == m_errors.end())
            return;
        gtk_label_set_text(GTK_LABEL(error->second), done.ok() ? "" : done.error().c_str());
        gtk_widget_set_visible(error->second, !done.ok());
    }

    // Fills the holder for the site in m_site, which the caller must have set before; without a
    // site the holder stays empty.
    void buildSite()
    {
        emptiedBox(GTK_WIDGET(m_siteHolder));
        if (m_site) {
            addHiddenElementsSection(m_siteHolder, *m_site, m_copy.id, m_services.hiddenElements);
            gtk_widget_show_all(GTK_WIDGET(m_siteHolder));
        }
    }

    // Sorts store changes into those that alter what the form consists of and those that alter
    // values. Nothing is updated here, because a rebuild could destroy the very control whose
    // signal is still running. The rebuild flag stays set until it is applied, so a later value
    // change in the same turn cannot cancel it.
    void storeChanged(WidgetStore::Property property)
    {
        switch (property) {
        case WidgetStore::Property::Schemas:
        case WidgetStore::Property::Unthemed:
        case WidgetStore::Property::Widgets:
            m_pendingRebuild = true;
            m_pending.schedule();
            break;
        case WidgetStore::Property::PrefsFile:
        case WidgetStore::Property::Theme:
            m_pending.schedule();
            break;
        default:
            break;
        }
    }

    // The changes of one turn of the main loop, taken together after the control that made them is done.
    void applyPending()
    {
        if (m_pendingRebuild) {
            // Cleared before rebuilding, so that a change reported during the rebuild sets it
            // again and is not lost.
            m_pendingRebuild = false;
            rebuild();
            return;
        }
        auto site = content::webSite(m_store, m_copy, m_services.hiddenElements.widgetSites());
        // The section is replaced only when the site differs, so an ordinary value change leaves
        // its widgets and their state alone.
        if (site != m_site) {
            m_site = site;
            buildSite();
        }
        refresh();
    }

    // Brings the existing widgets in line with the store without creating or destroying any, so it
    // can run after each change of a value.
    void refresh()
    {
        gtk_label_set_text(GTK_LABEL(m_themeCaption), content::themeCaption(m_store, m_copy).c_str());
        gtk_label_set_text(GTK_LABEL(m_themeName), std::string(m_store.theme(m_copy.id).name()).c_str());
        auto colors = m_store.colors(m_copy.id);
        for (const auto& row : m_colorRows) {
            auto saved = colors.find(row->row.key);
            std::optional<std::string> hex;
            if (saved != colors.end())
                hex = saved->second;
            gtk_widget_set_visible(row->useTheme, hex.has_value());
            gtk_widget_set_visible(row->themeLabel, !hex);
            // With "#336699" saved, the link is visible and the well shows 0.2, 0.4, 0.6. With
            // nothing saved, the label is visible and the well shows the fallback. A saved text
            // that does not parse also shows the fallback, but keeps the link so that it can be
            // dropped.
            GdkRGBA shown = fallback(row->row.fallback);
            if (auto parsed = CSSColor::parse(hex))
                shown = { parsed->red, parsed->green, parsed->blue, 1 };
            gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(row->well), &shown);
        }
        // The bar is there when the widget has fields, and its button can be pressed once the copy
        // has saved settings.
        gtk_widget_set_visible(m_resetBar, m_hasFields);
        gtk_widget_set_sensitive(m_reset, !m_store.settings(m_copy.id).empty());
        // A control the user is typing in keeps its draft; it commits when it loses the focus.
        GtkWidget* toplevel = gtk_widget_get_toplevel(m_outer);
        // During the first build the form is not in a window yet, so there is no focus and all
        // controls are filled.
        GtkWidget* focus = GTK_IS_WINDOW(toplevel) ? gtk_window_get_focus(GTK_WINDOW(toplevel)) : nullptr;
        for (GtkWidget* control : m_controls) {
            // A control may be made of several widgets, with the focus on an inner one, so its
            // descendants count as well.
            if (focus && (focus == control || gtk_widget_is_ancestor(focus, control)))
                continue;
            refreshSettingControl(control);
        }
    }

    // The form's own copy. Its id stays the same for the form's lifetime, while rebuild() renews
    // the widget inside it.
    WidgetCopy m_copy;
    WidgetStore& m_store;
    WidgetSettingsFormServices m_services;
    GtkWidget* m_outer;
    GtkBox* m_page;
    GtkWidget* m_request;
    GtkWidget* m_go;
    GtkBox* m_appearance;
    GtkBox* m_fields;
    GtkBox* m_siteHolder;
    GtkWidget* m_resetBar;
    GtkWidget* m_reset;
    GtkWidget* m_themeCaption { nullptr };
    GtkWidget* m_themeName { nullptr };
    // Set while the chooser window exists and null otherwise.
    GtkWidget* m_chooserWindow { nullptr };
    bool m_unthemedShown { false };
    bool m_hasFields { false };
    // The site the hidden elements section was last built for, against which applyPending()
    // compares.
    std::optional<std::string> m_site;
    std::vector<std::unique_ptr<ColorRowWidgets>> m_colorRows;
    std::vector<GtkWidget*> m_controls;
    std::map<std::string, GtkWidget*> m_errors;
    bool m_pendingRebuild { false };
    // Members are destroyed in reverse order, so the weak handles, the two connections and this
    // idle call go before the rows, controls and error lines their callbacks use. Keep them last
    // when adding members.
    GIdleCall m_pending { [this] { applyPending(); } };
    Connection m_storeChanges;
    Connection m_siteChanges;
    WeakHandleFactory<Form> m_weakFactory { *this };
};

} // namespace

// The Form belongs to the widget it returns: GObject deletes it when the outer box is finalized,
// by which time the box has let go of its children, so their handlers do not outlive it. The box
// is returned with a floating reference, which the container it is added to takes over.
GtkWidget* makeWidgetSettingsForm(
    const WidgetCopy& copy, WidgetStore& store, const WidgetSettingsFormServices& services)
{
    auto* form = new Form(copy, store, services);
    GtkWidget* widget = form->widget();
    g_object_set_data_full(
        G_OBJECT(widget), formKey, form, [](gpointer data) { delete static_cast<Form*>(data); });
    return widget;
}

} // namespace zembrio
