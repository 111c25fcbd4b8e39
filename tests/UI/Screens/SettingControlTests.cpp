// The setting controls as a user meets them on the headless X server: typing, sliding, the list editor's
// buttons, the pickers (answered by the test), the location search, a recording driven by xdotool, and a
// picture of one control of each of the fourteen kinds. Runs with LANG=en_US.UTF-8.
#include "UI/SettingControl.h"

#include "System/KeyShortcut.h"
#include "UI/Screens/ScreenShots.h"
#include "UI/Screens/WidgetTree.h"
#include "UI/SettingsForm.h"

#include <chrono>
#include <cstdlib>
#include <deque>
#include <gtest/gtest.h>
#include <thread>
// Last: Xlib's macros (None, Bool) would clash with the names above.
#include <gdk/gdkx.h>

using namespace zembrio;
using namespace zembrio::testing;
using Kind = SettingField::Kind;

namespace {

// A setting value and every value written to it.
struct Stored {
    JSONValue value;
    std::vector<JSONValue> writes;
    // Both functions capture this, so a Stored must stay at the same address and outlive the
    // control bound to it.
    SettingBinding binding()
    {
        return { [this] { return value; },
            [this](JSONValue written) {
                // The copy is recorded before the move. In the other order an emptied value would
                // end up in the list.
                writes.push_back(written);
                value = std::move(written);
            } };
    }
};

// Stands in for the dialogs: it returns at once what the test has set beforehand. An answer left
// unset acts like a dialog the user cancelled.
class AnsweringPickers final : public SettingPickers {
public:
    std::optional<std::filesystem::path> choosePath(GtkWidget*, const PathRequest& request) override
    {
        // The request is kept so that a test can check the kind, the filter and the starting path
        // the control asked for.
        requests.push_back(request);
        return pathAnswer;
    }
    std::optional<std::string> chooseApp(GtkWidget*, AppCatalog&) override { return appAnswer; }

    std::vector<PathRequest> requests;
    std::optional<std::filesystem::path> pathAnswer;
    std::optional<std::string> appAnswer;
};

// A catalog with one installed app. Ids are compared exactly, and an unknown id gives nullopt,
// which is how "gone.desktop" counts as not installed.
class ListedApps final : public AppCatalog {
public:
    std::vector<InstalledApp> apps() override { return installed; }
    std::optional<InstalledApp> app(std::string_view id) override
    {
        for (const auto& app : installed) {
            if (app.id == id)
                return app;
        }
        return std::nullopt;
    }
    std::vector<InstalledApp> installed { { "org.gnome.Calculator.desktop", "Calculator",
        "accessories-calculator" } };
};

// Keeps each lookup until the test answers it.
class HeldGeocoder final : public Geocoder {
public:
    // Returns without calling done, so a test can look at the control while the search is still
    // running, or destroy it before the answer arrives.
    void geocode(std::string text, std::function<void(std::vector<Place>)> done) override
    {
        asked.push_back(text);
        pending.push_back(std::move(done));
    }
    void answer(std::vector<Place> places)
    {
        // Answers go to the oldest lookup first. The callback is taken out of the queue before it
        // runs, so one that starts another lookup finds the queue in order. At least one lookup
        // must be pending, since front() on an empty deque is undefined.
        auto done = std::move(pending.front());
        pending.pop_front();
        done(std::move(places));
    }
    std::vector<std::string> asked;
    std::deque<std::function<void(std::vector<Place>)>> pending;
};

// Builds a field with the fixed key "k" and a null default. adjust sets whatever else the test
// needs and may be left out.
SettingField fieldOf(Kind kind, const char* label, const std::function<void(SettingField&)>& adjust = {})
{
    SettingField field("k", kind, label, JSONValue());
    if (adjust)
        adjust(field);
    return field;
}

// For results that depend on another process, such as keys sent by xdotool, where the fixed rounds
// of settle() may be too short. The condition is tested before the clock, so one that already
// holds returns true even with a limit of zero.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::seconds limit = std::chrono::seconds(10))
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // GTK's events have to be handled inside the loop. Without this the awaited key or focus
        // change would stay in the queue and the condition could not come true.
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The cast is unchecked, so Type and type must name the same thing. It also works for an interface
// such as GtkColorChooser, because GObject uses one address for an instance and its interfaces.
// Gives null when nothing matches.
template <typename Type> Type* first(GtkWidget* root, GType type)
{
    for (auto* widget : descendants(root)) {
        if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type))
            return reinterpret_cast<Type*>(widget);
    }
    return nullptr;
}

GtkEntry* entryOf(GtkWidget* root)
{
    return first<GtkEntry>(root, GTK_TYPE_ENTRY);
}

// The entries come in the order of the widget tree, which lets the list editor's test treat an
// index as a row number.
std::vector<GtkEntry*> entriesOf(GtkWidget* root)
{
    std::vector<GtkEntry*> entries;
    for (auto* widget : descendants(root)) {
        if (GTK_IS_ENTRY(widget))
            entries.push_back(GTK_ENTRY(widget));
    }
    return entries;
}

// A control made outside any window, held until the test ends.
struct Loose {
    explicit Loose(GtkWidget* widget)
        : held(GObjectPtr<GtkWidget>::adopt(widget))
    {
    }
    // Such a control has no window to destroy it, so this does. In the tests the Stored is
    // declared before its Loose and is destroyed after it, so a write made during the destruction
    // still has a target.
    ~Loose() { gtk_widget_destroy(held.get()); }
    GtkWidget* get() const { return held.get(); }
    GObjectPtr<GtkWidget> held;
};

// Replaces the whole text and then emits what the Return key would. Setting the text alone leaves
// an uncommitted draft, which some tests do on purpose.
void type(GtkEntry* entry, const char* text)
{
    gtk_entry_set_text(entry, text);
    g_signal_emit_by_name(entry, "activate");
}

// The assertion leaves this helper but not the test that called it, so after a missing button the
// failure is recorded and the test carries on.
void click(GtkWidget* root, const char* label)
{
    GtkWidget* button = findWithLabel(root, GTK_TYPE_BUTTON, label);
    ASSERT_TRUE(button) << label;
    gtk_button_clicked(GTK_BUTTON(button));
}

// gtk_widget_is_visible() also asks the ancestors, so a label inside a hidden row does not count
// as shown. labelsWithText() by itself would still find it.
bool showsText(GtkWidget* root, const std::string& text)
{
    for (auto* label : labelsWithText(root, text)) {
        if (gtk_widget_is_visible(label))
            return true;
    }
    return false;
}

// Each test gets a fresh window and its own fakes. TearDown destroys the window while the stores
// and services still exist, since members are destroyed after it, so a field that commits as it
// goes can still write.
class SettingControlTest : public ::testing::Test {
protected:
    // The control stays in the window until TearDown, after the test body has returned. A Stored
    // passed here should therefore come from store() and not be a local of the test.
    GtkWidget* make(const SettingField& field, Stored& stored)
    {
        GtkWidget* control = makeSettingControl(field, stored.binding(), m_services);
        // The window holds a single child, so a test that makes a second control must first remove
        // the one before.
        gtk_container_add(GTK_CONTAINER(m_window), control);
        gtk_widget_show_all(m_window);
        settle();
        return control;
    }
    // A setting value that outlives the test's window, whose entries commit when they go.
    Stored& store(JSONValue value = {})
    {
        // Each Stored is allocated by itself because the bindings hold its address, which would
        // change if a vector of plain values grew.
        m_stores.push_back(std::make_unique<Stored>(Stored { std::move(value) }));
        return *m_stores.back();
    }
    void TearDown() override
    {
        // A test that destroys the window itself sets the pointer to null, which prevents a second
        // destroy here.
        if (m_window)
            gtk_widget_destroy(m_window);
    }

    std::vector<std::unique_ptr<Stored>> m_stores;
    AnsweringPickers m_pickers;
    ListedApps m_apps;
    HeldGeocoder m_geocoder;
    // Declared after the three fakes because it is initialized from them, and members are
    // initialized in the order of their declaration. The path is the home folder that "~" stands
    // for in the path test.
    SettingControlServices m_services { m_pickers, m_apps, m_geocoder, "/home/ada" };
    GtkWidget* m_window { gtk_offscreen_window_new() };
};

} // namespace

TEST_F(SettingControlTest, ATextFieldCommitsOnlyAChangedDraft)
{
    // A number is not text, so the field starts empty and shows its placeholder. The stored 42
    // stays until a real change is committed.
    Stored& stored = store(42);
    GtkWidget* control
        = make(fieldOf(Kind::Text, "Title", [](auto& f) { f.placeholder = "Anything"; }), stored);
    GtkEntry* entry = entryOf(control);
    EXPECT_STREQ(gtk_entry_get_text(entry), "");
    EXPECT_STREQ(gtk_entry_get_placeholder_text(entry), "Anything");
    // Activating the field with its text unchanged is no edit. Committing here would replace 42
    // with an empty string.
    type(entry, "");
    EXPECT_TRUE(stored.writes.empty());
    type(entry, "Hello");
    EXPECT_EQ(stored.value, JSONValue("Hello"));
    // Clearing the field is a change, and it stores an empty string rather than null.
    type(entry, "");
    EXPECT_EQ(stored.value, JSONValue(""));
    // Going off screen commits too.
    gtk_entry_set_text(entry, "Draft");
    gtk_widget_hide(control);
    EXPECT_EQ(stored.value, JSONValue("Draft"));
    // The three writes are "Hello", the empty string and "Draft". The activation without a change
    // added none.
    EXPECT_EQ(stored.writes.size(), 3u);
}

TEST_F(SettingControlTest, ASliderSnapsBeforeItStoresAndShowsTheLocalesNumber)
{
    // With nothing stored the slider stands at its minimum and reads "0 px". Showing that position
    // must not write it.
    Stored& stored = store();
    GtkWidget* control = make(fieldOf(Kind::Number, "Size",
                                  [](auto& f) {
                                      f.min = 0;
                                      f.max = 100;
                                      f.step = 0;
                                      f.unit = "px";
                                  }),
        stored);
    GtkRange* slider = first<GtkRange>(control, GTK_TYPE_SCALE);
    ASSERT_TRUE(slider);
    EXPECT_TRUE(stored.writes.empty());
    EXPECT_TRUE(showsText(control, "0 px"));
    // A step of 0 counts as none: whole numbers for a range over 20.
    gtk_range_set_value(slider, 2.5);
    // The value is rounded before it is stored: 2.5 becomes 3, and 41.2 further down becomes 41.
    EXPECT_EQ(stored.value, JSONValue(3));
    EXPECT_TRUE(showsText(control, "3 px"));
    gtk_range_set_value(slider, 41.2);
    EXPECT_EQ(stored.value, JSONValue(41));

    // Over a range of only 2, whole numbers would be too coarse. The label shows two decimals, so
    // 1.257 reads 1.26.
    Stored tenths { 1.257 };
    Loose fine(makeSettingControl(fieldOf(Kind::Number, "Ratio",
                                      [](auto& f) {
                                          f.min = 0;
                                          f.max = 2;
                                      }),
        tenths.binding(), m_services));
    EXPECT_FALSE(labelsWithText(fine.get(), "1.26").empty());
}

TEST_F(SettingControlTest, ANumberFieldReadsTheLocalesNumberAndKeepsTheValueForNonsense)
{
    Stored& stored = store(1234.5);
    // With a minimum but no maximum there is no range to slide over, so the control is an entry.
    // The slider test sets both ends.
    GtkWidget* control = make(fieldOf(Kind::Number, "Count", [](auto& f) { f.min = 3; }), stored);
    GtkEntry* entry = entryOf(control);
    ASSERT_TRUE(entry);
    // The grouping comma and the decimal point come from the en_US locale, so this fails under a
    // locale that writes numbers differently.
    EXPECT_STREQ(gtk_entry_get_text(entry), "1,234.5");
    type(entry, "many");
    EXPECT_TRUE(stored.writes.empty());
    // Text that is no number is thrown away and the stored value is shown again, so the field does
    // not go on displaying something that was not saved.
    EXPECT_STREQ(gtk_entry_get_text(entry), "1,234.5");
    // The comma is read as a thousands separator, giving 2000. Read as a decimal sign it would
    // give 2.
    type(entry, "2,000");
    EXPECT_EQ(stored.value, JSONValue(2000));
}

TEST_F(SettingControlTest, ChoicesAreSegmentedOrAMenuAndWriteTheOptionsValue)
{
    // A stored value that matches none of the options shows the first one, Small, as chosen. This
    // is display alone: the stored text stays until the user picks.
    Stored& stored = store("nothing matches");
    auto field = fieldOf(Kind::Choice, "Size", [](auto& f) {
        f.options = { { "s", "Small" }, { "m", "Medium" }, { "l", "Large" } };
    });
    GtkWidget* control = make(field, stored);
    EXPECT_FALSE(first<GtkComboBox>(control, GTK_TYPE_COMBO_BOX));
    auto* medium = findWithLabel(control, GTK_TYPE_TOGGLE_BUTTON, "Medium");
    ASSERT_TRUE(medium);
    EXPECT_TRUE(gtk_toggle_button_get_active(
        GTK_TOGGLE_BUTTON(findWithLabel(control, GTK_TYPE_TOGGLE_BUTTON, "Small"))));
    EXPECT_TRUE(stored.writes.empty());
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(medium), TRUE);
    // Exactly one write is expected, although choosing Medium also switches Small off. A handler
    // that wrote on both changes would add a second entry.
    EXPECT_EQ(stored.writes, std::vector<JSONValue> { "m" });

    // One longer label is enough to turn the row of buttons into a menu. The stored "l" is the
    // third option, hence index 2.
    field.options.back().label = "Extra large";
    Stored menu { "l" };
    Loose combo(makeSettingControl(field, menu.binding(), m_services));
    auto* box = first<GtkComboBox>(combo.get(), GTK_TYPE_COMBO_BOX);
    ASSERT_TRUE(box);
    EXPECT_EQ(gtk_combo_box_get_active(box), 2);
    gtk_combo_box_set_active(box, 0);
    EXPECT_EQ(menu.value, JSONValue("s"));
}

TEST_F(SettingControlTest, UseThemeStoresNullAndTheRowThenSaysTheme)
{
    Stored& stored = store("#ff0000");
    GtkWidget* control = make(fieldOf(Kind::Color, "Tint"), stored);
    GdkRGBA shown;
    gtk_color_chooser_get_rgba(first<GtkColorChooser>(control, GTK_TYPE_COLOR_BUTTON), &shown);
    EXPECT_DOUBLE_EQ(shown.red, 1);
    EXPECT_DOUBLE_EQ(shown.green, 0);
    // Labels are matched by their whole text, so the visible "Use Theme" button does not count as
    // "Theme".
    EXPECT_FALSE(showsText(control, "Theme"));
    click(control, "Use Theme");
    // Null is the stored form of "follow the theme". The button then disappears, since there is no
    // color left to give up.
    EXPECT_EQ(stored.value, JSONValue());
    EXPECT_TRUE(showsText(control, "Theme"));
    EXPECT_FALSE(showsText(control, "Use Theme"));
}

TEST_F(SettingControlTest, HelpIsATooltipAndACaptionButOnlyATooltipForAToggle)
{
    Stored& stored = store();
    auto help = [](auto& f) { f.help = "Shown under the control."; };
    GtkWidget* text = make(fieldOf(Kind::Text, "Name", help), stored);
    EXPECT_FALSE(withTooltip(text, "Shown under the control.").empty());
    EXPECT_TRUE(showsText(text, "Shown under the control."));
    // The window takes one child, so the text control has to leave before the toggle can be added.
    gtk_container_remove(GTK_CONTAINER(m_window), text);
    GtkWidget* toggle = make(fieldOf(Kind::Toggle, "Bold", help), stored);
    EXPECT_FALSE(withTooltip(toggle, "Shown under the control.").empty());
    EXPECT_FALSE(showsText(toggle, "Shown under the control."));
    gtk_switch_set_active(first<GtkSwitch>(toggle, GTK_TYPE_SWITCH), TRUE);
    EXPECT_EQ(stored.value, JSONValue(true));
}

TEST_F(SettingControlTest, TheListEditorAddsMovesAndRemovesByPosition)
{
    // Three items with a maximum of three: Add is off from the start. The first row cannot move up
    // and the last, index 2, cannot move down.
    Stored& stored = store(JSONValue::Array { "a", "b", "c" });
    GtkWidget* control = make(fieldOf(Kind::List, "Names", [](auto& f) { f.maxItems = 3; }), stored);
    // Reads the texts from the widgets on each call, because the rows change with every edit.
    auto entries = [&] {
        std::vector<std::string> texts;
        for (auto* entry : entriesOf(control))
            texts.push_back(gtk_entry_get_text(entry));
        return texts;
    };
    auto buttons = [&](const char* title) { return withTooltip(control, title); };
    GtkWidget* add = findWithLabel(control, GTK_TYPE_BUTTON, "Add");
    ASSERT_TRUE(add);
    EXPECT_FALSE(gtk_widget_get_sensitive(add));
    EXPECT_FALSE(gtk_widget_get_sensitive(buttons("Move Up")[0]));
    EXPECT_FALSE(gtk_widget_get_sensitive(buttons("Move Down")[2]));

    // Removing the second leaves the first and third; the last row's field, which goes, writes nothing.
    stored.writes.clear();
    gtk_button_clicked(GTK_BUTTON(buttons("Remove")[1]));
    EXPECT_EQ(stored.writes, std::vector<JSONValue> { JSONValue(JSONValue::Array { "a", "c" }) });
    EXPECT_EQ(entries(), (std::vector<std::string> { "a", "c" }));
    EXPECT_TRUE(gtk_widget_get_sensitive(add));

    // Moving row 0 down swaps it with its neighbor, so "a", "c" becomes "c", "a".
    gtk_button_clicked(GTK_BUTTON(buttons("Move Down")[0]));
    EXPECT_EQ(stored.value, JSONValue(JSONValue::Array { "c", "a" }));
    EXPECT_EQ(entries(), (std::vector<std::string> { "c", "a" }));

    // Add appends an empty string and stores it at once, before anything is typed. The new row is
    // index 2, which the next step fills in.
    gtk_button_clicked(GTK_BUTTON(add));
    EXPECT_EQ(stored.value, JSONValue(JSONValue::Array { "c", "a", "" }));
    type(entriesOf(control).at(2), "z");
    EXPECT_EQ(stored.value, JSONValue(JSONValue::Array { "c", "a", "z" }));

    // A row drawn before the list was shortened elsewhere does nothing.
    auto removes = buttons("Remove");
    // The value is changed behind the control's back, so three rows are still drawn over a list of
    // one. Clicking the third row's Remove asks for index 2, which no longer exists: nothing is
    // written, and the editor redraws itself with the single item.
    stored.value = JSONValue::Array { "only" };
    stored.writes.clear();
    gtk_button_clicked(GTK_BUTTON(removes[2]));
    EXPECT_EQ(buttons("Remove").size(), 1u);
    EXPECT_TRUE(stored.writes.empty());
    EXPECT_EQ(entries(), std::vector<std::string> { "only" });
}

TEST_F(SettingControlTest, AnEmptyListShowsItsHeadingAndAddOnly)
{
    // A stored value that is not an array counts as an empty list. Add replaces it with a real
    // list whose first item suits the item kind, here 0 for a number.
    Stored& stored = store("not a list");
    GtkWidget* control
        = make(fieldOf(Kind::List, "Cities", [](auto& f) { f.itemKind = Kind::Number; }), stored);
    EXPECT_TRUE(showsText(control, "Cities"));
    EXPECT_TRUE(withTooltip(control, "Remove").empty());
    click(control, "Add");
    EXPECT_EQ(stored.value, JSONValue(JSONValue::Array { 0 }));
    EXPECT_EQ(withTooltip(control, "Remove").size(), 1u);
}

TEST_F(SettingControlTest, APathIsChosenFromWhereItWasAndStoredWithATilde)
{
    Stored& stored = store("~/Gone/Walls");
    GtkWidget* control = make(fieldOf(Kind::File, "Picture", [](auto& f) { f.accepts = "image"; }), stored);
    EXPECT_TRUE(showsText(control, "~/Gone/Walls"));
    m_pickers.pathAnswer = "/home/ada/Pictures/sea.png";
    click(control, "Choose");
    ASSERT_EQ(m_pickers.requests.size(), 1u);
    // The picker is given the stored path with "~" expanded to the home folder, even though
    // nothing needs to exist there. Accepting "image" selects the Images filter.
    EXPECT_EQ(m_pickers.requests[0],
        (PathRequest {
            SettingValues::PathKind::Files, SettingValues::PathFilter::Images, "/home/ada/Gone/Walls" }));
    // A path inside the home folder is shortened to "~/", while one outside it, such as
    // /srv/shared/x.png, is stored as it is.
    EXPECT_EQ(stored.value, JSONValue("~/Pictures/sea.png"));
    m_pickers.pathAnswer = "/srv/shared/x.png";
    click(control, "Choose");
    EXPECT_EQ(stored.value, JSONValue("/srv/shared/x.png"));
    // With no answer the picker acts as cancelled. The write count stays at two and the last path
    // is kept.
    m_pickers.pathAnswer.reset();
    click(control, "Choose");
    EXPECT_EQ(stored.writes.size(), 2u);
}

TEST_F(SettingControlTest, AnAppNotInstalledShowsItsIdAndOffersChange)
{
    // The catalog does not know this id, so the id itself is shown in place of a name. Once a
    // listed app is picked, its id is stored and its name displayed.
    Stored& stored = store("gone.desktop");
    GtkWidget* control = make(fieldOf(Kind::App, "Open with"), stored);
    EXPECT_TRUE(showsText(control, "gone.desktop"));
    EXPECT_TRUE(findWithLabel(control, GTK_TYPE_BUTTON, "Change"));
    m_pickers.appAnswer = "org.gnome.Calculator.desktop";
    click(control, "Change");
    EXPECT_EQ(stored.value, JSONValue("org.gnome.Calculator.desktop"));
    EXPECT_TRUE(showsText(control, "Calculator"));
    // With nothing stored the button reads "Choose App" instead of "Change".
    Stored none;
    Loose empty(makeSettingControl(fieldOf(Kind::App, "Open with"), none.binding(), m_services));
    EXPECT_TRUE(findWithLabel(empty.get(), GTK_TYPE_BUTTON, "Choose App"));
}

TEST_F(SettingControlTest, ReturnInTheTimeZoneFieldPicksTheFirstSuggestion)
{
    // A number is no zone name, so the field starts empty with its hint.
    Stored& stored = store(7);
    GtkWidget* control = make(fieldOf(Kind::Timezone, "Zone"), stored);
    GtkEntry* entry = entryOf(control);
    EXPECT_STREQ(gtk_entry_get_placeholder_text(entry), "City or region");
    // Nothing matches this text, so there is no first suggestion to take and Return writes
    // nothing.
    type(entry, "zzqq");
    EXPECT_TRUE(stored.writes.empty());
    type(entry, "paris");
    // The search ignores case. The setting receives the zone's identifier, while the field shows
    // just the city.
    EXPECT_EQ(stored.value, JSONValue("Europe/Paris"));
    EXPECT_STREQ(gtk_entry_get_text(entry), "Paris");
    // Typing alone never changes the setting; the stored zone's city comes back when shown again.
    gtk_entry_set_text(entry, "Tok");
    gtk_widget_hide(control);
    gtk_widget_show(control);
    EXPECT_STREQ(gtk_entry_get_text(entry), "Paris");
    EXPECT_EQ(stored.writes.size(), 1u);
}

TEST_F(SettingControlTest, ALocationSearchStoresThePlaceOrSaysNothingWasFound)
{
    // Null means the automatic place, so there is nothing to go back to and "Use Automatic" is
    // hidden.
    Stored& stored = store();
    GtkWidget* control = make(fieldOf(Kind::Location, "Place"), stored);
    GtkEntry* entry = entryOf(control);
    EXPECT_TRUE(showsText(control, "Automatic (from your time zone)"));
    EXPECT_FALSE(showsText(control, "Use Automatic"));
    // Blank text starts no lookup. A lookup that did start would wait in the geocoder's queue and
    // upset the order of the answers below.
    type(entry, "   ");
    EXPECT_TRUE(m_geocoder.asked.empty());
    type(entry, " Atlantis ");
    // The text is trimmed for the lookup, but the message below quotes it as it was typed, with
    // its spaces.
    EXPECT_EQ(m_geocoder.asked, std::vector<std::string> { "Atlantis" });
    // The geocoder is still holding the lookup, so the spinner has to be on show at this point.
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(first<GtkSpinner>(control, GTK_TYPE_SPINNER))));
    m_geocoder.answer({});
    EXPECT_TRUE(showsText(control, "No place found for \u201C Atlantis \u201D"));
    EXPECT_TRUE(stored.writes.empty());
    type(entry, "paris");
    // Coordinates are stored with three decimals: 48.85661 becomes 48.857 and 2.35222 becomes
    // 2.352. The empty second member leaves no key in the stored object.
    m_geocoder.answer({ { "Paris", std::nullopt, 48.85661, 2.35222, "Europe/Paris" } });
    EXPECT_EQ(
        stored.value.encoded(), R"({"city":"Paris","lat":48.857,"lon":2.352,"timeZone":"Europe/Paris"})");
    EXPECT_TRUE(showsText(control, "Paris"));
    EXPECT_STREQ(gtk_entry_get_text(entry), "");
    click(control, "Use Automatic");
    EXPECT_EQ(stored.value, JSONValue());
    // An answer that comes after the control went is dropped.
    type(entry, "Oslo");
    // The control goes while its lookup is pending, yet the geocoder still holds the callback.
    // When the answer comes, the callback must neither touch the destroyed widgets nor write the
    // place, so the value stays null.
    gtk_widget_destroy(m_window);
    m_window = nullptr;
    m_geocoder.answer({ { "Oslo", std::nullopt, 59.9, 10.7, std::nullopt } });
    EXPECT_EQ(stored.value, JSONValue());
}

TEST_F(SettingControlTest, ASecretIsSavedTrimmedAndNeverShown)
{
    // The form's binding keeps the text in the keyring and the marker in the settings.
    std::optional<std::string> keyring;
    JSONValue prefs;
    SettingBinding binding { [&] { return prefs; },
        [&](JSONValue value) {
            // The control reports an edit as a string: an empty one deletes the saved text, any
            // other replaces it. Reading the setting gives back the marker alone, so the control
            // can tell that something is saved without receiving it.
            const std::string* text = value.string();
            if (text && text->empty()) {
                keyring.reset();
                prefs = JSONValue();
            } else if (text) {
                keyring = *text;
                prefs = "@keychain";
            }
        } };
    // Built without make(), which accepts only a Stored, because this test brings its own binding.
    GtkWidget* control = makeSettingControl(fieldOf(Kind::Secret, "API key"), binding, m_services);
    gtk_container_add(GTK_CONTAINER(m_window), control);
    gtk_widget_show_all(m_window);
    GtkEntry* entry = entryOf(control);
    EXPECT_FALSE(gtk_entry_get_visibility(entry));
    EXPECT_STREQ(gtk_entry_get_placeholder_text(entry), "Paste it here");
    // Nothing but white space is not a secret. Passing it on trimmed would reach the binding as an
    // empty string, which means removal.
    type(entry, "  \n ");
    EXPECT_FALSE(keyring);
    type(entry, "  sk-123\n");
    EXPECT_EQ(keyring, "sk-123");
    EXPECT_TRUE(showsText(control, "Saved in keyring"));
    // After saving, the entry is hidden and also emptied, so the text does not remain in a widget
    // that could be shown again.
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(entry)));
    EXPECT_STREQ(gtk_entry_get_text(entry), "");
    click(control, "Remove");
    EXPECT_FALSE(keyring);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(entry)));
    // The binding goes with this test.
    gtk_widget_destroy(m_window);
    m_window = nullptr;
}

TEST_F(SettingControlTest, ADateWithoutTimeStoresThePickedDay)
{
    Stored& stored = store("2025-05-10");
    GtkWidget* control = make(fieldOf(Kind::Date, "Day"), stored);
    EXPECT_TRUE(showsText(control, "May 10, 2025"));
    // The calendar does not exist until the date button is clicked. It is searched for from the
    // window, not from the control.
    EXPECT_FALSE(first<GtkCalendar>(m_window, GTK_TYPE_CALENDAR));
    click(control, "May 10, 2025");
    GtkCalendar* calendar = first<GtkCalendar>(m_window, GTK_TYPE_CALENDAR);
    ASSERT_TRUE(calendar);
    guint year, month, day;
    gtk_calendar_get_date(calendar, &year, &month, &day);
    EXPECT_EQ(year, 2025u);
    // GtkCalendar counts months from 0, so 4 is May, while days start at 1.
    EXPECT_EQ(month, 4u);
    EXPECT_EQ(day, 10u);
    // Opening the calendar sets its date from the stored value, and that must not be taken for a
    // choice by the user.
    EXPECT_TRUE(stored.writes.empty());
    gtk_calendar_select_day(calendar, 11);
    // The field does not include a time, so the day is stored alone, without hours or a zone.
    EXPECT_EQ(stored.value, JSONValue("2025-05-11"));
    EXPECT_TRUE(showsText(control, "May 11, 2025"));
}

// Fourteen rows, one control of each kind, as a test window shows them.
TEST(SettingControlScreens, OneControlOfEachKindDrawsInLightAndDark)
{
    AnsweringPickers pickers;
    ListedApps apps;
    HeldGeocoder geocoder;
    SettingControlServices services { pickers, apps, geocoder, "/home/ada" };
    // Declared outside the lambda because the controls keep using their bindings after it has
    // returned. shoot() runs the lambda twice, so 28 values collect here, 14 for each variant.
    std::vector<std::unique_ptr<Stored>> stores;
    auto path = shoot("setting-controls", [&] {
        struct Row {
            SettingField field;
            JSONValue value;
        };
        // The rows are built again for each variant, so both pictures start from the same values.
        // Null leaves the sound file and the key unset, which shows those controls in their empty
        // state.
        std::vector<Row> rows {
            { fieldOf(Kind::Text, "Title", [](auto& f) { f.placeholder = "Shown on top"; }), "Weather" },
            { fieldOf(Kind::Number, "Opacity",
                  [](auto& f) {
                      f.min = 0;
                      f.max = 100;
                      f.unit = "%";
                  }),
                80 },
            { fieldOf(Kind::Toggle, "Show seconds"), true },
            { fieldOf(Kind::Choice, "Size",
                  [](auto& f) {
                      f.options = { { "s", "Small" }, { "m", "Medium" }, { "l", "Large" } };
                  }),
                "m" },
            { fieldOf(Kind::Color, "Accent"), "#2a9d8f" },
            { fieldOf(Kind::List, "Cities", [](auto& f) { f.itemKind = Kind::Text; }),
                JSONValue::Array { "Paris", "Tokyo" } },
            { fieldOf(Kind::Date, "Start", [](auto& f) { f.includesTime = true; }), "2025-05-10T08:30:00Z" },
            { fieldOf(Kind::Location, "Location"),
                JSONValue::Object { { "city", "Lisbon" }, { "lat", 38.717 } } },
            { fieldOf(Kind::Folder, "Pictures folder"), "~/Pictures/Wallpapers" },
            { fieldOf(Kind::File, "Sound", [](auto& f) { f.help = "A short sound played on each alert."; }),
                nullptr },
            { fieldOf(Kind::App, "Opens"), "org.gnome.Calculator.desktop" },
            { fieldOf(Kind::Timezone, "Time zone"), "America/New_York" },
            { fieldOf(Kind::Shortcut, "Shortcut"), "cmd+shift+2" },
            { fieldOf(Kind::Secret, "API key"), nullptr },
        };
        GtkBox* page = form::page(600);
        auto section = form::section(page, "Widget Settings");
        for (auto& row : rows) {
            // The value is copied into a separately allocated Stored, since rows ends with this
            // call and stores may move its pointers as it grows.
            stores.push_back(std::make_unique<Stored>(Stored { row.value }));
            form::addRow(section, makeSettingControl(row.field, stores.back()->binding(), services));
        }
        return GTK_WIDGET(page);
    });
    EXPECT_TRUE(std::filesystem::exists(path));
}

// A recording on a real window, keys sent by xdotool through the X server's test extension.
// One control and an entry in a real, focused window.
class LiveWindow : public ::testing::Test {
protected:
    // Called from SetUp and not from a constructor, because the derived class's version can be
    // reached only once the whole object exists.
    virtual SettingField shownField() const = 0;
    void SetUp() override
    {
        // An offscreen window cannot take the keyboard focus, and these tests need real key events
        // from the X server.
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(m_window), 420, 120);
        gtk_window_set_title(GTK_WINDOW(m_window), "Zembrio recorder test");
        m_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
        m_control = makeSettingControl(shownField(), m_stored.binding(), m_services);
        gtk_box_pack_start(GTK_BOX(m_box), m_control, FALSE, FALSE, 0);
        // A second place for the focus. It shows whether keys reach the window normally, and
        // focusing it takes the focus away from the control.
        m_entry = gtk_entry_new();
        gtk_box_pack_start(GTK_BOX(m_box), m_entry, FALSE, FALSE, 0);
        gtk_container_add(GTK_CONTAINER(m_window), m_box);
        gtk_widget_show_all(m_window);
        // The X window's id is needed next, and the window must be on screen before it can be
        // focused.
        ASSERT_TRUE(waitUntil([&] { return gtk_widget_get_mapped(m_window); }));
        std::string focus = "xdotool windowfocus "
            + std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(m_window)));
        // The X server maps the window a little after GTK says it is mapped; until then focusing it fails.
        focus += " 2>/dev/null";
        ASSERT_TRUE(waitUntil([&] { return std::system(focus.c_str()) == 0; }));
        gtk_widget_grab_focus(m_entry);
        // The focus command succeeds before GTK has handled the focus event. Keys sent earlier
        // could arrive in a window that is not yet active.
        ASSERT_TRUE(waitUntil([&] { return gtk_window_is_active(GTK_WINDOW(m_window)); }));
    }
    void TearDown() override { gtk_widget_destroy(m_window); }

    static void press(const char* keys)
    {
        // Returns when xdotool has sent the keys, which can be before GTK has handled them.
        // Callers therefore wait for an effect before checking the result.
        ASSERT_EQ(std::system((std::string("xdotool key --clearmodifiers ") + keys).c_str()), 0);
    }
    // Types a into the entry and tells whether it arrived: keys reach the app's windows again.
    bool entryReceivesKeys()
    {
        // Clearing the text first means that an earlier "a" cannot pass for the new one. While a
        // recording still takes the keys, nothing arrives and the wait ends with false after five
        // seconds.
        gtk_entry_set_text(GTK_ENTRY(m_entry), "");
        gtk_widget_grab_focus(m_entry);
        if (std::system("xdotool key a") != 0)
            return false;
        return waitUntil([&] { return std::string(gtk_entry_get_text(GTK_ENTRY(m_entry))) == "a"; },
            std::chrono::seconds(5));
    }

    Stored m_stored;
    AnsweringPickers m_pickers;
    ListedApps m_apps;
    HeldGeocoder m_geocoder;
    SettingControlServices m_services { m_pickers, m_apps, m_geocoder, "/home/ada" };
    GtkWidget* m_window { nullptr };
    GtkWidget* m_box { nullptr };
    GtkWidget* m_control { nullptr };
    GtkWidget* m_entry { nullptr };
};

class ShortcutRecorderLive : public LiveWindow {
protected:
    SettingField shownField() const override { return fieldOf(Kind::Shortcut, "Shortcut"); }
};

TEST_F(ShortcutRecorderLive, SuperShiftTwoIsStoredAfterARefusedShiftA)
{
    EXPECT_TRUE(showsText(m_control, "None"));
    click(m_control, "None");
    EXPECT_TRUE(showsText(m_control, "Press the keys"));
    press("shift+a");
    // Shift alone is not enough for a shortcut. The refusal shows a hint and the recording goes
    // on, which is why the next keys can be pressed without another click.
    ASSERT_TRUE(waitUntil([&] { return showsText(m_control, "Include ⌘, ⌃ or ⌥ with another key."); }));
    EXPECT_TRUE(m_stored.writes.empty());
    // The refused key must not slip through to the entry as a typed letter.
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(m_entry)), "");
    press("super+shift+2");
    ASSERT_TRUE(waitUntil([&] { return !m_stored.writes.empty(); }));
    // The shortcut's own text form puts shift before cmd; it reads as cmd+shift+2.
    EXPECT_EQ(m_stored.value, JSONValue("shift+cmd+2"));
    EXPECT_EQ(KeyShortcut::parse(*m_stored.value.string()), KeyShortcut::parse("cmd+shift+2"));
    EXPECT_TRUE(showsText(m_control, "\u21E7\u23182"));
    EXPECT_TRUE(showsText(m_control, "Include ⌘, ⌃ or ⌥ with another key."));
    // Storing the shortcut has to end the recording as well, or the app's other fields would stay
    // without keys.
    EXPECT_TRUE(entryReceivesKeys());
}

TEST_F(ShortcutRecorderLive, EscapeKeepsTheValueAndBackSpaceStoresTheFallback)
{
    m_stored.value = "ctrl+k";
    // The value was set directly on the Stored, which tells nobody, so the control has to be asked
    // to read it again.
    refreshSettingControl(m_control);
    click(m_control, "\u2303K");
    press("Escape");
    ASSERT_TRUE(waitUntil([&] { return !showsText(m_control, "Press the keys"); }));
    // Escape is the way out of a recording: the prompt goes, nothing is written, and the old
    // shortcut returns on the button.
    EXPECT_TRUE(m_stored.writes.empty());
    click(m_control, "\u2303K");
    press("BackSpace");
    ASSERT_TRUE(waitUntil([&] { return !m_stored.writes.empty(); }));
    // The field has no default of its own, so BackSpace leaves an empty string, not null.
    EXPECT_EQ(m_stored.value, JSONValue(""));
    EXPECT_TRUE(entryReceivesKeys());
}

TEST_F(ShortcutRecorderLive, ARecordingEndsWhenItsControlGoesOffScreenOrAway)
{
    click(m_control, "None");
    // Hiding must end the recording and release the keys. If it did not, the entry would stay
    // empty and the check below would time out.
    gtk_widget_hide(m_control);
    EXPECT_TRUE(entryReceivesKeys());
    gtk_widget_show(m_control);
    click(m_control, "None");
    // The same must hold when the control is destroyed in the middle of a recording. The window
    // and the entry stay, and TearDown removes them.
    gtk_widget_destroy(m_control);
    EXPECT_TRUE(entryReceivesKeys());
    EXPECT_TRUE(m_stored.writes.empty());
}

class TimeZoneFieldLive : public LiveWindow {
protected:
    SettingField shownField() const override { return fieldOf(Kind::Timezone, "Time zone"); }
};

TEST_F(TimeZoneFieldLive, SuggestionsShowWhileFocusedAndGoOnceTheQueryIsTheStoredCity)
{
    GtkEntry* field = entryOf(m_control);
    // Gives the button only while it is visible, so a suggestion that exists but is hidden counts
    // as absent. Its title is the zone's name with a space for the underscore.
    auto suggestion = [&](const char* title) {
        GtkWidget* button = findWithLabel(m_control, GTK_TYPE_BUTTON, title);
        return button && gtk_widget_is_visible(button) ? button : nullptr;
    };
    gtk_entry_set_text(field, "buenos");
    // Text set while the field lacks the focus offers nothing, which keeps a page from opening
    // with a list of suggestions.
    EXPECT_FALSE(suggestion("America/Buenos Aires"));
    gtk_widget_grab_focus(GTK_WIDGET(field));
    ASSERT_TRUE(waitUntil([&] { return suggestion("America/Buenos Aires") != nullptr; }));
    gtk_button_clicked(GTK_BUTTON(suggestion("America/Buenos Aires")));
    EXPECT_EQ(m_stored.value, JSONValue("America/Buenos_Aires"));
    // The text is now the stored zone's city, so there is nothing to suggest and the list closes.
    EXPECT_STREQ(gtk_entry_get_text(field), "Buenos Aires");
    EXPECT_FALSE(suggestion("America/Buenos Aires"));
    // Editing the text offers them again; leaving the field hides them.
    gtk_entry_set_text(field, "Buenos Air");
    // "Buenos Air" differs from the stored city and so counts as a search again.
    EXPECT_TRUE(suggestion("America/Buenos Aires"));
    gtk_widget_grab_focus(m_entry);
    ASSERT_TRUE(waitUntil([&] { return suggestion("America/Buenos Aires") == nullptr; }));
    // The single write came from clicking the suggestion. Editing the text afterwards and leaving
    // the field stored nothing.
    EXPECT_EQ(m_stored.writes.size(), 1u);
}
