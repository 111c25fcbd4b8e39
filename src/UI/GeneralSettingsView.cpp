// The General tab's GTK page over GeneralSettings and UpdateManager. The page owns its binding: it is made
// with the page and goes with it, taking its connections along.
#include "UI/GeneralSettingsView.h"

#include "App/GeneralSettings.h"
#include "App/UpdateManager.h"
#include "UI/ScreenStyle.h"
#include "UI/SettingsForm.h"

#include <memory>
#include <vector>

namespace zembrio {

namespace {

// Builds the page's sections once, then keeps them current through a single function, update(),
// which copies the state of both models into the widgets. It runs at the end of build(), after
// each switch the user flips and on each notice from either model. Input goes the other way:
// buttons, menu entries and switches call straight into the models. The two directions share
// m_updating, which is set while update() writes, so that a switch moved by the page isn't taken
// for a user's choice. The page widget carries the C++ object as its data, and its "destroy"
// signal cuts the model connections before the object is freed.
constexpr int pageWidth = 520;

// Stays at one address for its whole life: the signal handlers and model observers hold a plain
// pointer to it, so it must not be copied or moved once built.
class GeneralPage {
public:
    // Makes no widgets; the widget pointers stay null until build(), so update() must not run
    // before that. The updates and chooser references have to outlive the page.
    GeneralPage(const GeneralSettingsViewServices& services)
        : m_settings(services.model, services.loginItem, services.consent)
        , m_updates(services.updates)
        , m_chooser(services.chooser)
    {
    }

    // Call it once per object: a second call would append another set of switch callbacks and
    // privacy controls. The calls below also set the order of the sections from top to bottom.
    GtkWidget* build()
    {
        GtkBox* page = form::page(pageWidth);
        buildFolderSection(page);
        buildBehaviourSection(page);
        buildArrangeSection(page);
        buildLoginSection(page);
        buildPrivacySection(page);
        buildUpdatesSection(page);
        // Observing starts only after all sections exist, because update() touches widgets from
        // each of them.
        m_connections.push_back(m_settings.observe([this] { update(); }));
        m_connections.push_back(m_updates.observe([this](UpdateManager::Property) { update(); }));
        update();
        return GTK_WIDGET(page);
    }

    // Empties the list, which ends the observers; calling it again does nothing.
    void stop() { m_connections.clear(); }

private:
    // The switch's state-set, which only the user's changes reach: the page's own updates are shut out.
    void onSwitched(GtkSwitch* toggle, std::function<void(bool)> callback)
    {
        // The switch remembers its callback by position, not by address, since the vector may
        // reallocate as later switches are added. The position counts from 1: the first switch
        // stores 1, because a stored 0 would be a null pointer, which GObject treats as no data at
        // all.
        m_switchCallbacks.push_back(std::move(callback));
        g_object_set_data(G_OBJECT(toggle), "zembrio-switch", GSIZE_TO_POINTER(m_switchCallbacks.size()));
        g_signal_connect(toggle, "state-set",
            G_CALLBACK(+[](GtkSwitch* toggle, gboolean on, gpointer data) -> gboolean {
                auto* page = static_cast<GeneralPage*>(data);
                // FALSE lets GTK's own handler run, which brings the switch's state in line with
                // the position update() has just given it.
                if (page->m_updating)
                    return FALSE;
                auto index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(toggle), "zembrio-switch"));
                // The callback runs with m_updating off, so a model that notifies at once can
                // already refresh the page from inside it. The update() that follows covers a
                // model that refuses without a notice: a switch flipped on while the model stays
                // off is put back to off here.
                page->m_switchCallbacks[index - 1](on);
                page->update();
                // The model's answer has been shown by now; keep the switch as update() left it.
                return TRUE;
            }),
            this);
    }

    void buildFolderSection(GtkBox* page)
    {
        auto section = form::section(page, "Widgets Folder");
        m_location = gtk_label_new(nullptr);
        GtkLabel* location = GTK_LABEL(m_location);
        gtk_label_set_ellipsize(location, PANGO_ELLIPSIZE_MIDDLE);
        gtk_label_set_single_line_mode(location, TRUE);
        gtk_label_set_selectable(location, TRUE);
        gtk_label_set_xalign(location, 1);
        // Wide enough for most paths, and no wider, so that a long one is elided rather than widening the
        // page.
        gtk_label_set_max_width_chars(location, 48);
        // A selectable label takes keyboard focus by default; this keeps the path out of the Tab
        // order.
        gtk_widget_set_can_focus(m_location, FALSE);
        form::addLabelledRow(section, "Location", m_location);

        GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        GtkWidget* choose = gtk_button_new_with_label("Choose");
        onClicked(choose, [this] { m_settings.chooseFolder(m_chooser); });
        gtk_box_pack_start(GTK_BOX(buttons), choose, FALSE, FALSE, 0);
        m_useExisting = gtk_button_new_with_label("Use Existing Widgets Folder");
        onClicked(m_useExisting, [this] { m_settings.useExistingFolder(); });
        // Keeps a gtk_widget_show_all() on the page from revealing the button; update() alone
        // decides whether it shows.
        gtk_widget_set_no_show_all(m_useExisting, TRUE);
        gtk_box_pack_start(GTK_BOX(buttons), m_useExisting, FALSE, FALSE, 0);
        GtkWidget* show = gtk_button_new_with_label("Show in Files");
        onClicked(show, [this] { m_settings.showInFiles(); });
        gtk_box_pack_start(GTK_BOX(buttons), show, FALSE, FALSE, 0);
        form::addRow(section, buttons);
    }

    void buildBehaviourSection(GtkBox* page)
    {
        auto section = form::section(page, "Behavior");
        // Each switch needs three parts that belong together: the row kept in a member, its
        // onSwitched() callback, and a showToggle() call in update(), without which it would never
        // show the model's value.
        m_clickable = form::addToggleRow(section, "Clickable widgets",
            "When on, widgets respond to clicks and empty parts of the desktop still pass clicks through. "
            "When "
            "off, widgets sit behind your desktop icons.");
        onSwitched(m_clickable.toggle, [this](bool on) { m_settings.setClickableWidgets(on); });
        m_move = form::addToggleRow(section, "Move widgets by dragging them",
            "Press anywhere on a widget and drag to move it. Right-click a widget for more options. Each "
            "display "
            "remembers its own positions; reset them in the Widgets tab.");
        onSwitched(m_move.toggle, [this](bool on) { m_settings.setMoveByDragging(on); });
        m_clear = form::addToggleRow(section, "Clear the desktop while moving widgets",
            "Slides your windows aside while you hold a widget, so you can put it anywhere, then brings them "
            "back "
            "when you let go. The same as Show Desktop.");
        onSwitched(m_clear.toggle, [this](bool on) { m_settings.setClearWhileMoving(on); });
    }

    void buildArrangeSection(GtkBox* page)
    {
        auto section = form::section(page, "Arrange",
            "Bento packs widgets into a tidy grid that fills the screen; Tidy Up just lines them up. Undo "
            "puts "
            "them back.");
        GtkWidget* menu = gtk_menu_new();
        // Each entry keeps the address of its item for use on activation, so the items must live
        // at least as long as the menu. An item without a title becomes a separator.
        for (const auto& item : GeneralSettings::arrangeItems()) {
            if (!item.title) {
                gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
                continue;
            }
            GtkWidget* entry = gtk_menu_item_new_with_label(item.title);
            // The cast is there only because GObject data takes a non-const pointer; the handler
            // reads it back as const.
            g_object_set_data(
                G_OBJECT(entry), "zembrio-arrange", const_cast<GeneralSettings::ArrangeItem*>(&item));
            g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* entry, gpointer data) {
                auto* item = static_cast<const GeneralSettings::ArrangeItem*>(
                    g_object_get_data(G_OBJECT(entry), "zembrio-arrange"));
                static_cast<GeneralPage*>(data)->m_settings.arrange(*item);
            }),
                this);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
        }
        // The menu pops up in a window of its own, outside the page's widget tree, so showing the
        // page would not show its entries.
        gtk_widget_show_all(menu);
        GtkWidget* arrange = gtk_menu_button_new();
        GtkWidget* face = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        gtk_box_pack_start(GTK_BOX(face), gtk_label_new("Arrange"), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(face),
            gtk_image_new_from_icon_name("pan-down-symbolic", GTK_ICON_SIZE_BUTTON), FALSE, FALSE, 0);
        // A new menu button already contains an arrow, and it can hold just one child, so the
        // arrow has to go before the labelled face is added.
        if (GtkWidget* arrow = gtk_bin_get_child(GTK_BIN(arrange)))
            gtk_widget_destroy(arrow);
        gtk_container_add(GTK_CONTAINER(arrange), face);
        gtk_menu_button_set_popup(GTK_MENU_BUTTON(arrange), menu);

        m_undo = gtk_button_new_with_label("Undo");
        onClicked(m_undo, [this] { m_settings.undoArrange(); });
        GtkWidget* controls = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        gtk_box_pack_start(GTK_BOX(controls), arrange, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(controls), m_undo, FALSE, FALSE, 0);
        form::addLabelledRow(section, "Arrange widgets", controls);
    }

    void buildLoginSection(GtkBox* page)
    {
        auto section = form::section(page, nullptr);
        m_login = form::addToggleRow(section, "Open at login");
        onSwitched(m_login.toggle, [this](bool on) { m_settings.setLaunchAtLogin(on); });
        m_loginError = form::errorCaption("");
        // Hidden until update() finds a login error, and kept so when the whole page is shown.
        gtk_widget_set_no_show_all(m_loginError, TRUE);
        gtk_box_pack_start(section.box, m_loginError, FALSE, FALSE, 0);
    }

    // One row per personal source: its answer, and "Reset" to take it back.
    void buildPrivacySection(GtkBox* page)
    {
        auto section = form::section(page, "Privacy",
            "Widgets ask before they read these. Reset forgets the answer, so the next widget asks again.");
        // Rows are made once, for the sources listed at this moment; update() later refreshes
        // these rows but adds none.
        for (const auto& row : m_settings.privacyRows()) {
            GtkWidget* controls = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
            GtkWidget* answer = form::caption(row.answer);
            gtk_widget_set_valign(answer, GTK_ALIGN_CENTER);
            gtk_box_pack_start(GTK_BOX(controls), answer, FALSE, FALSE, 0);
            GtkWidget* reset = gtk_button_new_with_label("Reset");
            // Copied because the click comes long after the loop variable is gone.
            ConsentSource source = row.source;
            // Unlike the switches, buttons don't call update() themselves; the new answer appears
            // when the model notifies.
            onClicked(reset, [this, source] { m_settings.resetConsent(source); });
            gtk_box_pack_start(GTK_BOX(controls), reset, FALSE, FALSE, 0);
            form::addLabelledRow(section, row.title, controls);
            m_privacy.push_back({ source, answer, reset });
        }
    }

    void buildUpdatesSection(GtkBox* page)
    {
        auto section = form::section(page, "Updates",
            "Updates are checked and verified before installing, and never install without your OK.");
        m_automaticChecks = form::addToggleRow(section, "Check for updates automatically");
        onSwitched(m_automaticChecks.toggle, [this](bool on) {
            m_updates.setAutomaticallyChecksForUpdates(
                on ? UpdateManager::AutomaticChecks::On : UpdateManager::AutomaticChecks::Off);
        });
        m_lastChecked = gtk_label_new(nullptr);
        gtk_label_set_selectable(GTK_LABEL(m_lastChecked), FALSE);
        form::addLabelledRow(section, "Last checked", m_lastChecked);

        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
        m_check = gtk_button_new_with_label("Check for Updates");
        gtk_widget_set_valign(m_check, GTK_ALIGN_CENTER);
        onClicked(m_check, [this] { m_updates.checkForUpdates(); });
        gtk_box_pack_start(GTK_BOX(row), m_check, FALSE, FALSE, 0);
        // Set once here; update() leaves the version text alone.
        GtkWidget* version = form::caption(versionText().c_str());
        gtk_widget_set_valign(version, GTK_ALIGN_CENTER);
        gtk_box_pack_start(GTK_BOX(row), version, FALSE, FALSE, 0);
        form::addRow(section, row);
    }

    // Sets both halves of a GtkSwitch: "active" is where the slider stands, "state" is what it
    // reports as in effect. After the user flips a switch on and the model accepts, active is
    // already on, so the first call changes nothing and the second turns the state on. Call it
    // only while m_updating is set, or the first call could reach the model as a user's change.
    static void showToggle(const form::ToggleRow& row, GeneralSettings::Toggle toggle)
    {
        gtk_switch_set_active(row.toggle, toggle.on);
        gtk_switch_set_state(row.toggle, toggle.on);
        gtk_widget_set_sensitive(GTK_WIDGET(row.row), toggle.enabled);
    }

    // Rereads everything whatever has changed, so it can be called at any time after build(). It
    // must not be nested: the inner call would clear m_updating while the outer one was still
    // writing.
    void update()
    {
        m_updating = true;
        auto location = m_settings.location();
        gtk_label_set_text(GTK_LABEL(m_location), location.c_str());
        // The tooltip gives the full path when the label shows it elided.
        gtk_widget_set_tooltip_text(m_location, location.c_str());
        gtk_widget_set_visible(m_useExisting, m_settings.offersExistingFolder());

        showToggle(m_clickable, m_settings.clickableWidgets());
        showToggle(m_move, m_settings.moveByDragging());
        showToggle(m_clear, m_settings.clearWhileMoving());

        gtk_widget_set_sensitive(m_undo, m_settings.canUndoArrange());

        showToggle(m_login, { m_settings.launchAtLogin(), true });
        const auto& error = m_settings.loginError();
        gtk_label_set_text(GTK_LABEL(m_loginError), error ? error->c_str() : "");
        gtk_widget_set_visible(m_loginError, bool(error));

        auto privacy = m_settings.privacyRows();
        for (const auto& shown : m_privacy) {
            // Matched by source, not by position, so the model may list its rows in another order.
            // A source missing from the list leaves its controls as they were.
            for (const auto& row : privacy) {
                if (row.source != shown.source)
                    continue;
                gtk_label_set_text(GTK_LABEL(shown.answer), row.answer);
                gtk_widget_set_sensitive(shown.reset, row.canReset);
            }
        }

        showToggle(m_automaticChecks, { m_updates.automaticallyChecksForUpdates(), true });
        gtk_label_set_text(
            GTK_LABEL(m_lastChecked), lastCheckedText(m_updates.lastUpdateCheckDate()).c_str());
        // Greyed out while a check is running, so a second can't be started from here; the
        // observer on the updates brings it back.
        gtk_widget_set_sensitive(m_check, !m_updates.isChecking());
        m_updating = false;
    }

    GeneralSettings m_settings;
    UpdateManager& m_updates;
    FolderChooser& m_chooser;
    GtkWidget* m_location {};
    GtkWidget* m_useExisting {};
    form::ToggleRow m_clickable;
    form::ToggleRow m_move;
    form::ToggleRow m_clear;
    GtkWidget* m_undo {};
    form::ToggleRow m_login;
    GtkWidget* m_loginError {};
    // Ties a source to the two widgets update() refreshes for it. The widgets belong to the page's
    // tree, and these pointers don't keep them alive.
    struct PrivacyControls {
        ConsentSource source;
        GtkWidget* answer;
        GtkWidget* reset;
    };
    std::vector<PrivacyControls> m_privacy;
    form::ToggleRow m_automaticChecks;
    GtkWidget* m_lastChecked {};
    GtkWidget* m_check {};
    // Only ever appended to: each switch holds its position in here, so removing or reordering
    // entries would send it to the wrong callback.
    std::vector<std::function<void(bool)>> m_switchCallbacks;
    bool m_updating { false };
    // Last, so that nothing calls update() while the page is being taken apart.
    std::vector<Connection> m_connections;
};

} // namespace

GtkWidget* makeGeneralSettingsView(const GeneralSettingsViewServices& services)
{
    // Allocated bare because the page takes it over just below and deletes it when the widget is
    // finalized. That comes after "destroy", so the handler connected last still finds the object
    // alive, even if someone keeps a reference to the destroyed page.
    auto* binding = new GeneralPage(services);
    GtkWidget* page = binding->build();
    g_object_set_data_full(G_OBJECT(page), "zembrio-general-page", binding,
        [](gpointer data) { delete static_cast<GeneralPage*>(data); });
    // The binding stops following the models when the page is destroyed, before its children go, and goes
    // itself with the page.
    g_signal_connect(page, "destroy",
        G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<GeneralPage*>(data)->stop(); }), binding);
    return page;
}

} // namespace zembrio
