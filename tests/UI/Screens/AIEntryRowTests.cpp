// The builder conversation's rows under the headless X server: a running step's clock on a virtual clock,
// the step redrawn in place as it ends, opening its detail, and a picture of every kind of row.
#include "UI/AIEntryRow.h"

#include "Platform/Testing/VirtualMainQueue.h"
#include "UI/Screens/ScreenShots.h"
#include "UI/Screens/WidgetTree.h"

#include <gtest/gtest.h>

using namespace zembrio;
using namespace zembrio::testing;

namespace {

using Entry = AIWidgetSession::Entry;

// The id is the first text and stays the same when a test later changes the text, so an update
// still speaks of the same entry. It has to be copied before the text is moved away.
Entry entry(Entry::Kind kind, std::string text, Entry::State state = Entry::State::Done)
{
    Entry made;
    made.id = text;
    made.kind = kind;
    made.text = std::move(text);
    made.state = state;
    return made;
}

// True only for a label that is visible together with all its parents. labelsWithText alone also
// finds labels in hidden parts, so it can't tell what the user sees.
bool shows(GtkWidget* row, const std::string& text)
{
    for (auto* label : labelsWithText(row, text)) {
        if (gtk_widget_is_visible(label))
            return true;
    }
    return false;
}

// Looks at the spinner's own visible flag and not at its parents, unlike shows().
bool hasSpinner(GtkWidget* row)
{
    for (auto* widget : descendants(row)) {
        if (GTK_IS_SPINNER(widget) && gtk_widget_get_visible(widget))
            return true;
    }
    return false;
}

} // namespace

TEST(AIEntryRow, ARunningStepCountsEverySecondAndStopsWhenItEnds)
{
    VirtualMainQueue queue(1000);
    Entry step = entry(Entry::Kind::Step, "Writing the widget", Entry::State::Running);
    // Started 75 seconds before the queue's present time, so the first reading is 1m 15s.
    step.started = 1000 - 75;
    ShownWidget shown(makeEntryRow(step, queue), -1, -1, ShownWidget::ShowsAll::No);
    EXPECT_TRUE(shows(shown.widget, "1m 15s"));
    EXPECT_TRUE(hasSpinner(shown.widget));
    queue.advance(1);
    EXPECT_TRUE(shows(shown.widget, "1m 16s"));
    // Two seconds pass in one call, and the label must have caught up with both: 76 + 2 = 78
    // seconds, or 1m 18s.
    queue.advance(2);
    EXPECT_TRUE(shows(shown.widget, "1m 18s"));

    step.state = Entry::State::Failed;
    step.text = "Stopped";
    // The same widget is handed the changed entry; nothing is put in its place in the window.
    updateEntryRow(shown.widget, step);
    settle();
    EXPECT_FALSE(hasSpinner(shown.widget));
    EXPECT_FALSE(shows(shown.widget, "1m 18s"));
    EXPECT_TRUE(shows(shown.widget, "Stopped"));
    // A clock still running would now read 75 + 1 + 2 + 5 = 83 seconds, or 1m 23s. The search is
    // by labelsWithText, so a hidden label that went on counting would fail the test too.
    queue.advance(5);
    EXPECT_TRUE(labelsWithText(shown.widget, "1m 23s").empty()) << "a finished step keeps no clock";
}

TEST(AIEntryRow, ADestroyedRowStopsItsClock)
{
    VirtualMainQueue queue(1000);
    Entry step = entry(Entry::Kind::Step, "Writing the widget", Entry::State::Running);
    step.started = 1000;
    auto row = GObjectPtr<GtkWidget>::adopt(makeEntryRow(step, queue));
    // The running step has one tick scheduled. Without this check, the zero after the row is
    // destroyed would prove nothing.
    ASSERT_EQ(queue.scheduledCount(), 1u);
    // Held by a reference after its parts went, as a list being rebuilt may hold it.
    gtk_widget_destroy(row.get());
    // Destroying the row must cancel the tick at once, even though a reference keeps the object
    // alive; a later tick would write to labels that are gone.
    EXPECT_EQ(queue.scheduledCount(), 0u);
    queue.advance(3);
    step.text = "Checking the widget";
    // The step is still marked as running, so an update could start the clock again. On a
    // destroyed row it must not.
    updateEntryRow(row.get(), step);
    EXPECT_EQ(queue.scheduledCount(), 0u);
}

// The step starts 0.4 seconds after the clock's present time, and the negative elapsed time is
// shown as 0s. After 1.4 seconds more, 51.4 - 50.4 = 1 second has passed.
TEST(AIEntryRow, AStepStartingAheadOfTheClockShowsNoNegativeTime)
{
    VirtualMainQueue queue(50);
    Entry step = entry(Entry::Kind::Step, "Rendering", Entry::State::Running);
    step.started = 50.4;
    ShownWidget shown(makeEntryRow(step, queue), -1, -1, ShownWidget::ShowsAll::No);
    EXPECT_TRUE(shows(shown.widget, "0s"));
    queue.advance(1.4);
    EXPECT_TRUE(shows(shown.widget, "1s"));
}

TEST(AIEntryRow, OnlyAStepWithADetailOpensAndItStaysOpenAcrossRedraws)
{
    VirtualMainQueue queue;
    Entry step = entry(Entry::Kind::Step, "Saved version 2 \u00b7 1.2s");
    ShownWidget shown(makeEntryRow(step, queue), -1, -1, ShownWidget::ShowsAll::No);
    GtkWidget* pill = entryRowPill(shown.widget);
    ASSERT_TRUE(pill);
    // With an empty detail the click has no effect, and the pill stays in place for the updates
    // below.
    gtk_button_clicked(GTK_BUTTON(pill));
    EXPECT_FALSE(entryRowIsOpen(shown.widget)) << "nothing to open";

    step.detail = "Settings: City, Units";
    // The detail arrives after the row was made, so whether the pill opens must follow the newest
    // entry and not the one the row was built with.
    updateEntryRow(shown.widget, step);
    gtk_button_clicked(GTK_BUTTON(pill));
    EXPECT_TRUE(entryRowIsOpen(shown.widget));
    // Only the text changes here, which must not close a detail the user has opened.
    step.text = "Saved version 2 \u00b7 1.3s";
    updateEntryRow(shown.widget, step);
    EXPECT_TRUE(entryRowIsOpen(shown.widget));
    // The pointer taken before the updates is clicked again below, so the button must outlive each
    // redraw.
    EXPECT_EQ(entryRowPill(shown.widget), pill) << "redrawn in place";
    gtk_button_clicked(GTK_BUTTON(pill));
    EXPECT_FALSE(entryRowIsOpen(shown.widget));
}

// A step's parts don't suit an error, so the contents are rebuilt inside the same outer widget:
// the pill goes and a selectable label comes.
TEST(AIEntryRow, AnEntryThatChangesKindIsDrawnAgain)
{
    VirtualMainQueue queue;
    Entry changing = entry(Entry::Kind::Step, "Thinking", Entry::State::Running);
    ShownWidget shown(makeEntryRow(changing, queue), -1, -1, ShownWidget::ShowsAll::No);
    changing.kind = Entry::Kind::Error;
    changing.text = "The model could not be reached.";
    updateEntryRow(shown.widget, changing);
    settle();
    EXPECT_EQ(entryRowPill(shown.widget), nullptr);
    // Exactly one label, so nothing of the text is drawn twice. It also guards the index on the
    // next line.
    ASSERT_EQ(labelsWithText(shown.widget, changing.text).size(), 1u);
    EXPECT_TRUE(gtk_label_get_selectable(GTK_LABEL(labelsWithText(shown.widget, changing.text)[0])));
}

TEST(AIEntryRow, DrawsEveryKind)
{
    // The virtual clock stands still at 100 while the picture is drawn, so the running step reads
    // 1m 15s in every run.
    VirtualMainQueue queue(100);
    shoot("ai-entry-rows", [&] {
        GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
        g_object_set(column, "margin", 12, nullptr);
        gtk_widget_set_size_request(column, 420, -1);
        Entry status = entry(Entry::Kind::Status, "Changing “Weather”");
        status.symbol = "hammer";
        Entry user = entry(Entry::Kind::User,
            "A weather widget for my city with the next five days, big temperature and a small icon for each "
            "day");
        Entry running = entry(Entry::Kind::Step, "Checking the preview", Entry::State::Running);
        running.started = 100 - 75;
        Entry done = entry(Entry::Kind::Step, "Saved version 1 \u00b7 2.1s");
        done.detail = "Settings: City, Units";
        Entry warning = entry(Entry::Kind::Step, "Render showed 1 error", Entry::State::Warning);
        Entry failed = entry(Entry::Kind::Step, "Stopped", Entry::State::Failed);
        Entry assistant = entry(Entry::Kind::Assistant, "Done.");
        Entry error = entry(Entry::Kind::Error, "The model could not be reached.");
        for (const Entry& each : { status, user, running, done, warning, failed, assistant, error })
            gtk_container_add(GTK_CONTAINER(column), makeEntryRow(each, queue));
        // The same finished step once more, opened by a click, so that the picture holds it both
        // closed and open.
        GtkWidget* opened = makeEntryRow(done, queue);
        gtk_container_add(GTK_CONTAINER(column), opened);
        gtk_button_clicked(GTK_BUTTON(entryRowPill(opened)));
        return column;
    });
}
