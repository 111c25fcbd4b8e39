// The conversation rows in GTK 3. Each row is a vertical box that owns its state (the entry it shows, whether
// a step is open, the clock's next tick); a step is redrawn in place, any other row is made again when its
// entry changes.
#include "UI/AIEntryRow.h"

#include "AI/AIEntryContent.h"
#include "Support/WeakHandle.h"
#include "UI/ScreenStyle.h"
#include "UI/SettingsForm.h"
#include "UI/SymbolImage.h"

#include <memory>

namespace zembrio {

namespace {

using Entry = AIWidgetSession::Entry;
using namespace AIEntryContent;

// Builds the widget for one conversation entry and keeps it up to date. A row carries a RowState
// with a copy of its entry, attached to the widget as object data, and a later update finds it
// there and compares the entries. Messages, status lines and errors are plain boxes that are
// emptied and built anew, while a step keeps its widgets and has drawStep() refill them, so an
// opened detail stays open. A step with a clock also wakes itself through the queue until the
// clock is no longer shown or the row is destroyed.
constexpr const char* stateKey = "zembrio-ai-entry-row";
constexpr int bubbleLeeway = 40;
constexpr int markWidth = 16;
constexpr int bubbleCharacters = 48;

// The radius of 999px is far more than half a step's height, so GTK reduces it to fully round
// ends. The zero minimum height lifts the theme's own limit for buttons, which could make the pill
// taller than its text needs.
constexpr const char* rowStyle = R"(
.zembrio-ai-user { background-color: alpha(@theme_selected_bg_color, 0.18); border-radius: 12px;
  padding: 8px 12px; }
.zembrio-ai-assistant { background-color: alpha(@theme_fg_color, 0.06); border-radius: 12px;
  padding: 8px 12px; }
button.zembrio-ai-step { border-radius: 999px; padding: 6px 10px; min-height: 0; border: none;
  box-shadow: none; background-image: none; background-color: alpha(@theme_fg_color, 0.05); }
button.zembrio-ai-step:hover { background-color: alpha(@theme_fg_color, 0.09); }
button.zembrio-ai-step.zembrio-running { background-color: alpha(@theme_selected_bg_color, 0.14); }
.zembrio-ai-detail { background-color: alpha(@theme_fg_color, 0.05); border-radius: 8px; padding: 10px; }
.zembrio-callout { font-size: 0.93em; }
.zembrio-ai-tiny { font-size: x-small; font-weight: 600; }
.zembrio-ai-faint { opacity: 0.55; }
)";

// Returns null for the plain tone, which has no class of its own; callers test for it before
// adding a class.
const char* toneClass(Tone tone)
{
    switch (tone) {
    case Tone::Plain:
        break;
    case Tone::Dim:
        return "dim-label";
    case Tone::Success:
        return "zembrio-success";
    case Tone::Warning:
        return "zembrio-warning";
    case Tone::Error:
        return "zembrio-error";
    }
    return nullptr;
}

// Whether the user may select a label's text to copy it.
enum class Selectable { No, Yes };

GtkWidget* textLabel(const std::string& text, Selectable selectable)
{
    // Set as plain text, not markup, so a "<" or "&" in an entry appears as it is.
    GtkWidget* label = gtk_label_new(shownText(text).c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_selectable(GTK_LABEL(label), selectable == Selectable::Yes);
    // A selectable label takes the focus when shown, selecting its whole text; a row must not.
    gtk_widget_set_can_focus(label, FALSE);
    return label;
}

// Owned by the row's object data and deleted with the row object, which can be later than the
// row's destruction. The widget pointers are borrowed from the row's children and are set just for
// a step.
struct RowState {
    MainQueue& queue;
    Entry entry;
    bool open { false };
    // The step's parts that change while it lives.
    GtkWidget* pill {};
    GtkWidget* markSlot {};
    GtkWidget* text {};
    GtkWidget* clock {};
    GtkWidget* chevron {};
    GtkWidget* revealer {};
    GtkWidget* detail {};
    ScheduledCall tick;
    // Once the row is destroyed its parts are gone, though a reference may keep it and this state.
    bool destroyed { false };
    WeakHandleFactory<RowState> weakFactory { *this };

    RowState(MainQueue& queue, Entry entry)
        : queue(queue)
        , entry(std::move(entry))
    {
    }
};

RowState* stateOf(GtkWidget* row)
{
    return row ? static_cast<RowState*>(g_object_get_data(G_OBJECT(row), stateKey)) : nullptr;
}

void clearChildren(GtkWidget* container)
{
    gtk_container_foreach(
        GTK_CONTAINER(container), [](GtkWidget* child, gpointer) { gtk_widget_destroy(child); }, nullptr);
}

GtkWidget* bubble(const Entry& entry, const char* styleClass)
{
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    addClasses(box, { styleClass });
    GtkWidget* label = textLabel(entry.text, Selectable::Yes);
    gtk_label_set_max_width_chars(GTK_LABEL(label), bubbleCharacters);
    gtk_container_add(GTK_CONTAINER(box), label);
    return box;
}

GtkWidget* line(const Entry& entry, Tone tone, const char* font, Selectable selectable)
{
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* image = symbolImage(lineSymbol(entry.kind), GTK_ICON_SIZE_MENU);
    // Keeps the symbol beside the first line when the text wraps over several.
    gtk_widget_set_valign(image, GTK_ALIGN_START);
    GtkWidget* label = textLabel(entry.text, selectable);
    gtk_widget_set_hexpand(label, TRUE);
    for (GtkWidget* part : { image, label }) {
        addClasses(part, { font });
        if (const char* style = toneClass(tone))
            addClasses(part, { style });
    }
    gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    return box;
}

void setClass(GtkWidget* widget, const char* styleClass, bool on)
{
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    if (on)
        gtk_style_context_add_class(style, styleClass);
    else
        gtk_style_context_remove_class(style, styleClass);
}

// Moves the step's clock on by arming one call at a time: each call sets the text and schedules
// the next. The delay is worked out afresh from the start time, so late calls don't add up to a
// drift.
void scheduleTick(RowState& state)
{
    if (!showsClock(state.entry)) {
        state.tick.cancel();
        return;
    }
    double delay = untilNextTick(state.entry.started, state.queue.now());
    // The call holds a weak handle, as it may come due after the state has been deleted; it then
    // ends without scheduling another.
    state.tick = state.queue.schedule(delay, [self = state.weakFactory.handle()] {
        auto* row = self.get();
        if (!row)
            return;
        gtk_label_set_text(GTK_LABEL(row->clock), elapsed(row->entry.started, row->queue.now()).c_str());
        scheduleTick(*row);
    });
}

void setChevron(RowState& state)
{
    // Read before the old image is destroyed, since that takes it out of its parent.
    GtkWidget* parent = gtk_widget_get_parent(state.chevron);
    gtk_widget_destroy(state.chevron);
    state.chevron = symbolImage(state.open ? "chevron.down" : "chevron.right", GTK_ICON_SIZE_MENU);
    addClasses(state.chevron, { "dim-label", "zembrio-ai-faint" });
    // Without this the show_all() on a new row would reveal the chevron of a step that has nothing
    // to open.
    gtk_widget_set_no_show_all(state.chevron, TRUE);
    gtk_box_pack_end(GTK_BOX(parent), state.chevron, FALSE, FALSE, 0);
    gtk_widget_set_visible(state.chevron, opens(state.entry));
}

// A fading revealer keeps its child's height while hidden, so it is shown only while open, and hidden
// again once the fade out ends.
void showDetail(RowState& state)
{
    // Shown before the reveal starts, because a revealer animates only while it is mapped; on a
    // hidden one the detail would appear without the fade.
    if (state.open)
        gtk_widget_show(state.revealer);
    gtk_revealer_set_reveal_child(GTK_REVEALER(state.revealer), state.open);
}

// Draws the step's changing parts from the state's entry.
void drawStep(RowState& state)
{
    const Entry& entry = state.entry;
    bool running = entry.state == Entry::State::Running;
    setClass(state.pill, "zembrio-running", running);

    clearChildren(state.markSlot);
    Mark mark = stepMark(entry.state);
    GtkWidget* icon;
    // A state without a symbol gets a spinner instead.
    if (mark.symbol) {
        icon = symbolImage(mark.symbol, GTK_ICON_SIZE_MENU);
        if (const char* style = toneClass(mark.tone))
            addClasses(icon, { style });
    } else {
        icon = gtk_spinner_new();
        gtk_spinner_start(GTK_SPINNER(icon));
    }
    gtk_widget_set_halign(icon, GTK_ALIGN_CENTER);
    gtk_container_add(GTK_CONTAINER(state.markSlot), icon);
    // An update of a living step is not followed by show_all(), so the new icon has to be shown
    // here.
    gtk_widget_show(icon);

    gtk_label_set_text(GTK_LABEL(state.text), shownText(entry.text).c_str());
    setClass(state.text, "zembrio-medium", running);
    setClass(state.text, "dim-label", !running);

    gtk_label_set_text(GTK_LABEL(state.clock), elapsed(entry.started, state.queue.now()).c_str());
    gtk_widget_set_visible(state.clock, showsClock(entry));
    scheduleTick(state);

    bool canOpen = opens(entry);
    // A step that can no longer be opened is closed for good: if a detail comes back later, it
    // starts folded. This precedes setChevron() and showDetail(), which both read the flag.
    if (!canOpen)
        state.open = false;
    setChevron(state);
    gtk_label_set_text(GTK_LABEL(state.detail), shownText(entry.detail.value_or("")).c_str());
    showDetail(state);
}

// Creates the parts of a step once and stores them in the state; drawStep() at the end fills them
// from the entry, as it does for every later update.
void buildStep(GtkWidget* row, RowState& state)
{
    state.pill = gtk_button_new();
    gtk_button_set_relief(GTK_BUTTON(state.pill), GTK_RELIEF_NONE);
    addClasses(state.pill, { "zembrio-ai-step" });
    gtk_widget_set_can_focus(state.pill, FALSE);
    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    state.markSlot = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    // A fixed width keeps the text from shifting when the spinner gives way to a symbol.
    gtk_widget_set_size_request(state.markSlot, markWidth, -1);
    state.text = gtk_label_new("");
    gtk_label_set_ellipsize(GTK_LABEL(state.text), PANGO_ELLIPSIZE_END);
    gtk_label_set_xalign(GTK_LABEL(state.text), 0);
    addClasses(state.text, { "zembrio-callout" });
    state.clock = gtk_label_new("");
    addClasses(state.clock, { "zembrio-caption", "zembrio-digits", "dim-label", "zembrio-ai-faint" });
    state.chevron = gtk_image_new();
    gtk_box_pack_start(GTK_BOX(content), state.markSlot, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(content), state.text, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(content), state.clock, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(content), state.chevron, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(state.pill), content);
    gtk_box_pack_start(GTK_BOX(row), state.pill, FALSE, FALSE, 0);

    state.revealer = gtk_revealer_new();
    gtk_revealer_set_transition_type(GTK_REVEALER(state.revealer), GTK_REVEALER_TRANSITION_TYPE_CROSSFADE);
    gtk_revealer_set_transition_duration(GTK_REVEALER(state.revealer), 250);
    state.detail = textLabel("", Selectable::Yes);
    addClasses(state.detail, { "zembrio-ai-detail", "zembrio-caption", "dim-label" });
    gtk_container_add(GTK_CONTAINER(state.revealer), state.detail);
    // The property changes at the end of a fade in and of a fade out, so the target is checked:
    // only a finished fade out hides the revealer. Its space then closes up.
    g_signal_connect(state.revealer, "notify::child-revealed",
        G_CALLBACK(+[](GtkRevealer* revealer, GParamSpec*, gpointer) {
            if (!gtk_revealer_get_reveal_child(revealer))
                gtk_widget_hide(GTK_WIDGET(revealer));
        }),
        nullptr);
    gtk_box_pack_start(GTK_BOX(row), state.revealer, FALSE, FALSE, 0);
    // Shown or hidden by the entry alone, whatever shows the row.
    for (GtkWidget* part : { state.clock, state.revealer })
        gtk_widget_set_no_show_all(part, TRUE);
    // show_all() does not go into the revealer, which is exempt from it, so the label is shown
    // here once.
    gtk_widget_show(state.detail);

    g_signal_connect(state.pill, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
        auto& state = *static_cast<RowState*>(data);
        // The pill stays a button even when the step has nothing to open; such a click does
        // nothing.
        if (!opens(state.entry))
            return;
        state.open = !state.open;
        setChevron(state);
        showDetail(state);
    }),
        &state);
    drawStep(state);
}

// Fills the empty row for the state's entry.
void build(GtkWidget* row, RowState& state)
{
    const Entry& entry = state.entry;
    // The row's old children are gone by now. updateEntryRow() takes a null pill as the sign that
    // there are no step widgets to redraw, and the tick is cancelled because the clock it writes
    // to no longer exists.
    state.pill = state.markSlot = state.text = state.clock = state.chevron = state.revealer = state.detail
        = nullptr;
    state.tick.cancel();
    switch (entry.kind) {
    case Entry::Kind::User: {
        GtkWidget* box = bubble(entry, "zembrio-ai-user");
        gtk_widget_set_halign(box, GTK_ALIGN_END);
        // Leaves at least 40 pixels free at the start of the row, so even a long message from the
        // user stands apart from the assistant's.
        gtk_widget_set_margin_start(box, bubbleLeeway);
        gtk_box_pack_start(GTK_BOX(row), box, FALSE, FALSE, 0);
        break;
    }
    case Entry::Kind::Assistant: {
        GtkWidget* box = bubble(entry, "zembrio-ai-assistant");
        gtk_widget_set_halign(box, GTK_ALIGN_START);
        gtk_box_pack_start(GTK_BOX(row), box, FALSE, FALSE, 0);
        break;
    }
    case Entry::Kind::Status:
        gtk_box_pack_start(
            GTK_BOX(row), line(entry, Tone::Dim, "zembrio-caption", Selectable::No), FALSE, FALSE, 0);
        break;
    case Entry::Kind::Error:
        gtk_box_pack_start(
            GTK_BOX(row), line(entry, Tone::Error, "zembrio-callout", Selectable::Yes), FALSE, FALSE, 0);
        break;
    case Entry::Kind::Step:
        buildStep(row, state);
        break;
    }
}

} // namespace

GtkWidget* makeEntryRow(const Entry& entry, MainQueue& queue)
{
    form::installAppStyle();
    installScreenStyle(rowStyle);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    auto* state = new RowState(queue, entry);
    // The state is deleted when the row object is finalized, not when it is destroyed. In between,
    // the "destroy" handler marks it and stops the clock, so neither a tick nor an update touches
    // children that are gone.
    g_object_set_data_full(
        G_OBJECT(row), stateKey, state, [](gpointer data) { delete static_cast<RowState*>(data); });
    g_signal_connect(row, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* state = static_cast<RowState*>(data);
        state->destroyed = true;
        state->tick.cancel();
    }),
        state);
    build(row, *state);
    gtk_widget_show_all(row);
    return row;
}

// Does nothing for a widget without a state, for a destroyed row or for an equal entry. A running
// step that ends keeps its pill and its open detail; a message whose text grew is emptied and
// built again.
void updateEntryRow(GtkWidget* row, const Entry& entry)
{
    RowState* state = stateOf(row);
    if (!state || state->destroyed || state->entry == entry)
        return;
    // Decided before the entry is overwritten, as it needs the kind of the old one.
    bool sameStep = state->entry.kind == Entry::Kind::Step && entry.kind == Entry::Kind::Step && state->pill;
    state->entry = entry;
    if (sameStep) {
        drawStep(*state);
        return;
    }
    clearChildren(row);
    build(row, *state);
    // The new children start hidden, even though the row itself is already on screen.
    gtk_widget_show_all(row);
}

bool entryRowIsOpen(GtkWidget* row)
{
    RowState* state = stateOf(row);
    return state && state->open;
}

// Null for rows that are not steps and for widgets without a state.
GtkWidget* entryRowPill(GtkWidget* row)
{
    RowState* state = stateOf(row);
    return state ? state->pill : nullptr;
}

} // namespace zembrio
