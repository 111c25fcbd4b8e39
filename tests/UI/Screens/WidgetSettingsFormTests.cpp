// The settings form of one copy on the headless X server, over a real widget store: what it shows for a
// widget with one setting of each kind, without a schema and when unthemed; the AI request; the colour
// rows; the reset bar; the hidden-elements section; a picture of the form light and dark.
#include "UI/WidgetSettingsForm.h"

#include "KeyringTestSupport.h"
#include "Support/PlatformTexts.h"
#include "UI/HiddenElementsSection.h"
#include "UI/Screens/ScreenShots.h"
#include "UI/Screens/WidgetSettingsHarness.h"
#include "UI/Screens/WidgetTree.h"

#include <gtest/gtest.h>

using namespace zembrio;
using namespace zembrio::testing;

namespace {

// The form in an offscreen window, shown, as a panel would hold it.
class ShownForm {
public:
    // The harness has to outlive this object, because formServices hands the form a callback that
    // captures the harness's this. The tests declare the harness first, so it is destroyed last.
    // settle lets pending GTK work finish before the first check.
    ShownForm(SettingsHarness& harness, const char* copyID = "Clock-jsx")
        : form(makeWidgetSettingsForm(harness.copy(copyID), *harness.store, harness.formServices()))
        , m_shown(form, 400, 900)
    {
        settle();
    }

    // gtk_widget_is_visible looks at the parents too, so a label inside a hidden row does not
    // count. The search goes on past hidden matches, since the same text may stand in several
    // places.
    bool shows(const std::string& text) const
    {
        for (auto* label : labelsWithText(form, text)) {
            if (gtk_widget_is_visible(label))
                return true;
        }
        return false;
    }
    GtkWidget* button(const std::string& label) const { return findWithLabel(form, GTK_TYPE_BUTTON, label); }
    // How many buttons with the label are on show.
    std::size_t shownButtons(const std::string& label) const
    {
        std::size_t count = 0;
        for (auto* widget : descendants(form)) {
            if (GTK_IS_BUTTON(widget) && gtk_widget_is_visible(widget)
                && !labelsWithText(widget, label).empty())
                ++count;
        }
        return count;
    }

    // Declared before m_shown, since members are initialised in that order and m_shown's
    // constructor takes this pointer.
    GtkWidget* form;

private:
    ShownWidget m_shown;
};

// Finds the AI entry by the start of its placeholder. An entry without a placeholder gives null,
// which must be ruled out before a std::string is built from it.
GtkEntry* requestEntry(GtkWidget* form)
{
    for (auto* widget : descendants(form)) {
        if (GTK_IS_ENTRY(widget)) {
            const char* placeholder = gtk_entry_get_placeholder_text(GTK_ENTRY(widget));
            if (placeholder && std::string(placeholder).starts_with("Change it with AI"))
                return GTK_ENTRY(widget);
        }
    }
    return nullptr;
}

// The order is that of descendants(), and the colour test counts on it: index 0 is the accent's
// well, index 1 the text's.
std::vector<GtkColorButton*> wells(GtkWidget* form)
{
    std::vector<GtkColorButton*> found;
    for (auto* widget : descendants(form)) {
        if (GTK_IS_COLOR_BUTTON(widget))
            found.push_back(GTK_COLOR_BUTTON(widget));
    }
    return found;
}

} // namespace

TEST(WidgetSettingsForm, AWidgetWithoutASchemaShowsTheAppearanceOnly)
{
    SettingsHarness harness;
    ShownForm shown(harness);
    EXPECT_TRUE(shown.shows("Describe a change in plain words; you'll see a preview before it's applied."));
    EXPECT_TRUE(shown.shows("Theme"));
    EXPECT_TRUE(shown.shows("For \u201cClock\u201d"));
    EXPECT_TRUE(shown.shows("Frosted")) << "the desktop's theme";
    EXPECT_TRUE(shown.shows("Accent"));
    EXPECT_TRUE(shown.shows("Labels and numbers"));
    EXPECT_TRUE(shown.shows("Themes restyle widgets built with Zembrio's design kit."));
    GtkWidget* reset = shown.button("Reset to Defaults");
    ASSERT_NE(reset, nullptr);
    EXPECT_FALSE(gtk_widget_is_visible(reset)) << "no reset bar without fields";

    // The schema changes while the form is open, so this checks that the form follows the store
    // and not just what it read when built. The button is looked up again after each step, which
    // holds whether the form keeps or rebuilds its widgets.
    harness.store->setSchema(
        { SettingField("city", SettingField::Kind::Text, "City", JSONValue("")) }, "Clock-jsx");
    settle();
    EXPECT_TRUE(gtk_widget_is_visible(shown.button("Reset to Defaults")))
        << "the schema arrived: the form grew";
    EXPECT_FALSE(gtk_widget_is_sensitive(shown.button("Reset to Defaults"))) << "nothing saved yet";
    EXPECT_FALSE(shown.shows("Themes restyle widgets built with Zembrio's design kit."));
    // A saved value is what enables the reset. The click empties the copy's saved settings, so the
    // button goes insensitive again.
    harness.store->setSetting("city", JSONValue("Bergen"), "Clock-jsx");
    settle();
    EXPECT_TRUE(gtk_widget_is_sensitive(shown.button("Reset to Defaults")));
    gtk_button_clicked(GTK_BUTTON(shown.button("Reset to Defaults")));
    settle();
    EXPECT_TRUE(harness.store->settings("Clock-jsx").empty());
    EXPECT_FALSE(gtk_widget_is_sensitive(shown.button("Reset to Defaults")));
}

TEST(WidgetSettingsForm, AnUnthemedWidgetOffersARestyleInsteadOfColours)
{
    SettingsHarness harness;
    harness.store->setThemed(false, "Clock-jsx");
    ShownForm shown(harness);
    EXPECT_FALSE(shown.shows("Accent"));
    EXPECT_FALSE(shown.shows("Themes restyle widgets built with Zembrio's design kit."));
    EXPECT_TRUE(shown.shows(
        "Theme choices are saved, but won't affect this widget until it uses Zembrio's design kit."));
    gtk_button_clicked(GTK_BUTTON(shown.button("Restyle with AI")));
    ASSERT_EQ(harness.aiRequests.size(), 1u);
    EXPECT_EQ(harness.aiRequests[0].prompt,
        "Restyle this widget to use Zembrio's design kit (Card, text styles and color variables) so desktop "
        "themes "
        "apply to it. Keep its layout and content.");
}

TEST(WidgetSettingsForm, TheAIRequestIsSentTrimmedAndBlankOnesAreNot)
{
    SettingsHarness harness;
    // Opened for the second copy, so the request below has to carry Clock-jsx~2 and not the ID of
    // the widget it copies.
    ShownForm shown(harness, "Clock-jsx~2");
    GtkEntry* entry = requestEntry(shown.form);
    ASSERT_NE(entry, nullptr);
    GtkWidget* go = shown.button("Go");
    ASSERT_NE(go, nullptr);
    gtk_entry_set_text(entry, "   \t ");
    EXPECT_FALSE(gtk_widget_is_sensitive(go));
    // The activate signal reaches the entry even while Go is insensitive, so the blank check has
    // to hold on this path as well as on the button.
    g_signal_emit_by_name(entry, "activate");
    EXPECT_TRUE(harness.aiRequests.empty());
    EXPECT_STREQ(gtk_entry_get_text(entry), "   \t ") << "a blank request keeps its text";

    gtk_entry_set_text(entry, "  show seconds ");
    EXPECT_TRUE(gtk_widget_is_sensitive(go));
    gtk_button_clicked(GTK_BUTTON(go));
    EXPECT_EQ(harness.aiRequests, (std::vector<AIRequest> { { "Clock-jsx~2", "show seconds" } }));
    EXPECT_STREQ(gtk_entry_get_text(entry), "");
    gtk_entry_set_text(entry, "bigger");
    g_signal_emit_by_name(entry, "activate");
    EXPECT_EQ(harness.aiRequests.back().prompt, "bigger");
}

TEST(WidgetSettingsForm, PickingAColourStoresItsHexAndUseThemeRemovesIt)
{
    SettingsHarness harness;
    ShownForm shown(harness);
    auto found = wells(shown.form);
    ASSERT_EQ(found.size(), 3u);
    // Half green is 0.5 * 255 = 127.5, stored rounded up as 128, hex 80, which gives #ff8000;
    // cutting it off would give 7f.
    GdkRGBA picked { 1, 0.5, 0, 1 };
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(found[0]), &picked);
    // GtkColorButton emits color-set when the user picks a colour, not when code sets one, so the
    // test emits it itself.
    g_signal_emit_by_name(found[0], "color-set");
    settle();
    EXPECT_EQ(harness.store->colors("Clock-jsx").at("accent"), "#ff8000");
    EXPECT_EQ(shown.shownButtons("Use Theme"), 1u);
    GtkWidget* useTheme = shown.button("Use Theme");
    ASSERT_NE(useTheme, nullptr);
    EXPECT_TRUE(gtk_widget_is_visible(useTheme)) << "the accent row's, the first";
    gtk_button_clicked(GTK_BUTTON(useTheme));
    settle();
    EXPECT_FALSE(harness.store->colors("Clock-jsx").contains("accent"));
    EXPECT_EQ(shown.shownButtons("Use Theme"), 0u);

    // A saved text that does not parse shows the fallback, white for the text row, and still offers Use
    // Theme.
    harness.store->updatePrefs("Clock-jsx", [](WidgetPrefs& prefs) { prefs.colors["text"] = "tomato"; });
    settle();
    GdkRGBA shownColor;
    // The wells were collected at the start of the test, so this needs the form to update them in
    // place; a rebuilt row would leave a dangling pointer here.
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(found[1]), &shownColor);
    EXPECT_EQ(shownColor.red, 1);
    // Blue decides it: CSS tomato is full red as well, but its blue is about 0.28, so a 1 shows
    // that the name was not taken as a colour.
    EXPECT_EQ(shownColor.blue, 1);
    EXPECT_EQ(shown.shownButtons("Use Theme"), 1u);
}

TEST(WidgetSettingsForm, TheHiddenElementsOfTheCopysSite)
{
    SettingsHarness harness;
    harness.store->setSchema(
        { SettingField("url", SettingField::Kind::Text, "Address", JSONValue("HTTPS://www.News.org/today")) },
        "Clock-jsx");
    ShownForm shown(harness);
    EXPECT_TRUE(shown.shows("Hidden on news.org")) << "the address's scheme is read in any letter case";
    // The && makes this false both when there is no such button and when it is hidden; either will
    // do before a rule exists.
    EXPECT_EQ(shown.button("Show All") && gtk_widget_is_visible(shown.button("Show All")), false);

    // The last argument is the owner: a copy's ID limits the rule to that copy, nullopt makes it
    // hold for every widget showing the site.
    harness.hidden.add(".sidebar", "Sidebar", "news.org", std::string("Clock-jsx"));
    harness.hidden.add(".banner", "Banner", "news.org", std::nullopt);
    harness.hidden.add(".other", "Other copy's", "news.org", std::string("Clock-jsx~2"));
    settle();
    EXPECT_TRUE(shown.shows("Sidebar"));
    EXPECT_TRUE(shown.shows("Banner"));
    EXPECT_FALSE(shown.shows("Other copy's"));
    EXPECT_EQ(withTooltip(shown.form, "Hidden in every widget showing news.org").size(), 1u);
    EXPECT_EQ(withTooltip(shown.form, "Hidden in this widget only").size(), 1u);
    gtk_button_clicked(GTK_BUTTON(shown.button("Show All")));
    settle();
    EXPECT_FALSE(shown.shows("Sidebar"));
    EXPECT_TRUE(shown.shows("Banner")) << "a rule of every widget stays";
    // Deletes what is left, here the shared Banner rule: Show All spares it, but its own Delete
    // button removes it even from one copy's form.
    for (auto* trash : withTooltip(shown.form, "Delete"))
        gtk_button_clicked(GTK_BUTTON(trash));
    settle();
    EXPECT_FALSE(shown.shows("Banner"));
    EXPECT_TRUE(harness.hidden.rules(std::string("news.org"), "Clock-jsx").empty());
}

TEST(WidgetSettingsForm, APictureOfTheFormWithOneSettingOfEachKind)
{
    SettingsHarness harness;
    harness.store->setSchema(SettingsHarness::everyKind(), "Clock-jsx");
    harness.store->setSetting("url", JSONValue("https://news.org"), "Clock-jsx~2");
    // everyKind has no address field to take a site from, so the site is set by hand for the
    // hidden-elements section.
    harness.hidden.setSite(std::string("news.org"), "Clock-jsx");
    harness.hidden.add(
        "aside.trending > div:nth-child(2)", "Who to follow", "news.org", std::string("Clock-jsx"));
    harness.hidden.add(".cookie-banner", "Cookie banner", "news.org", std::nullopt);
    harness.store->setColor("accent", "#ff9500", "Clock-jsx");
    auto picture = shoot("widget-settings-form", [&] {
        GtkWidget* form = makeWidgetSettingsForm(harness.copy(), *harness.store, harness.formServices());
        gtk_widget_set_size_request(form, 400, 1560);
        return form;
    });
    EXPECT_TRUE(std::filesystem::exists(picture));
}

TEST(WidgetSettingsForm, AKeyringFailureShowsTheStoresSentenceUnderTheField)
{
    SettingsHarness harness;
    harness.store->setSchema(
        { SettingField("token", SettingField::Kind::Secret, "API token", JSONValue()) }, "Clock-jsx");
    ShownForm shown(harness);
    GtkEntry* secret = nullptr;
    for (auto* widget : descendants(shown.form)) {
        if (GTK_IS_ENTRY(widget) && !gtk_entry_get_visibility(GTK_ENTRY(widget)))
            secret = GTK_ENTRY(widget);
    }
    ASSERT_NE(secret, nullptr);
    // The order matters: the keyring must be failing before activate starts the write, and
    // answerKeyring must deliver the result before the sentence can appear.
    harness.memory->setFailing(true);
    gtk_entry_set_text(secret, "abc");
    g_signal_emit_by_name(secret, "activate");
    harness.answerKeyring();
    settle();
    EXPECT_TRUE(shown.shows("Couldn't save token in the keyring."));
    EXPECT_FALSE(harness.store->settings("Clock-jsx").contains("token")) << "nothing changed";

    harness.memory->setFailing(false);
    gtk_entry_set_text(secret, "abc");
    g_signal_emit_by_name(secret, "activate");
    harness.answerKeyring();
    settle();
    EXPECT_FALSE(shown.shows("Couldn't save token in the keyring.")) << "the next write took";
    EXPECT_EQ(harness.store->settings("Clock-jsx").at("token"), JSONValue("@keychain"));
}

// In a private D-Bus session with a throwaway keyring (with-keyring.sh): a secret typed into the form lands
// in the keyring, found as other programs look it up, and only its marker in the preferences document.
TEST(WidgetSettingsFormKeyring, ASecretTypedInTheFormIsInTheKeyringOnly)
{
    SettingsHarness harness(AIKeyStore::widgetSecrets());
    harness.store->setSchema(
        { SettingField("token", SettingField::Kind::Secret, "API token", JSONValue()) }, "Clock-jsx");
    // The schema was set for Clock-jsx and its copy shows the same fields, while the secret is
    // filed under the copy's own ID.
    ShownForm shown(harness, "Clock-jsx~2");
    GtkEntry* secret = nullptr;
    for (auto* widget : descendants(shown.form)) {
        if (GTK_IS_ENTRY(widget) && !gtk_entry_get_visibility(GTK_ENTRY(widget)))
            secret = GTK_ENTRY(widget);
    }
    ASSERT_NE(secret, nullptr) << "a masked entry";
    gtk_entry_set_text(secret, "  s3cret-value ");
    g_signal_emit_by_name(secret, "activate");
    harness.answerKeyring();
    settle();
    // Looked up from outside the form and the store, under the copy's ID and the field's key; the
    // outer spaces of the typed value are gone.
    EXPECT_EQ(secretToolLookup("Zembrio Widgets", "Clock-jsx~2/token"), "s3cret-value");
    std::string document = contentsOf(harness.prefsURL);
    EXPECT_NE(document.find("\"token\": \"@keychain\""), std::string::npos) << document;
    // Searches for the start of the secret, so a cut-off piece of it in the document would be
    // caught too.
    EXPECT_EQ(document.find("s3cret"), std::string::npos) << document;
    EXPECT_TRUE(shown.shows(std::string(platformText("Saved in Keychain"))))
        << "the field shows the saved state";

    // Remove has to clear both places, the keyring item and the marker in the settings; a marker
    // left behind would claim a secret that is gone.
    gtk_button_clicked(GTK_BUTTON(shown.button("Remove")));
    harness.answerKeyring();
    settle();
    EXPECT_EQ(secretToolLookup("Zembrio Widgets", "Clock-jsx~2/token"), std::nullopt);
    EXPECT_FALSE(harness.store->settings("Clock-jsx~2").contains("token"));
}
