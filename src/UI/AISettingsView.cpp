// The AI tab in GTK, binding AISettingsContent to a grouped form. Every row is made once and shown only for
// the providers it belongs to; a refresh writes a field only when its text differs, so typing keeps the
// cursor. The page owns the content; the controls' handlers find it through the page.
#include "UI/AISettingsView.h"

#include "Support/PlatformTexts.h"
#include "UI/ScreenStyle.h"
#include "UI/SettingsForm.h"
#include "UI/SymbolImage.h"

#include <string>

namespace zembrio {

namespace {

// The key under which the page widget holds its AISettingsPage, which ties the life of the state
// to the widget.
constexpr const char* pageKey = "zembrio-ai-settings";
// The key under which a menu item holds its own copy of the model name it stands for.
constexpr const char* modelKey = "zembrio-ai-model";
constexpr int pageWidth = 580;
constexpr int minimumHeight = 420;
constexpr const char* noProvider = "none";
// The id of the dividing row in the provider list, recognised by the row separator function. It
// must differ from the ids of the providers.
constexpr const char* separator = "separator";

std::string linuxText(const char* text)
{
    return std::string(platformText(text));
}

// Holds the content and unowned pointers to the controls, which belong to the widget tree. A
// control's handler changes the content, its signal runs refresh(), and refresh() writes the
// controls again. The updating flag and the typing field keep that circle from feeding itself.
class AISettingsPage {
public:
    explicit AISettingsPage(AISettingsServices& services)
        : content(services)
    {
    }

    void refresh();
    void refreshModels();
    void refreshTest();

    AISettingsContent content;
    // True while refresh() writes the controls. GTK emits the change signals for values set from
    // code too, and the handlers use this flag to tell them from the user's input.
    bool updating { false };
    // The field whose typing is being stored: a refresh leaves its text to the user, or deleting a
    // selection before the typed character goes in would write the provider's default back into it.
    GtkEntry* typing {};
    GtkComboBoxText* provider {};
    GtkWidget* keyRow {};
    GtkEntry* key {};
    GtkWidget* save {};
    GtkWidget* keyStatusRow {};
    GtkWidget* stored {};
    GtkWidget* getKey {};
    GtkWidget* serverRow {};
    GtkEntry* server {};
    GtkWidget* hint {};
    GtkWidget* modelRow {};
    GtkEntry* model {};
    GtkWidget* modelMenu {};
    GtkWidget* visionRow {};
    GtkSwitch* vision {};
    GtkWidget* testRow {};
    GtkWidget* testButton {};
    GtkWidget* testStatus {};
    GtkWidget* create {};
    // The names the present menu was built from, compared with the content's list to see whether
    // it needs building again.
    std::vector<std::string> shownModels;
    // Tells "no menu yet" from "a menu for an empty list", since shownModels is empty in both
    // cases. Without it an empty list would never get its hint and its refresh item.
    bool menuMade { false };
    // Starts with a filler message, so that the first real test state compares as different and is
    // drawn.
    AISettingsContent::Test shownTest { AISettingsContent::Test::State::Running, "-" };
    Connection contentConnection;
    Connection configConnection;
};

void setText(GtkEntry* entry, const std::string& text, GtkEntry* typing = nullptr)
{
    // Setting an entry's text moves its cursor and emits its change signal even for equal text,
    // hence the comparison. A caller that names no typing field, as for the key, relies on the
    // comparison alone.
    if (entry != typing && text != gtk_entry_get_text(entry))
        gtk_entry_set_text(entry, text.c_str());
}

// Stores what the user typed into one field, keeping the refresh it causes out of that field.
template <typename Store> void storeTyped(AISettingsPage& page, GtkEntry* field, Store store)
{
    // The text came from refresh(), not from the user, and storing it would turn a displayed value
    // into a setting.
    if (page.updating)
        return;
    page.typing = field;
    store(std::string(gtk_entry_get_text(field)));
    // Cleared once the store returns, so a change from elsewhere, such as a model picked from the
    // menu, is written into the field again.
    page.typing = nullptr;
}

// Brings all controls in line with the content. Without a provider the key, server, model, vision
// and test rows are hidden and their controls keep their last values.
void AISettingsPage::refresh()
{
    // Stays set until the last control is written, so an early return in between would leave the
    // handlers deaf to the user. It is a plain flag, not a count: nothing called from here may
    // cause another refresh, which would clear it too soon.
    updating = true;
    auto chosen = content.provider();
    gtk_combo_box_set_active_id(
        GTK_COMBO_BOX(provider), chosen ? AIProviders::rawValue(*chosen) : noProvider);
    // Null without a provider. The conditions below test it before they read it, and a non-null
    // info also means that chosen may be dereferenced.
    const AIProviderInfo* info = chosen ? &AIProviders::info(*chosen) : nullptr;
    bool keyed = info && info->needsKey;
    gtk_widget_set_visible(keyRow, keyed);
    gtk_widget_set_visible(keyStatusRow, keyed);
    if (keyed) {
        setText(key, content.key());
        gtk_widget_set_sensitive(save, content.canSaveKey());
        gtk_widget_set_visible(stored, content.hasStoredKey());
        // A provider without a key page hides the link, and the address left over from an earlier
        // provider then stays out of reach.
        gtk_widget_set_visible(getKey, info->keyURL != nullptr);
        if (info->keyURL)
            gtk_link_button_set_uri(GTK_LINK_BUTTON(getKey), info->keyURL);
    }
    gtk_widget_set_visible(serverRow, info && info->hasEditableURL);
    if (info && info->hasEditableURL) {
        setText(server, content.server(), typing);
        // Null for a provider that has no hint. The label is then hidden as well as emptied, so it
        // leaves no gap below the server field.
        const char* caption = AISettingsContent::serverHint(*chosen);
        gtk_label_set_text(GTK_LABEL(hint), caption ? caption : "");
        gtk_widget_set_visible(hint, caption != nullptr);
    }
    gtk_widget_set_visible(modelRow, info != nullptr);
    gtk_widget_set_visible(visionRow, info != nullptr);
    gtk_widget_set_visible(testRow, info != nullptr);
    if (info) {
        setText(model, content.model(), typing);
        gtk_entry_set_placeholder_text(model, content.modelPlaceholder().c_str());
        gtk_switch_set_active(vision, content.sendsImages());
        refreshModels();
        refreshTest();
    }
    updating = false;
}

// Builds the model menu again only when the list differs from the one last shown. Replacing it at
// each refresh would also take away a menu the user has open.
void AISettingsPage::refreshModels()
{
    if (menuMade && shownModels == content.models())
        return;
    menuMade = true;
    shownModels = content.models();
    GtkWidget* menu = gtk_menu_new();
    if (shownModels.empty()) {
        GtkWidget* item = gtk_menu_item_new_with_label(AISettingsContent::noModelsHint);
        // The hint can be read but not chosen, so it needs no handler and carries no model name.
        gtk_widget_set_sensitive(item, FALSE);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    for (const auto& name : shownModels) {
        GtkWidget* item = gtk_menu_item_new_with_label(name.c_str());
        // The item owns this copy and frees it when it goes, so its handler doesn't depend on
        // shownModels, which the next rebuild overwrites.
        g_object_set_data_full(G_OBJECT(item), modelKey, g_strdup(name.c_str()), g_free);
        g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer data) {
            auto* page = static_cast<AISettingsPage*>(data);
            // Goes to the content directly rather than through storeTyped(), so the refresh that
            // follows may write the picked name into the model field.
            page->content.setModel(static_cast<const char*>(g_object_get_data(G_OBJECT(item), modelKey)));
        }),
            this);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    // Appended outside the loop, so the list can be fetched again even while it is empty.
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    GtkWidget* refreshItem = gtk_menu_item_new_with_label("Refresh List");
    g_signal_connect(refreshItem, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
        static_cast<AISettingsPage*>(data)->content.loadModels();
    }),
        this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), refreshItem);
    gtk_widget_show_all(menu);
    // Replaces the menu set before. The handlers of the items hold the page state as a bare
    // pointer, which stays valid because the state is freed with the page.
    gtk_menu_button_set_popup(GTK_MENU_BUTTON(modelMenu), menu);
}

void AISettingsPage::refreshTest()
{
    // Both buttons are set before the early return below, because what they depend on can change
    // while the test result stays the same.
    gtk_widget_set_sensitive(testButton, content.canTest());
    gtk_widget_set_sensitive(create, content.canCreate());
    const auto& test = content.test();
    // An unchanged result keeps its widgets, so a running spinner isn't restarted and a selection
    // in an error text isn't lost by an unrelated refresh.
    if (test == shownTest)
        return;
    shownTest = test;
    gtk_container_foreach(
        GTK_CONTAINER(testStatus), [](GtkWidget* child, gpointer) { gtk_widget_destroy(child); }, nullptr);
    using State = AISettingsContent::Test::State;
    // Running shows a spinner and Idle leaves the box empty. The remaining states show an icon
    // with the message: Ok gets the check mark and the success class, a failure the cross and the
    // error class.
    if (test.state == State::Running) {
        GtkWidget* spinner = gtk_spinner_new();
        gtk_spinner_start(GTK_SPINNER(spinner));
        gtk_box_pack_start(GTK_BOX(testStatus), spinner, FALSE, FALSE, 0);
    } else if (test.state != State::Idle) {
        bool ok = test.state == State::Ok;
        GtkWidget* icon
            = symbolImage(ok ? "checkmark.circle.fill" : "xmark.octagon.fill", GTK_ICON_SIZE_MENU);
        gtk_widget_set_valign(icon, GTK_ALIGN_START);
        GtkWidget* label = form::caption(test.message.c_str());
        // The caption's dimming is removed so that it doesn't compete with the success or error
        // class added below.
        gtk_style_context_remove_class(gtk_widget_get_style_context(label), "dim-label");
        gtk_label_set_max_width_chars(GTK_LABEL(label), 40);
        gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
        if (!ok) {
            gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
            // A long error is cut after three lines to keep the row from growing, while a success
            // message is shown in full.
            gtk_label_set_lines(GTK_LABEL(label), 3);
            gtk_label_set_selectable(GTK_LABEL(label), TRUE);
            // Must follow the call above, since making a label selectable also makes it focusable.
            // Without focus it stays out of the tab order, and its text can still be selected with
            // the mouse.
            gtk_widget_set_can_focus(label, FALSE);
        }
        for (GtkWidget* part : { icon, label })
            addClasses(part, { ok ? "zembrio-success" : "zembrio-error" });
        gtk_box_pack_start(GTK_BOX(testStatus), icon, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(testStatus), label, FALSE, FALSE, 0);
    }
    // The new children start hidden, as widgets do in GTK 3, so they have to be shown after
    // packing.
    gtk_widget_show_all(testStatus);
}

// Shown and hidden by the page's refresh alone, whatever shows the page.
void keepHidden(std::initializer_list<GtkWidget*> widgets)
{
    for (GtkWidget* widget : widgets) {
        // The contents are shown before the flag is set, because gtk_widget_show_all() passes over
        // a flagged widget. Later a single gtk_widget_set_visible() on the row is enough to bring
        // up all of it. The widgets are left visible here until the first refresh decides.
        gtk_widget_show_all(widget);
        gtk_widget_set_no_show_all(widget, TRUE);
    }
}

GtkEntry* entry(int characters)
{
    GtkWidget* field = gtk_entry_new();
    gtk_entry_set_width_chars(GTK_ENTRY(field), characters);
    return GTK_ENTRY(field);
}

template <typename Handler>
void connect(gpointer object, const char* signal, Handler handler, AISettingsPage* page)
{
    // The page state is passed as a bare pointer with nothing to free. The widget tree that emits
    // these signals is taken down before the state is deleted.
    g_signal_connect(object, signal, G_CALLBACK(handler), page);
}

} // namespace

// Builds the controls from top to bottom, stores them in the state and connects their handlers.
// Hiding the optional rows, following the content and the first refresh come last, because
// refresh() uses all of the controls.
GtkWidget* makeAISettingsView(AISettingsServices& services)
{
    form::installAppStyle();
    GtkBox* page = form::page(pageWidth);
    gtk_widget_set_size_request(GTK_WIDGET(page), pageWidth, minimumHeight);
    auto* state = new AISettingsPage(services);
    // From here the page widget owns the state and deletes it when it is finalized, which comes
    // after its "destroy" signal. No caller has to free it.
    g_object_set_data_full(
        G_OBJECT(page), pageKey, state, [](gpointer data) { delete static_cast<AISettingsPage*>(data); });

    auto intro = form::section(page, nullptr);
    GtkWidget* introText = form::caption(linuxText(AISettingsContent::introduction).c_str());
    gtk_style_context_remove_class(gtk_widget_get_style_context(introText), "zembrio-caption");
    form::addRow(intro, introText);

    auto model = form::section(page, "AI Model");
    state->provider = GTK_COMBO_BOX_TEXT(gtk_combo_box_text_new());
    gtk_combo_box_text_append(state->provider, noProvider, "None");
    gtk_combo_box_text_append(state->provider, separator, "");
    for (AIProvider provider : AIProviders::all)
        gtk_combo_box_text_append(
            state->provider, AIProviders::rawValue(provider), AIProviders::info(provider).name);
    // GTK asks this function about the rows of the list, and a row it answers TRUE for is drawn as
    // a line that can't be chosen. The decision rests on the id, since the row's text is empty.
    gtk_combo_box_set_row_separator_func(
        GTK_COMBO_BOX(state->provider),
        [](GtkTreeModel* model, GtkTreeIter* iter, gpointer) -> gboolean {
            gchar* id = nullptr;
            // The id column of a GtkComboBoxText.
            gtk_tree_model_get(model, iter, 1, &id, -1);
            // A row may have no id, which the first test covers. The id is a copy made by
            // gtk_tree_model_get(), so it is compared before it is freed.
            bool isSeparator = id && std::string_view(id) == separator;
            g_free(id);
            return isSeparator;
        },
        nullptr, nullptr);
    form::addLabelledRow(model, "Provider", GTK_WIDGET(state->provider));
    connect(
        state->provider, "changed",
        +[](GtkComboBox* box, gpointer data) {
            auto* page = static_cast<AISettingsPage*>(data);
            if (page->updating)
                return;
            const char* id = gtk_combo_box_get_active_id(box);
            // With no active row the id is null, which is passed on as no provider.
            page->content.chooseProvider(id ? AIProviders::fromRaw(id) : std::nullopt);
        },
        state);

    // The key: a field that never shows what it holds, and its save button.
    GtkWidget* keyBox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    state->key = entry(28);
    gtk_entry_set_visibility(state->key, FALSE);
    gtk_entry_set_input_purpose(state->key, GTK_INPUT_PURPOSE_PASSWORD);
    gtk_entry_set_placeholder_text(state->key, "Paste your key");
    state->save = gtk_button_new_with_label("Save");
    gtk_box_pack_start(GTK_BOX(keyBox), GTK_WIDGET(state->key), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(keyBox), state->save, FALSE, FALSE, 0);
    state->keyRow = GTK_WIDGET(form::addLabelledRow(model, "API Key", keyBox));
    // Typing only hands the text to the content, which lets refresh() decide whether Save can be
    // pressed. Saving is a separate step, by Enter in the field or by the button.
    connect(
        state->key, "changed",
        +[](GtkEditable* field, gpointer data) {
            auto* page = static_cast<AISettingsPage*>(data);
            if (!page->updating)
                page->content.typeKey(gtk_entry_get_text(GTK_ENTRY(field)));
        },
        state);
    // One function serves both the field's "activate" and the button's "clicked", since each
    // passes the emitting widget followed by the data.
    auto saveKey = +[](GtkWidget*, gpointer data) { static_cast<AISettingsPage*>(data)->content.saveKey(); };
    connect(state->key, "activate", saveKey, state);
    connect(state->save, "clicked", saveKey, state);

    GtkWidget* statusBox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    // The seal, the text and Remove share this box so that refresh() can hide them together, while
    // the link at the other end of the row is shown or hidden on its own.
    state->stored = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* seal = symbolImage("checkmark.seal.fill", GTK_ICON_SIZE_MENU);
    GtkWidget* storedText = gtk_label_new(linuxText(AISettingsContent::storedKey).c_str());
    for (GtkWidget* part : { seal, storedText })
        addClasses(part, { "zembrio-success", "zembrio-caption" });
    GtkWidget* remove = gtk_button_new_with_label("Remove");
    gtk_button_set_relief(GTK_BUTTON(remove), GTK_RELIEF_NONE);
    addClasses(remove, { "zembrio-small-button" });
    connect(
        remove, "clicked",
        +[](GtkButton*, gpointer data) { static_cast<AISettingsPage*>(data)->content.removeKey(); }, state);
    for (GtkWidget* part : { seal, storedText, remove })
        gtk_box_pack_start(GTK_BOX(state->stored), part, FALSE, FALSE, 0);
    // Made without an address. refresh() sets the provider's own and shows the link only when
    // there is one.
    state->getKey = gtk_link_button_new_with_label("", "Get a key");
    addClasses(state->getKey, { "zembrio-caption" });
    gtk_box_pack_start(GTK_BOX(statusBox), state->stored, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(statusBox), state->getKey, FALSE, FALSE, 0);
    state->keyStatusRow = GTK_WIDGET(form::addRow(model, statusBox));

    // The server, with the local providers' hint below it.
    GtkWidget* serverBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    GtkWidget* serverLine = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    state->server = entry(30);
    gtk_entry_set_input_purpose(state->server, GTK_INPUT_PURPOSE_URL);
    gtk_box_pack_start(GTK_BOX(serverLine), gtk_label_new("Server"), FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(serverLine), GTK_WIDGET(state->server), FALSE, FALSE, 0);
    state->hint = form::caption("");
    gtk_box_pack_start(GTK_BOX(serverBox), serverLine, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(serverBox), state->hint, FALSE, FALSE, 0);
    state->serverRow = GTK_WIDGET(form::addRow(model, serverBox));
    // Stores the server at each edit, with no button to confirm it. storeTyped() marks the field
    // as being typed in, so the resulting refresh updates the other controls but not this text.
    connect(
        state->server, "changed",
        +[](GtkEditable* field, gpointer data) {
            auto* page = static_cast<AISettingsPage*>(data);
            storeTyped(
                *page, GTK_ENTRY(field), [page](const std::string& text) { page->content.setServer(text); });
        },
        state);

    // The model, typed or picked from the list.
    GtkWidget* modelBox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    state->model = entry(24);
    state->modelMenu = gtk_menu_button_new();
    gtk_button_set_relief(GTK_BUTTON(state->modelMenu), GTK_RELIEF_NONE);
    gtk_button_set_image(GTK_BUTTON(state->modelMenu), symbolImage("list.bullet", GTK_ICON_SIZE_BUTTON));
    gtk_widget_set_tooltip_text(state->modelMenu, "Models");
    gtk_box_pack_start(GTK_BOX(modelBox), GTK_WIDGET(state->model), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(modelBox), state->modelMenu, FALSE, FALSE, 0);
    state->modelRow = GTK_WIDGET(form::addLabelledRow(model, "Model", modelBox));
    connect(
        state->model, "changed",
        +[](GtkEditable* field, gpointer data) {
            auto* page = static_cast<AISettingsPage*>(data);
            storeTyped(
                *page, GTK_ENTRY(field), [page](const std::string& text) { page->content.setModel(text); });
        },
        state);

    auto vision = form::addToggleRow(model, "Let the model see previews", AISettingsContent::visionCaption);
    state->visionRow = GTK_WIDGET(vision.row);
    state->vision = vision.toggle;
    // The switch notifies for gtk_switch_set_active() as well as for a click, so the handler
    // checks the updating flag. Without it a refresh would store the displayed value as if the
    // user had chosen it.
    connect(
        vision.toggle, "notify::active",
        +[](GtkSwitch* toggle, GParamSpec*, gpointer data) {
            auto* page = static_cast<AISettingsPage*>(data);
            if (!page->updating)
                page->content.setSendsImages(gtk_switch_get_active(toggle));
        },
        state);

    GtkWidget* testBox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    state->testButton = gtk_button_new_with_label("Test Connection");
    gtk_widget_set_valign(state->testButton, GTK_ALIGN_CENTER);
    state->testStatus = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_valign(state->testStatus, GTK_ALIGN_CENTER);
    state->create = gtk_button_new_with_label("New Widget with AI");
    gtk_widget_set_valign(state->create, GTK_ALIGN_CENTER);
    addClasses(state->create, { "suggested-action" });
    gtk_box_pack_start(GTK_BOX(testBox), state->testButton, FALSE, FALSE, 0);
    // Takes the space left between the two buttons, so a result of another width doesn't move
    // them.
    gtk_box_pack_start(GTK_BOX(testBox), state->testStatus, TRUE, TRUE, 0);
    gtk_box_pack_end(GTK_BOX(testBox), state->create, FALSE, FALSE, 0);
    state->testRow = GTK_WIDGET(form::addRow(model, testBox));
    // The handler only starts the test. Its progress and result come back through the content's
    // changed signal and are drawn by refreshTest().
    connect(
        state->testButton, "clicked",
        +[](GtkButton*, gpointer data) { static_cast<AISettingsPage*>(data)->content.runTest(); }, state);
    connect(
        state->create, "clicked",
        +[](GtkButton*, gpointer data) { static_cast<AISettingsPage*>(data)->content.create(); }, state);

    // Runs after the rows are complete, so that their children are shown too, and before the first
    // refresh, whose decisions it would otherwise undo. The parts inside the status and server
    // rows are listed as well because refresh() switches them separately.
    keepHidden({ state->keyRow, state->keyStatusRow, state->stored, state->getKey, state->serverRow,
        state->hint, state->modelRow, state->visionRow, state->testRow });
    // The content and the configuration each lead to the same full refresh, so a setting changed
    // outside this page shows up here too. Both handlers hold the bare state pointer, which is why
    // the connections are kept and reset on "destroy".
    state->contentConnection = state->content.changed.connect([state] { state->refresh(); });
    state->configConnection = state->content.config().changed.connect([state] { state->refresh(); });
    // The page stops following the content and the configuration when it is destroyed, before its parts
    // go; the content itself goes with the page.
    connect(
        page, "destroy",
        +[](GtkWidget*, gpointer data) {
            auto* page = static_cast<AISettingsPage*>(data);
            page->contentConnection.reset();
            page->configConnection.reset();
        },
        state);
    // Each time the tab is brought up.
    connect(
        page, "map", +[](GtkWidget*, gpointer data) { static_cast<AISettingsPage*>(data)->content.shown(); },
        state);
    // Fills the controls and hides the rows that don't apply before the page is handed out. The
    // handlers are already connected, and the updating flag keeps them from storing these first
    // values.
    state->refresh();
    return GTK_WIDGET(page);
}

} // namespace zembrio
