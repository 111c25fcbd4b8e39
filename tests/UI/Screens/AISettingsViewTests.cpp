// The settings window's AI tab under the headless X server, against the loopback fake model server: the rows
// each provider shows, Ollama's address and hint, the model list and the connection test; and, in a private
// D-Bus session with a throwaway keyring, saving and removing a key.
#include "UI/AISettingsView.h"

#include "AI/ModelServerFixture.h"
#include "KeyringTestSupport.h"
#include "Platform/Testing/MemorySecretStore.h"
#include "TestSupport.h"
#include "UI/Screens/ScreenShots.h"
#include "UI/Screens/WidgetTree.h"

using namespace zembrio;
using namespace zembrio::testing;

namespace {

// The page keeps the rows of other providers and hides them, so finding a label isn't enough: it
// must be visible along with its parents.
bool showsText(GtkWidget* root, const std::string& text)
{
    for (auto* label : labelsWithText(root, text)) {
        if (gtk_widget_is_visible(label))
            return true;
    }
    return false;
}

// The first match in tree order, with subclasses counted; null when there is none.
GtkWidget* first(GtkWidget* root, GType type)
{
    for (auto* widget : descendants(root)) {
        if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type))
            return widget;
    }
    return nullptr;
}

// The entries of the page in their order: the key, the server, the model.
std::vector<GtkEntry*> entries(GtkWidget* root)
{
    std::vector<GtkEntry*> found;
    for (auto* widget : descendants(root)) {
        // An entry that is part of a combo box is skipped. Hidden entries are kept, so the three
        // positions stay the same for every provider and the tests can index them.
        if (GTK_IS_ENTRY(widget) && !GTK_IS_COMBO_BOX(gtk_widget_get_parent(widget)))
            found.push_back(GTK_ENTRY(widget));
    }
    return found;
}

// Setting the active id sends the same change signal as a pick by the user, so the page stores the
// provider and redraws its rows.
void choose(GtkWidget* page, const char* provider)
{
    gtk_combo_box_set_active_id(GTK_COMBO_BOX(first(page, GTK_TYPE_COMBO_BOX_TEXT)), provider);
    settle();
}

void click(GtkWidget* page, const char* title)
{
    GtkWidget* button = findWithLabel(page, GTK_TYPE_BUTTON, title);
    // A failed ASSERT leaves only this helper. The test itself goes on with the failure recorded.
    ASSERT_TRUE(button) << title;
    gtk_button_clicked(GTK_BUTTON(button));
}

class AISettingsViewTest : public ModelServerTest {
protected:
    AISettingsViewTest() { }

    // Runs the fake server's answers in, then GTK's drawing.
    void settleWith(const std::function<bool()>& done)
    {
        // The fake server answers over a real loopback connection, so a result is not there right
        // after a click and has to be waited for. If it never comes, the failure is recorded and
        // the test continues.
        EXPECT_TRUE(runUntil(queue, done));
        settle();
    }

    // Members are built in the order they are declared: the configuration needs the folder and the
    // key store, and the services need the configuration.
    TemporaryFolder folder;
    std::shared_ptr<MemorySecretStore> memory = std::make_shared<MemorySecretStore>();
    AIConfig config { folder.path() / "ai-settings.json",
        AIKeyStore(memory, "Zembrio AI", "Zembrio AI key") };
    int created { 0 };
    AISettingsServices services { config, session, [this] { ++created; } };
};

} // namespace

TEST_F(AISettingsViewTest, OllamaShowsItsServerAndHintAndConnectsToTheFakeServer)
{
    shoot(
        "settings-ai-ollama", [&] { return makeAISettingsView(services); },
        [&](GtkWidget* page) {
            // Starts from empty settings, so an address or a model left by an earlier page can't
            // hide a wrong default.
            config.setSettings({});
            choose(page, "ollama");
            auto fields = entries(page);
            ASSERT_EQ(fields.size(), 3u);
            EXPECT_FALSE(gtk_widget_is_visible(GTK_WIDGET(fields[0]))) << "no key for a local model";
            EXPECT_STREQ(gtk_entry_get_text(fields[1]), "http://localhost:11434/v1");
            EXPECT_TRUE(showsText(page,
                "Install Ollama, then run a coding model, e.g. `ollama pull qwen2.5-coder:14b`. Bigger "
                "models "
                "make better widgets."));
            EXPECT_STREQ(gtk_entry_get_text(fields[2]), "qwen2.5-coder:14b");
            // Setting the text counts as typing, and the configuration has the new address at
            // once, with no button to save it.
            gtk_entry_set_text(fields[1], server.url("/v1").c_str());
            EXPECT_EQ(config.settings().baseURL(AIProvider::Ollama), server.url("/v1"));
            // The answer must be in place before the click that sends the request.
            script({ json(200, R"({"choices":[{"message":{"content":"ready"}}]})") });
            click(page, "Test Connection");
            settleWith([&] { return showsText(page, "Connected to qwen2.5-coder:14b."); });
            EXPECT_TRUE(showsText(page, "Connected to qwen2.5-coder:14b."));
        });
}

TEST_F(AISettingsViewTest, TypingOverTheWholeServerOrModelKeepsWhatWasTyped)
{
    ShownWidget shown(makeAISettingsView(services));
    choose(shown.widget, "ollama");
    auto fields = entries(shown.widget);
    ASSERT_EQ(fields.size(), 3u);
    // The server, then the model; each holds its provider's default, which an empty field stands for.
    for (std::size_t index : { 1u, 2u }) {
        GtkEntry* field = fields[index];
        // Selects everything, so that deleting the selection leaves the field empty for a moment.
        // If the page put the default back at that point, the typed x would be added to it.
        gtk_editable_select_region(GTK_EDITABLE(field), 0, -1);
        // What a typed key does: the selection goes, then the character goes in at the cursor.
        gtk_editable_delete_selection(GTK_EDITABLE(field));
        // The position is read after the deletion, because the cursor has moved. The insertion
        // moves it on past the new character.
        int position = gtk_editable_get_position(GTK_EDITABLE(field));
        gtk_editable_insert_text(GTK_EDITABLE(field), "x", 1, &position);
        settle();
        EXPECT_STREQ(gtk_entry_get_text(field), "x") << index;
    }
    EXPECT_EQ(config.settings().baseURL(AIProvider::Ollama), "x");
    EXPECT_EQ(config.settings().model(AIProvider::Ollama), "x");
    // A change from elsewhere still shows.
    AISettings settings = config.settings();
    // One value is changed in a copy of the present settings, so the rest stays as it was.
    settings.models[AIProvider::Ollama] = "llama3";
    config.setSettings(settings);
    settle();
    EXPECT_STREQ(gtk_entry_get_text(fields[2]), "llama3");
}

TEST_F(AISettingsViewTest, ADestroyedPageNoLongerFollowsTheConfiguration)
{
    // Held by a reference after its parts went, as a closing window's tab may be.
    auto page = GObjectPtr<GtkWidget>::adopt(makeAISettingsView(services));
    {
        // The end of this block destroys the window and the page's parts, while the reference
        // above keeps the page object itself.
        ShownWidget shown(page.get());
        choose(shown.widget, "ollama");
    }
    // The page must be out of its window before the configuration changes, or the test would say
    // nothing about a destroyed page.
    ASSERT_FALSE(gtk_widget_get_parent(page.get()));
    // A refresh would reach the page's gone parts, which GTK reports.
    int complaints = 0;
    // Counts GTK's critical messages in place of printing them. GLib takes a plain C function
    // here, so the lambda can't capture and gets the counter through its last argument.
    guint handler = g_log_set_handler(
        "Gtk", G_LOG_LEVEL_CRITICAL,
        [](const char*, GLogLevelFlags, const char*, gpointer count) { ++*static_cast<int*>(count); },
        &complaints);
    AISettings settings = config.settings();
    settings.provider = AIProvider::OpenAI;
    config.setSettings(settings);
    // Settings and keys are changed separately, and neither change may reach the page.
    ASSERT_TRUE(config.setKey("sk-made-up", AIProvider::OpenAI).ok());
    settle();
    // The handler points at a local counter, so it has to be gone before the test returns.
    g_log_remove_handler("Gtk", handler);
    EXPECT_EQ(complaints, 0);
}

TEST_F(AISettingsViewTest, EachProviderShowsItsOwnRows)
{
    ShownWidget shown(makeAISettingsView(services));
    GtkWidget* page = shown.widget;
    // With no provider chosen the button may be missing or hidden; either is accepted.
    EXPECT_FALSE(findWithLabel(page, GTK_TYPE_BUTTON, "Test Connection")
        && gtk_widget_is_visible(findWithLabel(page, GTK_TYPE_BUTTON, "Test Connection")))
        << "no provider: only the introduction and the picker";
    EXPECT_TRUE(showsText(page,
        "Describe a widget in plain words and Zembrio builds it, shows a live preview, and adds it to your "
        "desktop. Use your own key (you pay your provider directly, usually a few cents per widget), or a "
        "free "
        "model running on this computer."));

    struct Case {
        const char* provider;
        bool key;
        bool server;
        const char* hint;
        const char* placeholder;
    };
    const Case cases[] = {
        { "anthropic", true, false, nullptr, "claude-sonnet-5" },
        { "openrouter", true, false, nullptr, "anthropic/claude-sonnet-5" },
        { "lmstudio", false, true, "In LM Studio, load a model and start the local server (Developer tab).",
            "Model name" },
        { "custom", false, true, nullptr, "Model name" },
    };
    // All rows use one page, so each also shows that the rows and hints of the provider before it
    // have gone.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.provider);
        choose(page, testCase.provider);
        auto fields = entries(page);
        ASSERT_EQ(fields.size(), 3u);
        EXPECT_EQ(gtk_widget_is_visible(GTK_WIDGET(fields[0])), testCase.key);
        // Checked for hidden key fields too, so the characters are masked before the field ever
        // appears.
        EXPECT_FALSE(gtk_entry_get_visibility(fields[0])) << "a key is never shown";
        EXPECT_EQ(gtk_widget_is_visible(GTK_WIDGET(fields[1])), testCase.server);
        // A null hint can't be turned into a string, so the call is made only when there is one.
        if (testCase.hint) {
            EXPECT_TRUE(showsText(page, testCase.hint));
        }
        EXPECT_FALSE(showsText(page,
            "Install Ollama, then run a coding model, e.g. `ollama pull "
            "qwen2.5-coder:14b`. Bigger models make better widgets."));
        EXPECT_STREQ(gtk_entry_get_placeholder_text(fields[2]), testCase.placeholder);
        // The first two providers have no key yet and the last two have no model, so the builder
        // can't be opened for any of them.
        EXPECT_FALSE(gtk_widget_is_sensitive(findWithLabel(page, GTK_TYPE_BUTTON, "New Widget with AI")));
    }
}

TEST_F(AISettingsViewTest, ListsTheServersModelsWithoutAModelAndOpensTheBuilderWithOne)
{
    ShownWidget shown(makeAISettingsView(services));
    GtkWidget* page = shown.widget;
    choose(page, "custom");
    // A server address alone is not enough to test a connection; a model must be named as well.
    gtk_entry_set_text(entries(page)[1], server.url("/v1").c_str());
    settle();
    EXPECT_FALSE(gtk_widget_is_sensitive(findWithLabel(page, GTK_TYPE_BUTTON, "Test Connection")));
    GtkWidget* menuButton = first(page, GTK_TYPE_MENU_BUTTON);
    ASSERT_TRUE(menuButton);
    // A menu button's popup is not among the page's descendants, so its items are looked for from
    // the menu itself.
    GtkMenu* menu = gtk_menu_button_get_popup(GTK_MENU_BUTTON(menuButton));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(findWithLabel(GTK_WIDGET(menu), GTK_TYPE_MENU_ITEM, "Press Refresh to load models"));

    script({ json(200, R"({"data":[{"id":"qwen2.5-coder:7b"},{"id":"llama3"}]})") });
    gtk_menu_item_activate(
        GTK_MENU_ITEM(findWithLabel(GTK_WIDGET(menu), GTK_TYPE_MENU_ITEM, "Refresh List")));
    settleWith([&] {
        // The menu is asked for anew at each check, because a pointer to the earlier one would be
        // stale if the page built another for the new list.
        auto* shownMenu = gtk_menu_button_get_popup(GTK_MENU_BUTTON(menuButton));
        return findWithLabel(GTK_WIDGET(shownMenu), GTK_TYPE_MENU_ITEM, "llama3") != nullptr;
    });
    menu = gtk_menu_button_get_popup(GTK_MENU_BUTTON(menuButton));
    EXPECT_FALSE(findWithLabel(GTK_WIDGET(menu), GTK_TYPE_MENU_ITEM, "Press Refresh to load models"));
    // Picking an item fills the model field and the configuration, which makes both buttons
    // usable.
    gtk_menu_item_activate(GTK_MENU_ITEM(findWithLabel(GTK_WIDGET(menu), GTK_TYPE_MENU_ITEM, "llama3")));
    settle();
    EXPECT_STREQ(gtk_entry_get_text(entries(page)[2]), "llama3");
    EXPECT_EQ(config.settings().model(AIProvider::Custom), "llama3");
    EXPECT_TRUE(gtk_widget_is_sensitive(findWithLabel(page, GTK_TYPE_BUTTON, "Test Connection")));
    click(page, "New Widget with AI");
    EXPECT_EQ(created, 1);

    script({ json(401, R"({"error":{"message":"Invalid token"}})") });
    click(page, "Test Connection");
    // Waits for the spinner to go and not for a text, since only part of the message is known.
    // This relies on the spinner being there from the click on.
    settleWith([&] { return first(page, GTK_TYPE_SPINNER) == nullptr; });
    bool failed = false;
    for (auto* widget : descendants(page)) {
        // Looks for the server's own words inside a longer label, so the text around them is left
        // open.
        if (GTK_IS_LABEL(widget)
            && std::string(gtk_label_get_text(GTK_LABEL(widget))).find("Invalid token") != std::string::npos)
            failed = gtk_widget_is_visible(widget);
    }
    EXPECT_TRUE(failed);
}

// A real keyring: with-keyring.sh gives the test a private D-Bus session with a throwaway keyring.
TEST(AISettingsViewKeyring, SavesTheTrimmedKeyAndRemovesIt)
{
    // Locals are destroyed in reverse order, so the session goes before the workers and the queue
    // it was given.
    VirtualMainQueue queue;
    WorkerPool workers { "ai-keyring-test", 1 };
    AIHTTPSession session { queue, workers };
    TemporaryFolder folder;
    AIConfig config { folder.path() / "ai-settings.json", AIKeyStore::standard() };
    AISettingsServices services { config, session, {} };
    ShownWidget shown(makeAISettingsView(services));
    GtkWidget* page = shown.widget;
    choose(page, "openai");
    GtkEntry* key = entries(page)[0];
    // An empty field has nothing to save.
    EXPECT_FALSE(gtk_widget_is_sensitive(findWithLabel(page, GTK_TYPE_BUTTON, "Save")));
    gtk_entry_set_text(key, ("  " + testAPIKey + " \n").c_str());
    click(page, "Save");
    settle();
    // The key is read back through secretToolLookup and not through the configuration, which shows
    // that it reached the keyring and that the spaces and the line break were cut.
    EXPECT_EQ(secretToolLookup("Zembrio AI", "openai"), testAPIKey);
    // The field is emptied after saving, so the key doesn't stay in the window.
    EXPECT_STREQ(gtk_entry_get_text(key), "");
    EXPECT_TRUE(showsText(page, "Key saved in your keyring"));
    EXPECT_TRUE(gtk_widget_is_sensitive(findWithLabel(page, GTK_TYPE_BUTTON, "Test Connection")));

    // Text typed but not saved. Remove must delete the stored key and leave this alone.
    gtk_entry_set_text(key, "kept");
    click(page, "Remove");
    settle();
    EXPECT_EQ(secretToolLookup("Zembrio AI", "openai"), std::nullopt);
    EXPECT_FALSE(showsText(page, "Key saved in your keyring"));
    EXPECT_STREQ(gtk_entry_get_text(key), "kept");
    // What is only typed doesn't count as a key, so the connection can't be tested.
    EXPECT_FALSE(gtk_widget_is_sensitive(findWithLabel(page, GTK_TYPE_BUTTON, "Test Connection")));
}
