// The builder's preview column under the headless X server: what it shows for a draft, the buttons' actions
// and enabling, how the picture is fitted, pictures of the column with and without a draft, and the column
// following a real session through its first draft to the widget it adds.
#include "UI/AIPreviewPane.h"

#include "Platform/Testing/RecordingPasteboard.h"
#include "UI/Screens/AIBuilderHarness.h"
#include "UI/Screens/ScreenShots.h"
#include "UI/Screens/WidgetTree.h"

#include <gtest/gtest.h>

using namespace zembrio;
using namespace zembrio::testing;
using namespace zembrio::AIPreviewContent;

namespace {

// A PNG of a card-like picture: a dark rounded panel with a lighter band, as a widget's render looks.
std::string picture(int width, int height)
{
    // The band is 40 narrower than the picture and covers rows 20 to 49, so the width must be over
    // 40 and the height at least 50.
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height));
    gdk_pixbuf_fill(pixbuf.get(), 0x1f2a44ff);
    auto band = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width - 40, 30));
    gdk_pixbuf_fill(band.get(), 0x5b8cffff);
    gdk_pixbuf_copy_area(band.get(), 0, 0, width - 40, 30, pixbuf.get(), 20, 20);
    GUniqueOutPtr<char> buffer;
    gsize size = 0;
    gchar* data = nullptr;
    gdk_pixbuf_save_to_buffer(pixbuf.get(), &data, &size, "png", nullptr, nullptr);
    // The size is passed because PNG data holds zero bytes, at which a plain C string would end.
    // The string is a copy, so GLib's buffer can be freed right after.
    std::string bytes(data, size);
    g_free(data);
    return bytes;
}

// Two calls with the same version give equal facts, so a test can compare what the column did with
// a fresh withDraft() instead of keeping the first. Whatever isn't set here keeps its default: no
// work going on and nothing applied.
Facts withDraft(int version)
{
    Draft draft;
    draft.code = "export default function Weather() { return <div>Sunny</div>; }";
    draft.image = picture(280, 160);
    draft.version = version;
    draft.settings = { "City", "Units" };
    Facts facts;
    facts.draft = draft;
    return facts;
}

// Null when the column has no button of that title, which the tests use to show that a button is
// absent. They look buttons up again after each change, since the set of buttons depends on the
// facts.
GtkWidget* button(AIPreviewPane& pane, const char* title)
{
    return findWithLabel(pane.widget(), GTK_TYPE_BUTTON, title);
}

} // namespace

TEST(AIPreviewPane, ButtonsCallTheirActionAndCopyTheDrawnCode)
{
    RecordingPasteboard pasteboard;
    std::vector<Action> performed;
    // Built without a session, the column only reports the action that was asked for, and the test
    // records it.
    AIPreviewPane pane(pasteboard, [&](Action action) { performed.push_back(action); });
    ShownWidget shown(pane.widget(), 460, 480);
    pane.show(withDraft(1));
    ASSERT_TRUE(button(pane, "Add to Desktop"));
    EXPECT_TRUE(gtk_widget_is_sensitive(button(pane, "Add to Desktop")));
    EXPECT_FALSE(labelsWithText(pane.widget(), "Preview").empty());
    settle();
    ASSERT_EQ(labelsWithText(pane.widget(), "Settings: City, Units").size(), 1u);
    EXPECT_TRUE(gtk_widget_is_visible(labelsWithText(pane.widget(), "Settings: City, Units")[0]));
    gtk_button_clicked(GTK_BUTTON(button(pane, "Add to Menu Bar")));
    gtk_button_clicked(GTK_BUTTON(button(pane, "Add to Desktop")));
    // The menu bar button was clicked first, so the order shows that each button reports its own
    // action.
    EXPECT_EQ(performed, (std::vector<Action> { Action::AddToMenuBar, Action::AddToDesktop }));
    gtk_button_clicked(GTK_BUTTON(button(pane, "Copy Code")));
    ASSERT_EQ(pasteboard.texts.size(), 1u);
    EXPECT_EQ(pasteboard.texts[0], withDraft(1).draft->code);
    // The area less a margin of 28 on each side is 404 by 344, and 280 by 160 fits inside it.
    EXPECT_EQ(pane.pictureSize(460, 400), std::make_pair(280, 160)) << "drawn at its own size";

    Facts failing = withDraft(2);
    // Two errors, to show that the label takes the first and leaves out the rest. A draft that
    // fails can't be added, but its code can still be copied.
    failing.draft->errors = { "ReferenceError: Foo is not defined", "TypeError: x is undefined" };
    pane.show(failing);
    EXPECT_FALSE(gtk_widget_is_sensitive(button(pane, "Add to Desktop")));
    EXPECT_TRUE(gtk_widget_is_sensitive(button(pane, "Copy Code")));
    EXPECT_FALSE(labelsWithText(pane.widget(), "ReferenceError: Foo is not defined").empty());
    EXPECT_TRUE(labelsWithText(pane.widget(), "TypeError: x is undefined").empty()) << "only the first";
}

TEST(AIPreviewPane, WithoutAPictureShowsThePlaceholderAndNoDetailsWhenThereAreNone)
{
    RecordingPasteboard pasteboard;
    AIPreviewPane pane(pasteboard, [](Action) {});
    ShownWidget shown(pane.widget(), 460, 480);
    Facts building;
    // Work is going on but there is no draft yet, so the column says so and offers nothing to
    // copy.
    building.isWorking = true;
    pane.show(building);
    settle();
    ASSERT_EQ(labelsWithText(pane.widget(), "Building").size(), 1u);
    EXPECT_TRUE(gtk_widget_is_visible(labelsWithText(pane.widget(), "Building")[0]));
    EXPECT_FALSE(button(pane, "Copy Code"));

    Facts blank = withDraft(1);
    // A draft may come without a picture. It still counts as a draft, so the title is Preview
    // while the picture's place holds the placeholder.
    blank.draft->image.reset();
    blank.draft->settings.clear();
    pane.show(blank);
    settle();
    auto placeholder = labelsWithText(pane.widget(), "Your widget will appear here");
    ASSERT_EQ(placeholder.size(), 1u);
    EXPECT_TRUE(gtk_widget_is_visible(placeholder[0]));
    EXPECT_TRUE(gtk_widget_is_visible(labelsWithText(pane.widget(), "Preview")[0]));
    EXPECT_EQ(pane.pictureSize(460, 400), std::make_pair(0, 0));
    // Not a PNG: no picture, and no crash.
    blank.draft->image = std::string("\x89PNG\r\n\x1a\n garbage", 17);
    pane.show(blank);
    EXPECT_EQ(pane.pictureSize(460, 400), std::make_pair(0, 0));
    // A side the decoder would inflate whole before scaling: refused at the header.
    blank.draft->image = picture(60, 5000);
    pane.show(blank);
    // Scaled to fit, this picture would be about 4 by 344, so 0 by 0 means it was refused and not
    // that it shrank to nothing.
    EXPECT_EQ(pane.pictureSize(460, 400), std::make_pair(0, 0));
}

TEST(AIPreviewPane, APictureIsNeverEnlargedAndShrinksToTheAreaInsideItsMargin)
{
    struct Case {
        int width, height, areaWidth, areaHeight, drawnWidth, drawnHeight;
    };
    // With the margin of 28 on each side, 460 by 400 leaves 404 by 344. The second picture is
    // halved by its width, 808 to 404, and the third by its height, 688 to 344. An area of 40
    // leaves less than nothing, and a picture without width has no scale, so both give 0 by 0.
    const Case cases[] = {
        { 200, 100, 460, 400, 200, 100 },
        { 808, 404, 460, 400, 404, 202 },
        { 300, 688, 460, 400, 150, 344 },
        { 100, 100, 40, 40, 0, 0 },
        { 0, 100, 460, 400, 0, 0 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AIPreviewPane::fit(c.width, c.height, c.areaWidth, c.areaHeight),
            std::make_pair(c.drawnWidth, c.drawnHeight));
    }
}

TEST(AIPreviewPane, DrawsADraftAndTheEmptyColumn)
{
    RecordingPasteboard pasteboard;
    // The builder function returns only the widget, so the columns are kept here until the test
    // ends; otherwise each would be destroyed as soon as its function returned.
    std::vector<std::unique_ptr<AIPreviewPane>> panes;
    auto make = [&](const Facts& facts) {
        // The facts are copied into the returned function, which runs after make() has returned.
        // The list of columns and the pasteboard outlive it and are taken by reference.
        return [&, facts] {
            panes.push_back(std::make_unique<AIPreviewPane>(pasteboard, [](Action) {}));
            panes.back()->show(facts);
            gtk_widget_set_size_request(panes.back()->widget(), 460, 480);
            return panes.back()->widget();
        };
    };
    Facts draft = withDraft(1);
    draft.draft->commands = { "uptime" };
    shoot("ai-preview-draft", make(draft));
    Facts edited = withDraft(3);
    edited.isEdit = true;
    // The applied version equals the draft's own version 3, so the picture shows a draft with
    // nothing left to apply but a change to undo.
    edited.appliedVersion = 3;
    edited.canUndo = true;
    edited.draft->settings.clear();
    shoot("ai-preview-applied", make(edited));
    Facts empty;
    shoot("ai-preview-empty", make(empty));
}

namespace zembrio::testing {
namespace {

// Each test gets its own harness, and with it a fresh store, configuration and model.
class AIPreviewPaneSessionTest : public ::testing::Test, public AIBuilderHarness { };

TEST_F(AIPreviewPaneSessionTest, FollowsTheSessionAndAddsItsDraft)
{
    // The session needs a provider and a model before it can send anything.
    setUpModel();
    AIWidgetSession session(AIWidgetSession::Mode::create(), sessionServices());
    AIPreviewPane pane(session, pasteboard);
    ShownWidget shown(pane.widget(), 460, 480);
    session.send("A clock");
    // What the session posts runs only when the queue is pumped, so each step of these tests is
    // followed by a pump before anything is checked.
    pump();
    EXPECT_FALSE(labelsWithText(pane.widget(), "Building").empty());
    ASSERT_EQ(model.waiting(), 1u);
    // The first answer is a tool call and not text. Running it stores the draft, and the session
    // then sends a second request with the result.
    AIMessage write { AIMessage::Role::Assistant,
        { AIToolCallPart { "w1", "write_widget",
            Json({ { "code", "export default function render() { return null; }\n" } }).dump() } },
        std::nullopt };
    // Answering can add the next request to the same list. It is a deque, so the request being
    // answered stays where it is.
    model.requests.back().done(write);
    pump();
    ASSERT_TRUE(button(pane, "Add to Desktop"));
    // The draft is there, but the second request is still unanswered.
    EXPECT_FALSE(gtk_widget_is_sensitive(button(pane, "Add to Desktop"))) << "while the model works";
    // The last request is now the one sent after the tool ran. An answer with text and no tool
    // call ends the turn, which frees the buttons.
    model.requests.back().done(
        AIMessage { AIMessage::Role::Assistant, { AITextPart { "Done." } }, std::nullopt });
    pump();
    ASSERT_TRUE(session.draft());
    ASSERT_TRUE(gtk_widget_is_sensitive(button(pane, "Add to Desktop")));
    gtk_button_clicked(GTK_BUTTON(button(pane, "Add to Desktop")));
    pump();
    EXPECT_TRUE(session.installedID().has_value());
    // Once the widget is installed, the same column offers to update it instead of adding it
    // again. The button is disabled because the installed code is the draft's.
    ASSERT_TRUE(button(pane, "Update Widget"));
    EXPECT_FALSE(gtk_widget_is_sensitive(button(pane, "Update Widget")));
    EXPECT_FALSE(labelsWithText(pane.widget(), "Saved").empty());
    EXPECT_FALSE(button(pane, "Add to Menu Bar"));
}

TEST_F(AIPreviewPaneSessionTest, ChangingACopyAppliesAChangedDraftAndUndoesIt)
{
    setUpModel();
    auto file = store->folder() / "Clock.jsx";
    // Kept to show that undoing brings back the file's exact text.
    std::string before = contentsOf(file);
    AIWidgetSession session(AIWidgetSession::Mode::editing(clock), sessionServices());
    AIPreviewPane pane(session, pasteboard);
    ShownWidget shown(pane.widget(), 460, 480);
    pump();
    // The copy's own code is version 0: nothing to apply yet.
    ASSERT_TRUE(session.draft());
    EXPECT_EQ(session.draft()->version, 0);
    ASSERT_TRUE(button(pane, "Apply Changes"));
    EXPECT_FALSE(gtk_widget_is_sensitive(button(pane, "Apply Changes")));
    EXPECT_FALSE(button(pane, "Undo"));
    EXPECT_FALSE(button(pane, "Add to Desktop"));

    session.send("Make it red");
    pump();
    ASSERT_EQ(model.waiting(), 1u);
    const std::string changed
        = "export const meta = { name: \"Clock\" };\n"
          "export default function render() { return <div style={{ color: \"red\" }} />; }\n";
    model.requests.back().done(AIMessage { AIMessage::Role::Assistant,
        { AIToolCallPart { "w1", "write_widget", Json({ { "code", changed } }).dump() } }, std::nullopt });
    pump();
    model.requests.back().done(
        AIMessage { AIMessage::Role::Assistant, { AITextPart { "Done." } }, std::nullopt });
    pump();
    ASSERT_TRUE(session.draft());
    EXPECT_EQ(session.draft()->version, 1);
    // Version 1 differs from the applied version 0, so there is something to apply.
    ASSERT_TRUE(gtk_widget_is_sensitive(button(pane, "Apply Changes")));
    gtk_button_clicked(GTK_BUTTON(button(pane, "Apply Changes")));
    pump();
    // Applying writes the model's code to the widget's file unchanged, and only then is there
    // something to undo.
    EXPECT_EQ(contentsOf(file), changed);
    EXPECT_FALSE(gtk_widget_is_sensitive(button(pane, "Apply Changes"))) << "applied";
    EXPECT_FALSE(labelsWithText(pane.widget(), "Saved").empty());
    ASSERT_TRUE(button(pane, "Undo"));

    gtk_button_clicked(GTK_BUTTON(button(pane, "Undo")));
    pump();
    EXPECT_EQ(contentsOf(file), before);
    // The one applied change is taken back, so the button goes too.
    EXPECT_FALSE(button(pane, "Undo"));
}

} // namespace
} // namespace zembrio::testing
