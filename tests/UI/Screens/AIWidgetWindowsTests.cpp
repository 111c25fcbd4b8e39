// The AI builder's windows on the headless display: one window per copy and a new one for every new widget,
// their titles and sizes, the discarding close, and the conversation column's rules; with pictures of a
// window without a model.
#include "AI/AIChatContent.h"
#include "PNGBytes.h"
#include "UI/AIConversationPane.h"
#include "UI/Screens/AIBuilderHarness.h"
#include "UI/Screens/WidgetTree.h"

#include <gtest/gtest.h>
// Last: Xlib's macros would clash with the names above.
#include <gdk/gdkx.h>

namespace zembrio::testing {
namespace {

namespace content = AIChatContent;

// A world clock's card as the renderer gives it.
PagePicture clockPicture()
{
    // The picture is as large as the card it stands for; the same two numbers go into the
    // PagePicture below, so its stated size agrees with its pixels.
    int width = 340;
    int height = 170;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cairo = cairo_create(surface);
    cairo_set_source_rgba(cairo, 0.12, 0.14, 0.2, 0.95);
    cairo_rectangle(cairo, 0, 0, width, height);
    cairo_fill(cairo);
    cairo_set_source_rgb(cairo, 1, 1, 1);
    cairo_select_font_face(cairo, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    const std::pair<const char*, const char*> cities[] { { "London", "09:41" }, { "New York", "04:41" },
        { "Tokyo", "17:41" } };
    // The value is each row's text baseline. The rows land at 50, 95 and 140, which keeps all
    // three inside the height of 170.
    double y = 50;
    for (auto [city, time] : cities) {
        cairo_set_font_size(cairo, 18);
        cairo_move_to(cairo, 24, y);
        cairo_show_text(cairo, city);
        cairo_set_font_size(cairo, 26);
        cairo_move_to(cairo, 220, y);
        cairo_show_text(cairo, time);
        y += 45;
    }
    // The context gives up its reference to the surface here, but ours keeps the surface alive
    // until pngBytes has encoded the pixels. Only then may it be destroyed.
    cairo_destroy(cairo);
    std::string png = pngBytes(surface);
    cairo_surface_destroy(surface);
    return PagePicture { png, width, height };
}

// Builds an assistant message the way a model's answer arrives: the text part first, then the tool
// calls in their given order. An empty text adds no part at all, so a call alone gives a message
// with exactly one part.
AIMessage reply(std::string text, std::vector<AIToolCallPart> calls = {})
{
    AIMessage message { AIMessage::Role::Assistant, {}, std::nullopt };
    if (!text.empty())
        message.parts.push_back(AITextPart { std::move(text) });
    for (auto& call : calls)
        message.parts.push_back(std::move(call));
    return message;
}

// The code that the scripted write_widget call hands over. Its name agrees with the one that the
// drawing test puts into the preview's answer.
constexpr const char* clockCode = "export const meta = { name: \"World Clock\" };\n"
                                  "export default function render() { return null; }\n";

// The tests act through the harness, let pump() run what is pending, and then read the state of
// the windows. The helpers here cover a title, the window opened last, a key press and the
// visibility of a widget.
class AIWidgetWindowsTest : public ::testing::Test, public AIBuilderHarness {
protected:
    static std::string titleOf(const AIWidgetWindow& window)
    {
        // GTK returns null for a window without a title, and a std::string must not be built from
        // null.
        const char* title = gtk_window_get_title(window.window());
        return title ? title : "";
    }
    // The list is in the order of opening, so its back is the newest window. At least one window
    // must be open. The lookup is made anew on every call, so after another create or edit it may
    // give a different window.
    AIWidgetWindow& last() { return *windows().windows().back(); }
    // Presses (or releases) a key in the composer's text field.
    static void press(AIWidgetWindow& window, guint key, GdkModifierType modifiers = GdkModifierType(0),
        GdkEventType type = GDK_KEY_PRESS)
    {
        // The event is emitted straight on the text field instead of travelling through the
        // display. The handlers have therefore finished when this returns, and a test may read the
        // input without calling pump() first.
        GtkWidget* text = window.conversation().textField();
        GdkEvent* event = gdk_event_new(type);
        // gdk_event_free releases the event's window, so the event needs a reference of its own.
        // Without it the text field's window would lose one reference with each key.
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(text)));
        event->key.keyval = key;
        event->key.state = modifiers;
        // A new event has no device. The seat's keyboard fills that in for handlers that ask the
        // event where it came from.
        gdk_event_set_device(
            event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gtk_widget_get_display(text))));
        // Both key signals return a boolean, so the emission needs a place to write it. The tests
        // judge a key by what it changed, not by this value.
        gboolean handled = FALSE;
        g_signal_emit_by_name(
            text, type == GDK_KEY_PRESS ? "key-press-event" : "key-release-event", event, &handled);
        gdk_event_free(event);
    }
    // A missing widget counts as not shown. For an existing one this reads the widget's own flag
    // and says nothing about its parents.
    static bool shows(GtkWidget* widget) { return widget && gtk_widget_get_visible(widget); }
};

TEST_F(AIWidgetWindowsTest, EveryCreateOpensANewWindowWithItsOwnConversation)
{
    windows().create(std::nullopt);
    windows().create(std::nullopt);
    pump();
    ASSERT_EQ(windows().windows().size(), 2u);
    auto& first = *windows().windows()[0];
    auto& second = *windows().windows()[1];
    EXPECT_EQ(titleOf(first), "New Widget with AI");
    EXPECT_EQ(titleOf(second), "New Widget with AI");
    // Two empty sessions look alike, so they are compared by address. Their staging folders must
    // differ too, or the drafts of one window would land in the other's folder.
    EXPECT_NE(&first.session(), &second.session());
    EXPECT_TRUE(first.session().entries().empty());
    EXPECT_FALSE(first.session().mode().isEdit());
    EXPECT_NE(first.session().staging(), second.session().staging());
    EXPECT_EQ(activations, 2);
}

TEST_F(AIWidgetWindowsTest, ACopyHasOneWindowAndAPromptGoesIntoIt)
{
    setUpModel();
    // The second call finds the window that the first one opened for this copy, so the list stays
    // at one.
    windows().edit(clock, std::nullopt);
    windows().edit(clock, std::nullopt);
    pump();
    ASSERT_EQ(windows().windows().size(), 1u);
    EXPECT_EQ(titleOf(last()), "Change \u201cClock\u201d with AI");
    EXPECT_TRUE(last().session().mode().isEdit());

    // Another copy of the same widget gets a window of its own; a create window never matches.
    windows().create(std::nullopt);
    windows().edit(second, std::nullopt);
    pump();
    EXPECT_EQ(windows().windows().size(), 3u);

    windows().edit(clock, std::string("show seconds"));
    pump();
    ASSERT_EQ(windows().windows().size(), 3u);
    // The clock's window was opened first and is still at the front of the list, although two more
    // were opened after it.
    auto& session = windows().windows().front()->session();
    ASSERT_FALSE(session.entries().empty());
    EXPECT_EQ(session.entries().front().kind, AIWidgetSession::Entry::Kind::User);
    EXPECT_EQ(session.entries().front().text, "show seconds");
    EXPECT_TRUE(session.isWorking());
    // While it works, a further prompt is dropped by the session.
    auto count = session.entries().size();
    windows().edit(clock, std::string("make it red"));
    pump();
    EXPECT_EQ(session.entries().size(), count);
}

// The top-level windows of the display, bottom first; without a window manager they are the root's children.
std::vector<Window> stacking()
{
    Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    // Raising a window is only a request to the X server. The sync waits until the server has
    // handled those already sent, so the order read next includes them.
    XSync(x, False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // Xlib allocates the list of children and leaves its release to the caller. With no children
    // the pointer is null and the count zero, which makes the vector empty and skips the XFree.
    XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count);
    std::vector<Window> order(children, children + count);
    if (children)
        XFree(children);
    return order;
}

// Whether the first window is above the second.
bool above(GtkWindow* upper, GtkWindow* lower)
{
    auto order = stacking();
    // Gives a window's index in the stacking order, where a larger index means higher up. Both
    // windows need an X window already, and each must be a direct child of the root to be found.
    auto at = [&order](GtkWindow* window) {
        return std::find(
                   order.begin(), order.end(), GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(window))))
            - order.begin();
    };
    return at(upper) > at(lower);
}

TEST_F(AIWidgetWindowsTest, BringingAWindowForwardLeavesItAboveTheAppsOtherWindows)
{
    windows().edit(clock, std::nullopt);
    windows().edit(second, std::nullopt);
    pump();
    ASSERT_EQ(windows().windows().size(), 2u);
    GtkWindow* older = windows().windows()[0]->window();
    GtkWindow* newer = windows().windows()[1]->window();
    // The newer window starts on top. This is asserted first because the check after the next edit
    // would otherwise pass without anything having moved.
    ASSERT_TRUE(above(newer, older));

    // The app's activation presents every window oldest first; the one asked for still ends on top.
    windows().edit(clock, std::nullopt);
    pump();
    EXPECT_TRUE(above(older, newer));
    // Going back the other way shows that the window asked for decides the result, not the order
    // of opening.
    windows().edit(second, std::nullopt);
    pump();
    EXPECT_TRUE(above(newer, older));
}

TEST_F(AIWidgetWindowsTest, TheTitleKeepsTheNameItOpenedWith)
{
    windows().edit(clock, std::nullopt);
    WidgetMeta meta;
    meta.name = "World Clock";
    // The name belongs to the widget and not to one copy, so it changes for both clock and second.
    store->setMeta(meta, "Clock-jsx");
    // Makes sure that the store really gives the new name. Otherwise an unchanged title below
    // would prove nothing.
    ASSERT_EQ(store->displayName(clock.widget), "World Clock");
    pump();
    EXPECT_EQ(titleOf(last()), "Change \u201cClock\u201d with AI");
    // A window opened now says the new name.
    windows().edit(second, std::nullopt);
    EXPECT_EQ(titleOf(last()), "Change \u201cWorld Clock\u201d with AI");
}

TEST_F(AIWidgetWindowsTest, ClosingMidRunStopsItAndRemovesTheStagingFolder)
{
    setUpModel();
    windows().edit(clock, std::string("show seconds"));
    pump();
    // The auto makes a copy of the path. It is needed after the close, when the session it came
    // from is gone.
    auto staging = last().session().staging();
    ASSERT_TRUE(last().session().isWorking());
    ASSERT_EQ(model.waiting(), 1u);
    ASSERT_TRUE(std::filesystem::exists(staging));

    // GTK delivers this close from the main loop, as if the window manager's button had been
    // clicked, so nothing has happened until pump() runs.
    gtk_window_close(last().window());
    pump();
    EXPECT_TRUE(windows().windows().empty());
    // The request that was waiting has been withdrawn, so the run was cancelled and not merely
    // left without a window.
    EXPECT_EQ(model.waiting(), 0u);
    EXPECT_FALSE(std::filesystem::exists(staging));

    // Opening the copy again starts afresh.
    windows().edit(clock, std::nullopt);
    pump();
    ASSERT_EQ(windows().windows().size(), 1u);
    EXPECT_TRUE(last().session().entries().empty());
    EXPECT_NE(last().session().staging(), staging);
}

TEST_F(AIWidgetWindowsTest, OpensAt980By640AndShrinksNoFurtherThan760By480)
{
    windows().create(std::nullopt);
    pump();
    GtkRequisition minimum;
    gtk_widget_get_preferred_size(last().content(), &minimum, nullptr);
    EXPECT_GE(minimum.width, 760);
    EXPECT_GE(minimum.height, 480);
    // One pixel more is let through in each direction: a minimum width of 760 or 761 passes, 762
    // fails.
    EXPECT_LE(minimum.width, 761);
    EXPECT_LE(minimum.height, 481);
    EXPECT_EQ(gtk_widget_get_allocated_width(last().content()), 980);
    EXPECT_EQ(gtk_widget_get_allocated_height(last().content()), 640);
    // The column takes its share of the width, the preview the rest.
    EXPECT_EQ(gtk_widget_get_allocated_width(last().conversation().widget()), content::columnWidth(980));
}

TEST_F(AIWidgetWindowsTest, WithoutAModelTheColumnGuidesToTheSettings)
{
    windows().create(std::nullopt);
    pump();
    auto& pane = last().conversation();
    EXPECT_EQ(pane.modelName(), "No AI model set up");
    EXPECT_EQ(pane.emptyStateKind(), content::EmptyState::ConnectModel);
    EXPECT_TRUE(pane.exampleButtons().empty());
    EXPECT_EQ(pane.placeholder(), "Describe a widget");
    // An empty field disables the button as well. With text in it, the missing model is the only
    // reason left.
    pane.setInput("a clock");
    EXPECT_TRUE(shows(pane.sendButton()));
    EXPECT_FALSE(gtk_widget_get_sensitive(pane.sendButton()));

    ASSERT_NE(pane.openSettingsButton(), nullptr);
    gtk_button_clicked(GTK_BUTTON(pane.openSettingsButton()));
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(windows().windows().size(), 1u);

    // Return is not held back by the disabled button: the session answers with its error entry.
    press(last(), GDK_KEY_Return);
    pump();
    EXPECT_EQ(pane.input(), "");
    ASSERT_EQ(last().session().entries().size(), 1u);
    EXPECT_EQ(last().session().entries().front().kind, AIWidgetSession::Entry::Kind::Error);
    // Any entry ends the empty state, even an error.
    EXPECT_EQ(pane.emptyState(), nullptr);
    EXPECT_EQ(pane.rowCount(), 1u);

    // Choosing a model makes the header name it and enables sending.
    setUpModel();
    EXPECT_EQ(pane.modelName(), "qwen2.5-coder:14b \u00b7 Ollama (on this computer)");
    pane.setInput("a clock");
    EXPECT_TRUE(gtk_widget_get_sensitive(pane.sendButton()));
}

TEST_F(AIWidgetWindowsTest, AnExampleStartsTheConversationAndStopEndsIt)
{
    setUpModel();
    windows().create(std::nullopt);
    pump();
    auto& pane = last().conversation();
    EXPECT_EQ(pane.emptyStateKind(), content::EmptyState::DescribeWidget);
    auto examples = pane.exampleButtons();
    ASSERT_EQ(examples.size(), 5u);
    // An example is sent directly and does not pass through the field, so text already typed there
    // has to survive the click.
    pane.setInput("kept");
    gtk_button_clicked(GTK_BUTTON(examples[3]));
    pump();
    auto& session = last().session();
    ASSERT_FALSE(session.entries().empty());
    EXPECT_EQ(session.entries().front().text, "Clocks for London, New York and Tokyo");
    EXPECT_EQ(pane.input(), "kept");
    EXPECT_EQ(pane.emptyState(), nullptr);
    EXPECT_TRUE(session.isWorking());
    EXPECT_TRUE(shows(pane.stopButton()));
    EXPECT_FALSE(shows(pane.sendButton()));

    // While it works Return does nothing and the text stays.
    press(last(), GDK_KEY_Return);
    // Ctrl+Return is tried in two ways, as a key in the text field and as the window's shortcut,
    // since either could reach the session on its own path. The single request counted below
    // covers all three attempts.
    press(last(), GDK_KEY_Return, GDK_CONTROL_MASK);
    gtk_accel_groups_activate(G_OBJECT(last().window()), GDK_KEY_Return, GDK_CONTROL_MASK);
    pump();
    EXPECT_EQ(pane.input(), "kept");
    EXPECT_EQ(model.requests.size(), 1u);

    // Stopping swaps the two buttons back and leaves a closing entry in the conversation, all
    // without an answer from the model.
    gtk_button_clicked(GTK_BUTTON(pane.stopButton()));
    pump();
    EXPECT_FALSE(session.isWorking());
    EXPECT_TRUE(shows(pane.sendButton()));
    EXPECT_FALSE(shows(pane.stopButton()));
    EXPECT_EQ(session.entries().back().text, "Stopped.");
}

TEST_F(AIWidgetWindowsTest, AReturnThatEndsComposingCommitsTheTextInsteadOfSending)
{
    setUpModel();
    windows().create(std::nullopt);
    pump();
    auto& pane = last().conversation();
    // GTK's own input method: Ctrl+Shift+U, a code point in hex, and Return to end it.
    g_object_set(pane.textField(), "im-module", "gtk-im-context-simple", nullptr);
    pane.setInput("caf");
    auto held = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    press(last(), GDK_KEY_U, held);
    // The state of a key event holds the modifiers from just before it. The release of Shift
    // therefore still carries both, and the release of Control carries Control alone.
    press(last(), GDK_KEY_Shift_L, held, GDK_KEY_RELEASE);
    press(last(), GDK_KEY_Control_L, GDK_CONTROL_MASK, GDK_KEY_RELEASE);
    // The hex digits e and 9 make U+00E9, an e with an acute accent, which turns "caf" into the
    // word expected below. The first Return is used up by the input method, and only the second
    // one reaches the composer as a wish to send.
    press(last(), GDK_KEY_e);
    press(last(), GDK_KEY_9);
    press(last(), GDK_KEY_Return);
    pump();
    EXPECT_EQ(pane.input(), "caf\u00e9");
    EXPECT_TRUE(last().session().entries().empty());
    press(last(), GDK_KEY_Return);
    pump();
    EXPECT_EQ(pane.input(), "");
    ASSERT_FALSE(last().session().entries().empty());
    EXPECT_EQ(last().session().entries().front().text, "caf\u00e9");
}

TEST_F(AIWidgetWindowsTest, SendFollowsTheTextAndSubmitEmptiesTheField)
{
    setUpModel();
    windows().create(std::nullopt);
    pump();
    auto& pane = last().conversation();
    // The context belongs to the button and is not released here. The same one is read again after
    // each change of the text.
    GtkStyleContext* style = gtk_widget_get_style_context(pane.sendButton());
    pane.setInput("");
    EXPECT_FALSE(gtk_widget_get_sensitive(pane.sendButton()));
    EXPECT_FALSE(gtk_style_context_has_class(style, "suggested-action"));
    // Spaces only: highlighted but disabled; Return empties the field and adds nothing.
    pane.setInput("   ");
    EXPECT_FALSE(gtk_widget_get_sensitive(pane.sendButton()));
    EXPECT_TRUE(gtk_style_context_has_class(style, "suggested-action"));
    press(last(), GDK_KEY_Return);
    pump();
    EXPECT_EQ(pane.input(), "");
    EXPECT_TRUE(last().session().entries().empty());

    // Shift+Return starts a new line instead.
    pane.setInput("a clock");
    // The key is handled before press returns, so the new line can be checked at once.
    press(last(), GDK_KEY_Return, GDK_SHIFT_MASK);
    EXPECT_EQ(pane.input(), "a clock\n");
    // Ctrl+Return is the send button's shortcut.
    EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(last().window()), GDK_KEY_Return, GDK_CONTROL_MASK));
    pump();
    EXPECT_EQ(pane.input(), "");
    ASSERT_FALSE(last().session().entries().empty());
    EXPECT_EQ(last().session().entries().front().kind, AIWidgetSession::Entry::Kind::User);
}

TEST_F(AIWidgetWindowsTest, TheComposerHasTheFocusAndNewEntriesScrollToTheEnd)
{
    windows().create(std::nullopt);
    pump();
    auto& pane = last().conversation();
    // This is the window's own focus widget, which is set even if the window is not the active one
    // on the display.
    EXPECT_EQ(gtk_window_get_focus(last().window()), pane.textField());
    // Without a model every request is answered by an error entry.
    for (int request = 0; request < 30; ++request) {
        pane.setInput("request " + std::to_string(request));
        pane.submit();
        pump();
    }
    ASSERT_EQ(pane.rowCount(), 30u);
    // Laid out and drawn.
    zembrio::testing::settle();
    GtkAdjustment* scroll = pane.conversationScroll();
    // The rows must overflow the view first. If they all fitted, the end would be at zero and the
    // next check would hold without any scrolling.
    EXPECT_GT(gtk_adjustment_get_upper(scroll), gtk_adjustment_get_page_size(scroll));
    EXPECT_EQ(gtk_adjustment_get_value(scroll),
        gtk_adjustment_get_upper(scroll) - gtk_adjustment_get_page_size(scroll));
}

TEST_F(AIWidgetWindowsTest, PlaceholderSaysWhatToWrite)
{
    windows().edit(clock, std::nullopt);
    windows().create(std::nullopt);
    pump();
    EXPECT_EQ(windows().windows()[0]->conversation().placeholder(), "Describe a change");
    EXPECT_EQ(windows().windows()[1]->conversation().placeholder(), "Describe a widget");
    setUpModel();
    EXPECT_EQ(windows().windows()[0]->conversation().emptyStateKind(), content::EmptyState::DescribeChange);
}

TEST_F(AIWidgetWindowsTest, DrawsAWindowAfterTheModelWroteAWidget)
{
    // The model and the preview's whole answer have to be in place before the prompt is sent,
    // because the run uses them as soon as it starts.
    setUpModel();
    previews.answer.image = clockPicture();
    previews.answer.meta = WidgetMeta {};
    previews.answer.meta->name = "World Clock";
    previews.answer.settings
        = { SettingField("city", SettingField::Kind::Text, "City", JSONValue(std::string())),
              SettingField("units", SettingField::Kind::Text, "Units", JSONValue(std::string())) };
    // Lives outside the lambda so that the windows and sessions behind the returned content last
    // while shoot draws it.
    std::vector<std::unique_ptr<AIWidgetWindows>> kept;
    shoot("ai-builder-draft", [&]() -> GtkWidget* {
        kept.push_back(std::make_unique<AIWidgetWindows>(
            AIWidgetWindowsServices { sessionServices(), pasteboard, [] {}, [] {}, nullptr }));
        kept.back()->create(std::string("Clocks for London, New York and Tokyo"));
        auto& window = *kept.back()->windows().back();
        pump();
        EXPECT_EQ(model.waiting(), 1u);
        // The request is copied out before it is answered, because the answer makes the session
        // add its next request to the same list.
        auto write = model.requests.back();
        // The first answer holds just the tool call, which keeps the run going and leads to a
        // second request. The second answer holds just text, which ends the run with one draft,
        // version 1.
        write.done(
            reply("", { AIToolCallPart { "w1", "write_widget", Json({ { "code", clockCode } }).dump() } }));
        pump();
        auto done = model.requests.back();
        done.done(reply("Here is your world clock: London, New York and Tokyo, each with its local time."));
        pump();
        auto& session = window.session();
        EXPECT_FALSE(session.isWorking());
        EXPECT_TRUE(session.draft() && session.draft()->version == 1);
        EXPECT_EQ(window.conversation().placeholder(), "Ask for changes");
        GtkWidget* add = findWithLabel(window.content(), GTK_TYPE_BUTTON, "Add to Desktop");
        EXPECT_TRUE(add && gtk_widget_get_sensitive(add));
        EXPECT_FALSE(labelsWithText(window.content(), "Preview").empty());
        EXPECT_FALSE(labelsWithText(window.content(), "Settings: City, Units").empty());

        GtkWidget* content = window.content();
        // Removing the content drops the window's reference, which could destroy the widget. Ours
        // keeps it alive, and turning that reference into a floating one below lets the next
        // container take it over as if the widget were new.
        g_object_ref(content);
        gtk_container_remove(GTK_CONTAINER(window.window()), content);
        // Outside its window nothing gives the content a size any more, so it asks for the
        // window's opening size itself.
        gtk_widget_set_size_request(content, 980, 640);
        g_object_force_floating(G_OBJECT(content));
        return content;
    });
}

TEST_F(AIWidgetWindowsTest, DrawsAWindowWithoutAModel)
{
    std::vector<std::unique_ptr<AIWidgetWindows>> kept;
    shoot("ai-builder-no-model", [&]() -> GtkWidget* {
        kept.push_back(std::make_unique<AIWidgetWindows>(
            AIWidgetWindowsServices { sessionServices(), pasteboard, [] {}, [] {}, nullptr }));
        // No model is set up and no prompt is given, so the picture shows the guide to the
        // settings.
        kept.back()->create(std::nullopt);
        auto& window = *kept.back()->windows().back();
        GtkWidget* content = window.content();
        g_object_ref(content);
        gtk_container_remove(GTK_CONTAINER(window.window()), content);
        gtk_widget_set_size_request(content, 980, 640);
        g_object_force_floating(G_OBJECT(content));
        return content;
    });
}

} // namespace
} // namespace zembrio::testing
