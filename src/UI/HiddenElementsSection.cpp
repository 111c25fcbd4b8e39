// The hidden-elements section as a GTK form section, rebuilt from the store after each of its changes.
#include "UI/HiddenElementsSection.h"

#include "Desktop/HiddenElements.h"
#include "Support/GLibPtr.h"
#include "UI/SettingsForm.h"
#include "UI/SymbolImage.h"

#include <memory>
#include <vector>

namespace zembrio {

namespace {

// The section's box holds its Section object under this key, which ties the object's life to the
// box.
constexpr const char* sectionKey = "zembrio-hidden-elements-section";

void addClass(GtkWidget* widget, const char* name)
{
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), name);
}

GtkWidget* borderless(GtkWidget* button)
{
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    return button;
}

// Keeps one site's rules on show for one widget. The controls write to the store and leave the
// rows alone; the store's notice then schedules a rebuild that reads the rules afresh. The widget
// pointers are borrowed from the GTK containers, and the object itself belongs to its box.
class Section {
public:
    Section(GtkBox* page, std::string site, std::string widget, HiddenElements& elements)
        : m_site(std::move(site))
        , m_widget(std::move(widget))
        , m_elements(elements)
    {
        m_section = form::section(page, nullptr);
        GtkWidget* header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        GtkWidget* title = gtk_label_new(("Hidden on " + m_site).c_str());
        gtk_label_set_xalign(GTK_LABEL(title), 0);
        gtk_label_set_ellipsize(GTK_LABEL(title), PANGO_ELLIPSIZE_END);
        addClass(title, "zembrio-heading");
        gtk_box_pack_start(GTK_BOX(header), title, TRUE, TRUE, 0);
        // The link has no address, as it serves as a plain text button.
        m_showAll = gtk_link_button_new_with_label("", "Show All");
        addClass(m_showAll, "zembrio-caption");
        // Returning TRUE stops GTK's own handler, which would try to open the empty address.
        g_signal_connect(m_showAll, "activate-link",
            G_CALLBACK(+[](GtkLinkButton*, Section* section) -> gboolean {
                section->showAll();
                return TRUE;
            }),
            this);
        // Whether the link shows depends on there being rules, which rebuild() decides. Without
        // this flag a gtk_widget_show_all on the page would reveal it beside an empty list.
        gtk_widget_set_no_show_all(m_showAll, TRUE);
        gtk_box_pack_end(GTK_BOX(header), m_showAll, FALSE, FALSE, 0);
        gtk_box_pack_start(m_section.box, header, FALSE, FALSE, 0);
        // Moved to the front, ahead of anything form::section has already put into the box.
        gtk_box_reorder_child(m_section.box, header, 0);

        // The globe and the closing bracket follow the text's last line, as the scope menu's face does.
        m_footer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        std::string before
            = "Hidden in this widget only, unless a rule is set to every " + m_site + " widget (";
        GtkWidget* text = form::caption(before.c_str());
        gtk_label_set_max_width_chars(GTK_LABEL(text), 48);
        gtk_box_pack_start(GTK_BOX(m_footer), text, FALSE, FALSE, 0);
        GtkWidget* globe = symbolImage("globe", GTK_ICON_SIZE_MENU);
        addClass(globe, "dim-label");
        gtk_widget_set_valign(globe, GTK_ALIGN_END);
        gtk_box_pack_start(GTK_BOX(m_footer), globe, FALSE, FALSE, 0);
        GtkWidget* after = form::caption(").");
        gtk_widget_set_valign(after, GTK_ALIGN_END);
        gtk_box_pack_start(GTK_BOX(m_footer), after, FALSE, FALSE, 0);
        // The order matters: once the flag on the next line is set, gtk_widget_show_all skips the
        // footer and its children, so the children have to be shown first. From then on rebuild()
        // switches the footer as a whole.
        gtk_widget_show_all(m_footer);
        gtk_widget_set_no_show_all(m_footer, TRUE);
        gtk_box_pack_start(m_section.box, m_footer, FALSE, FALSE, 0);

        // Changes of other properties are ignored. The rebuild is scheduled instead of run here
        // because the notice can arrive while a row's own signal is still being handled, and a
        // rebuild destroys that row.
        m_observation = m_elements.observe([this](HiddenElements::Property property) {
            if (property == HiddenElements::Property::Sites)
                m_rebuild.schedule();
        });
        // The first build is direct, so the box has its rows by the time the constructor returns.
        rebuild();
    }

    GtkWidget* widget() const { return GTK_WIDGET(m_section.box); }

private:
    // Drops the rules limited to this copy; rules of every widget stay. The store's reset would take those
    // too, as the page's own "Show Hidden Elements" does.
    void showAll()
    {
        for (const HiddenElement& rule : m_elements.rules(m_site, m_widget)) {
            // A rule for every widget has an empty widget field, which never equals a string. Of
            // two rules with this widget's id and one without, the two are removed and the third
            // stays listed.
            if (rule.widget == m_widget)
                m_elements.remove(rule.id, m_site);
        }
    }

    // Replaces the rows as a whole instead of comparing old and new. Destroying a row takes it out
    // of its container and frees the actions connected to its controls.
    void rebuild()
    {
        for (GtkWidget* row : m_rows)
            gtk_widget_destroy(row);
        m_rows.clear();
        auto rules = m_elements.rules(m_site, m_widget);
        if (rules.empty()) {
            GtkWidget* text = form::caption("");
            // The text contains bold tags, which would be shown literally if it were set as plain
            // text.
            gtk_label_set_markup(GTK_LABEL(text), hiddenElementsExplanation);
            m_rows.push_back(GTK_WIDGET(form::addRow(m_section, text)));
        }
        for (const HiddenElement& rule : rules)
            m_rows.push_back(GTK_WIDGET(form::addRow(m_section, ruleRow(rule))));
        // New widgets start hidden, and a rebuild can come long after the page was shown, so the
        // rows are shown here.
        for (GtkWidget* row : m_rows)
            gtk_widget_show_all(row);
        // The link and the footnote speak of rules, so both go away while the explanation stands
        // in for the list.
        gtk_widget_set_visible(m_showAll, !rules.empty());
        gtk_widget_set_visible(m_footer, !rules.empty());
    }

    // What a row's controls need once the section has moved on: the rule's id and what to set.
    struct RowAction {
        // The id is a copy because the rule it came from lives in a list that ends with rebuild().
        // The scope is read by the scope menu's entries alone: a widget id limits the rule to that
        // widget, and an empty one stands for every widget of the site. The switch and the delete
        // button leave it empty.
        Section* section;
        std::string id;
        std::optional<std::string> scope;
    };

    // GObject calls this when the handler is disconnected, at the latest when its widget goes
    // away.
    static void freeAction(gpointer data, GClosure*) { delete static_cast<RowAction*>(data); }

    // Gives the signal its own heap copy of the action. The handler has to be a lambda without
    // captures, turned into a function pointer by the leading plus, and has to take the signal's
    // own arguments first and the RowAction last.
    template <typename Handler>
    void connect(GtkWidget* widget, const char* signal, RowAction action, Handler handler)
    {
        g_signal_connect_data(widget, signal, G_CALLBACK(handler), new RowAction(std::move(action)),
            &freeAction, GConnectFlags(0));
    }

    // Builds one row from the rule's present state. Initial states are set before the handlers are
    // connected, since setting them emits the same signals as a click and would write to the
    // store.
    GtkWidget* ruleRow(const HiddenElement& rule)
    {
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 1);
        GtkWidget* label = gtk_label_new(rule.label.c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
        gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
        GtkWidget* selector = gtk_label_new(nullptr);
        // Selectors can contain characters that mean something in markup, so the text is escaped:
        // "div > a" goes in as "div &gt; a" and is shown as typed.
        GUniquePtr<char> markup(g_markup_printf_escaped("<small><tt>%s</tt></small>", rule.selector.c_str()));
        gtk_label_set_markup(GTK_LABEL(selector), markup.get());
        gtk_label_set_xalign(GTK_LABEL(selector), 0);
        // Cut in the middle, so that both the start and the end of a long selector stay readable.
        gtk_label_set_ellipsize(GTK_LABEL(selector), PANGO_ELLIPSIZE_MIDDLE);
        gtk_label_set_single_line_mode(GTK_LABEL(selector), TRUE);
        addClass(selector, "dim-label");
        gtk_box_pack_start(GTK_BOX(texts), label, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(texts), selector, FALSE, FALSE, 0);
        gtk_widget_set_valign(texts, GTK_ALIGN_CENTER);
        gtk_box_pack_start(GTK_BOX(row), texts, TRUE, TRUE, 0);

        GtkWidget* toggle = gtk_switch_new();
        gtk_switch_set_active(GTK_SWITCH(toggle), rule.enabled);
        gtk_widget_set_valign(toggle, GTK_ALIGN_CENTER);
        const char* tip = rule.enabled ? "Hidden. Turn off to show it again." : "Shown.";
        gtk_widget_set_tooltip_text(toggle, tip);
        gtk_widget_set_tooltip_text(texts, tip);
        connect(
            toggle, "notify::active", { this, rule.id, {} },
            +[](GtkSwitch* toggle, GParamSpec*, RowAction* action) {
                // Stores the switch's new state. The tooltips still describe the old one until the
                // rebuild makes the row again.
                action->section->m_elements.setEnabled(
                    gtk_switch_get_active(toggle), action->id, action->section->m_site);
            });

        // A rule with a widget id is limited to one widget; without one it applies to every widget
        // showing the site. This picks the icon, the tooltip and the ticked entry.
        bool own = rule.widget.has_value();
        GtkWidget* scope = gtk_menu_button_new();
        gtk_button_set_relief(GTK_BUTTON(scope), GTK_RELIEF_NONE);
        gtk_widget_set_valign(scope, GTK_ALIGN_CENTER);
        gtk_button_set_image(GTK_BUTTON(scope), symbolImage(own ? "square" : "globe", GTK_ICON_SIZE_BUTTON));
        gtk_widget_set_tooltip_text(
            scope, own ? "Hidden in this widget only" : ("Hidden in every widget showing " + m_site).c_str());
        GtkWidget* menu = gtk_menu_new();
        auto item = [&](const std::string& title, bool checked, std::optional<std::string> widget) {
            GtkWidget* entry = gtk_check_menu_item_new_with_label(title.c_str());
            // Set before the connection below, because activating the tick emits "activate", which
            // would call setScope while the row is being built.
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry), checked);
            connect(
                entry, "activate", { this, rule.id, std::move(widget) },
                +[](GtkMenuItem*, RowAction* action) {
                    action->section->m_elements.setScope(action->scope, action->id, action->section->m_site);
                });
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
        };
        // For a rule of this widget the first entry is ticked, and choosing the second passes an
        // empty scope, which widens the rule to the whole site. For a site-wide rule it is the
        // other way round, and the first entry passes this widget's id.
        item("This Widget Only", own, m_widget);
        item("Every " + m_site + " Widget", !own, std::nullopt);
        // The popup isn't a child of the row, so the gtk_widget_show_all in rebuild() doesn't
        // reach its entries.
        gtk_widget_show_all(menu);
        gtk_menu_button_set_popup(GTK_MENU_BUTTON(scope), menu);

        GtkWidget* remove = borderless(gtk_button_new());
        gtk_button_set_image(GTK_BUTTON(remove), symbolImage("trash", GTK_ICON_SIZE_BUTTON));
        gtk_widget_set_tooltip_text(remove, "Delete");
        connect(
            remove, "clicked", { this, rule.id, {} }, +[](GtkButton*, RowAction* action) {
                action->section->m_elements.remove(action->id, action->section->m_site);
            });

        // Packed from the end, the first one sits outermost: from left to right the row reads
        // switch, scope, delete.
        gtk_box_pack_end(GTK_BOX(row), remove, FALSE, FALSE, 0);
        gtk_box_pack_end(GTK_BOX(row), scope, FALSE, FALSE, 0);
        gtk_box_pack_end(GTK_BOX(row), toggle, FALSE, FALSE, 0);
        return row;
    }

    std::string m_site;
    std::string m_widget;
    HiddenElements& m_elements;
    form::Section m_section;
    GtkWidget* m_showAll;
    GtkWidget* m_footer;
    // Borrowed pointers to the rows now in the box, or to the single explanation row. They stay
    // valid until rebuild() destroys the rows and empties the list.
    std::vector<GtkWidget*> m_rows;
    // The rows are rebuilt after the change that a row's own control made has run its course.
    GIdleCall m_rebuild { [this] { rebuild(); } };
    // Declared last and so destroyed first, before the idle call and the strings that its callback
    // leads to.
    Connection m_observation;
};

} // namespace

GtkWidget* addHiddenElementsSection(
    GtkBox* page, std::string site, std::string widget, HiddenElements& elements)
{
    // Not leaked: the box takes the object over below and deletes it when the box itself is
    // finalized. The caller gets a borrowed pointer to a box that is already in the page.
    auto* section = new Section(page, std::move(site), std::move(widget), elements);
    GtkWidget* box = section->widget();
    g_object_set_data_full(
        G_OBJECT(box), sectionKey, section, [](gpointer data) { delete static_cast<Section*>(data); });
    return box;
}

} // namespace zembrio
