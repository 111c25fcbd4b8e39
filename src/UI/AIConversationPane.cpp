// The conversation column in GTK 3: a vertical box of the header, a scrolled list of the entries' rows below
// the guidance, and the composer: a text view that grows up to six lines beside the send or stop button.
#include "UI/AIConversationPane.h"

#include "AI/AIChatContent.h"
#include "AI/AIConfig.h"
#include "UI/AIEntryRow.h"
#include "UI/ScreenStyle.h"
#include "UI/SettingsForm.h"
#include "UI/SymbolImage.h"

#include <algorithm>

namespace zembrio {

namespace {

namespace content = AIChatContent;

// Shows an AI session as a GTK column and sends the user's text back to it. The constructor builds
// the widgets once; from then on changes in the session or the configuration arrive as signals and
// run refresh methods that reread the present state rather than apply deltas. Entries are matched
// to rows by id, so an unchanged row keeps its widget. The guidance, the rows and a thin closing
// row share one list box, and their order in it is restored on each pass. Typing, Return and the
// send button meet in refreshComposer() and submit(), which leave the decisions to AIChatContent.
constexpr int composerLines = 6;

// The tints are fractions of the theme's own colours, so they follow a light or a dark theme. The
// text view and its inner text node both paint a background, and both must be transparent for the
// field's rounded tint to show through.
constexpr const char* paneStyle = R"css(
.ai-chat-example { border-radius: 8px; padding: 6px 10px; background-color: alpha(@theme_fg_color, 0.06); }
.ai-chat-example:hover { background-color: alpha(@theme_fg_color, 0.11); }
.ai-chat-field { border-radius: 10px; padding: 10px; background-color: alpha(@theme_fg_color, 0.05); }
.ai-chat-field textview, .ai-chat-field textview text { background-color: transparent; }
.ai-chat-placeholder { color: alpha(@theme_fg_color, 0.45); }
)css";

// A label that fills the width it is given and wraps there. The limit of one character keeps its
// natural width tiny, so a long text can't push the column wider; the expand flag then gives it
// the room there is. In a start-aligned parent, which hands out just the natural width, the caller
// has to raise the limit.
GtkWidget* wrappingLabel(const std::string& text, std::initializer_list<const char*> classes)
{
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
    gtk_widget_set_hexpand(label, TRUE);
    addClasses(label, classes);
    return label;
}

// A round icon button, level with the field's bottom edge.
GtkWidget* roundButton(const char* symbol, const char* tooltip)
{
    GtkWidget* button = gtk_button_new();
    gtk_button_set_image(GTK_BUTTON(button), symbolImage(symbol, GTK_ICON_SIZE_BUTTON));
    gtk_widget_set_tooltip_text(button, tooltip);
    // Keeps the button at the bottom of the row while the field beside it grows from one line to
    // six.
    gtk_widget_set_valign(button, GTK_ALIGN_END);
    gtk_widget_set_margin_bottom(button, 4);
    // A click must not take the keyboard focus out of the text field, so that typing can go on
    // after it.
    gtk_widget_set_can_focus(button, FALSE);
    addClasses(button, { "circular" });
    return button;
}

content::Building building(const AIWidgetSession& session)
{
    return session.mode().isEdit() ? content::Building::Change : content::Building::NewWidget;
}

std::string textOf(GtkTextView* view)
{
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // The buffer returns a newly allocated string, which the smart pointer frees once the result
    // has been copied.
    GUniquePtr<char> text(gtk_text_buffer_get_text(buffer, &start, &end, FALSE));
    return text ? text.get() : "";
}

} // namespace

// The order matters: the refresh methods write to widgets without checking them, so both build
// steps come first, and refreshEntries() needs to know whether guidance takes the first place in
// the list. The two connections come last, so that no notification meets a half-built column.
AIConversationPane::AIConversationPane(AIWidgetSession& session, AIConversationPaneServices services)
    : m_session(session)
    , m_services(std::move(services))
{
    // The captions, headings and medium weight are the settings form's.
    form::installAppStyle();
    installScreenStyle(paneStyle);
    m_root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // A reference of the pane's own: a container that goes first destroys the column, and the
    // destructor still needs a valid object to work on.
    m_rootHold = GObjectPtr<GtkWidget>::retain(m_root);
    buildHeader(m_root);
    gtk_container_add(GTK_CONTAINER(m_root), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));

    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    // Without horizontal scrolling the rows have to wrap at the column's width.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_widget_set_vexpand(scrolled, TRUE);
    m_list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    g_object_set(m_list, "margin", 16, nullptr);
    gtk_widget_set_valign(m_list, GTK_ALIGN_START);
    // An empty row one pixel high that stays last. With the list's spacing of 10, the last entry
    // ends 11 pixels above the list's lower edge, before the margin.
    m_bottom = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_size_request(m_bottom, -1, 1);
    gtk_container_add(GTK_CONTAINER(m_list), m_bottom);
    gtk_container_add(GTK_CONTAINER(scrolled), m_list);
    // The adjustment reports a change only when its bounds differ. A layout that leaves them
    // alone, as when the rows still fit, would otherwise leave m_scrollPending set, and a later
    // change inside a row would scroll the list.
    g_signal_connect(m_list, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer data) {
        auto* pane = static_cast<AIConversationPane*>(data);
        if (pane->m_scrollPending)
            pane->m_scrollSettled.schedule();
    }),
        this);
    gtk_container_add(GTK_CONTAINER(m_root), scrolled);
    // After a new or removed entry the list scrolls to its end as the layout gives the rows their place,
    // until the turn of the main loop after that layout.
    m_scroll = GObjectPtr<GtkAdjustment>::retain(
        gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled)));
    g_signal_connect(m_scroll.get(), "changed", G_CALLBACK(+[](GtkAdjustment*, gpointer data) {
        auto* pane = static_cast<AIConversationPane*>(data);
        if (!pane->m_scrollPending)
            return;
        // Setting the value emits "value-changed", not "changed", so this does not call the
        // handler again.
        pane->scrollToEnd();
        pane->m_scrollSettled.schedule();
    }),
        this);

    gtk_container_add(GTK_CONTAINER(m_root), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
    buildComposer(m_root);

    refreshHeader();
    refreshEmptyState();
    // Taken before the first refresh, so a conversation that already has entries counts as
    // unchanged: with 5 entries, 5 is compared with 5 and the list does not scroll.
    m_entryCount = m_session.entries().size();
    refreshEntries();
    refreshComposer();
    m_sessionConnection = m_session.changed.connect([this](AIWidgetSession::Change change) {
        switch (change) {
        case AIWidgetSession::Change::Entries:
            // The rows come first. When the first entry arrives the guidance is still in the list,
            // so its row goes to place 1 and moves up as the guidance is destroyed.
            refreshEntries();
            refreshEmptyState();
            break;
        case AIWidgetSession::Change::Working:
            refreshComposer();
            break;
        case AIWidgetSession::Change::Draft:
            // The placeholder's wording depends on whether there is a draft.
            refreshComposer();
            break;
        default:
            break;
        }
    });
    // The model's name, the guidance and the send button's state all derive from the
    // configuration; the rows don't, and are left alone.
    m_configConnection = m_services.config.changed.connect([this] {
        refreshHeader();
        refreshEmptyState();
        refreshComposer();
    });
}

// The adjustment is disconnected by hand because m_scroll holds a reference to it, so it can
// outlive the scrolled window. The members are still whole while the widgets are destroyed, and
// m_rootHold lets go of the column after that.
AIConversationPane::~AIConversationPane()
{
    // The column's widgets call into it: they go first, wherever they are.
    g_signal_handlers_disconnect_by_data(m_scroll.get(), this);
    gtk_widget_destroy(m_root);
}

void AIConversationPane::buildHeader(GtkWidget* column)
{
    GtkWidget* header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    g_object_set(header, "margin-start", 16, "margin-end", 16, "margin-top", 8, "margin-bottom", 8, nullptr);
    GtkWidget* symbol = symbolImage("sparkles", GTK_ICON_SIZE_MENU);
    addClasses(symbol, { "dim-label" });
    gtk_container_add(GTK_CONTAINER(header), symbol);
    m_modelLabel = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(m_modelLabel), 0);
    // A long name is cut with an ellipsis instead of widening the column; the expanding label also
    // pushes the link to the far edge.
    gtk_label_set_ellipsize(GTK_LABEL(m_modelLabel), PANGO_ELLIPSIZE_END);
    gtk_widget_set_hexpand(m_modelLabel, TRUE);
    addClasses(m_modelLabel, { "dim-label", "zembrio-caption", "zembrio-medium" });
    gtk_container_add(GTK_CONTAINER(header), m_modelLabel);
    GtkWidget* change = gtk_link_button_new_with_label("", content::changeButton);
    addClasses(change, { "zembrio-caption" });
    gtk_widget_set_can_focus(change, FALSE);
    // A link that opens no address: the settings window on its AI tab.
    g_signal_connect(change, "activate-link", G_CALLBACK(+[](GtkLinkButton*, gpointer data) -> gboolean {
        auto* pane = static_cast<AIConversationPane*>(data);
        // The callback may be left unset, and calling an empty std::function throws.
        if (pane->m_services.openAISettings)
            pane->m_services.openAISettings();
        // TRUE stops the link button's default handler, which would try to open its URI.
        return TRUE;
    }),
        this);
    gtk_container_add(GTK_CONTAINER(header), change);
    gtk_container_add(GTK_CONTAINER(column), header);
}

// Builds the field and both buttons of the row, which take turns in one place. Nothing is filled
// in here: the constructor calls refreshComposer() afterwards, which sets the placeholder and
// picks the button to show.
void AIConversationPane::buildComposer(GtkWidget* column)
{
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    g_object_set(row, "margin", 12, nullptr);

    // The field: a text view over its placeholder, growing with its text up to six lines, then scrolling.
    GtkWidget* frame = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    addClasses(frame, { "ai-chat-field" });
    gtk_widget_set_hexpand(frame, TRUE);
    GtkWidget* field = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(frame), field);
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    // Scrolled by the wheel and the cursor without a scroll bar, whose least height is above one line's.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_EXTERNAL);
    // The scrolled window asks for its text's natural height, held between the two limits set
    // below; without this it would stay at the lower one.
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), TRUE);
    m_text = GTK_TEXT_VIEW(gtk_text_view_new());
    gtk_text_view_set_wrap_mode(m_text, GTK_WRAP_WORD_CHAR);
    gtk_text_view_set_accepts_tab(m_text, FALSE);
    {
        // Measured with the text view's own font, on a sample with an ascender and a descender. A
        // line of 18 pixels gives a least height of 18 and a greatest of 18 * 6 = 108.
        auto layout
            = GObjectPtr<PangoLayout>::adopt(gtk_widget_create_pango_layout(GTK_WIDGET(m_text), "Ag"));
        int lineHeight = 0;
        pango_layout_get_pixel_size(layout.get(), nullptr, &lineHeight);
        gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scrolled), lineHeight);
        gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scrolled), lineHeight * composerLines);
    }
    gtk_container_add(GTK_CONTAINER(scrolled), GTK_WIDGET(m_text));
    gtk_container_add(GTK_CONTAINER(field), scrolled);
    m_placeholder = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(m_placeholder), 0);
    gtk_widget_set_halign(m_placeholder, GTK_ALIGN_START);
    gtk_widget_set_valign(m_placeholder, GTK_ALIGN_START);
    addClasses(m_placeholder, { "ai-chat-placeholder" });
    gtk_overlay_add_overlay(GTK_OVERLAY(field), m_placeholder);
    // Clicks on the placeholder reach the text view below it and place the cursor there.
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(field), m_placeholder, TRUE);
    gtk_container_add(GTK_CONTAINER(row), frame);

    // Covers typed and pasted text as well as setInput(), so none of them has to refresh the
    // composer itself.
    g_signal_connect(gtk_text_view_get_buffer(m_text), "changed",
        G_CALLBACK(+[](GtkTextBuffer*, gpointer data) {
            static_cast<AIConversationPane*>(data)->refreshComposer();
        }),
        this);
    // Return submits, Shift+Return starts a new line; Ctrl+Return is the send button's shortcut, which the
    // window handles while the button is there and enabled.
    g_signal_connect(m_text, "key-press-event",
        G_CALLBACK(+[](GtkWidget* text, GdkEventKey* event, gpointer data) -> gboolean {
            auto* pane = static_cast<AIConversationPane*>(data);
            if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter)
                return FALSE;
            // The input method sees the key first: a Return that ends its composing commits the text.
            if (gtk_text_view_im_context_filter_keypress(GTK_TEXT_VIEW(text), event))
                return TRUE;
            // FALSE passes the key on to the text view, which inserts the line break. Shift is
            // tested before Control, so Ctrl+Shift+Return goes this way too.
            if (event->state & GDK_SHIFT_MASK)
                return FALSE;
            // Swallowed, so that a shortcut which did not fire leaves no line break in the text.
            if (event->state & GDK_CONTROL_MASK)
                return TRUE;
            pane->submit();
            return TRUE;
        }),
        this);

    m_stop = roundButton("stop.circle.fill", content::stopTooltip);
    onClicked(m_stop, [this] { m_session.stop(); });
    // A show_all() on the window would bring up both buttons at once; their visibility belongs to
    // refreshComposer().
    gtk_widget_set_no_show_all(m_stop, TRUE);
    gtk_container_add(GTK_CONTAINER(row), m_stop);
    m_send = roundButton("arrow.up.circle.fill", content::sendTooltip);
    onClicked(m_send, [this] { submit(); });
    gtk_widget_set_no_show_all(m_send, TRUE);
    gtk_container_add(GTK_CONTAINER(row), m_send);
    gtk_container_add(GTK_CONTAINER(column), row);
}

void AIConversationPane::focusComposer()
{
    gtk_widget_grab_focus(GTK_WIDGET(m_text));
}

std::string AIConversationPane::modelName() const
{
    return content::modelName(m_services.config.endpoint());
}

std::string AIConversationPane::placeholder() const
{
    return std::string(content::placeholder(
        building(m_session), m_session.draft() ? content::HasDraft::Yes : content::HasDraft::No));
}

std::string AIConversationPane::input() const
{
    return textOf(m_text);
}

void AIConversationPane::setInput(const std::string& text)
{
    // The length is in bytes, as the buffer expects. The buffer's "changed" signal then refreshes
    // the composer.
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(m_text), text.c_str(), static_cast<int>(text.size()));
}

// Return gets here whatever the send button's state, so the check is made here and not left to the
// button. Without a request the method returns early, and what was typed stays in the field.
void AIConversationPane::submit()
{
    std::string text = input();
    auto request
        = content::submit(text, m_session.isWorking() ? content::Working::Yes : content::Working::No);
    if (!request)
        return;
    // The field takes over what content::submit() left in the text. This comes before the send, so
    // that a refresh set off by the session already reads the new text.
    setInput(text);
    m_session.send(*request);
}

// Recognises the examples by the data refreshEmptyState() attaches to them, which leaves out the
// settings button of the other guidance. The result is empty when there is no guidance or it has
// no examples. The list is freed here, while the buttons still belong to their box.
std::vector<GtkWidget*> AIConversationPane::exampleButtons() const
{
    std::vector<GtkWidget*> buttons;
    if (!m_emptyState)
        return buttons;
    GUniquePtr<GList> children(gtk_container_get_children(GTK_CONTAINER(m_emptyState)));
    for (GList* item = children.get(); item; item = item->next) {
        if (GTK_IS_BUTTON(item->data) && !GTK_IS_LINK_BUTTON(item->data)
            && g_object_get_data(G_OBJECT(item->data), "ai-example"))
            buttons.push_back(GTK_WIDGET(item->data));
    }
    return buttons;
}

void AIConversationPane::refreshHeader()
{
    gtk_label_set_text(GTK_LABEL(m_modelLabel), modelName().c_str());
}

// Rebuilds the guidance only when its kind changes. No kind means that entries exist, which
// removes the box; a configuration change that leads to the same kind returns early, so the
// example buttons survive it.
void AIConversationPane::refreshEmptyState()
{
    std::optional<content::EmptyState> kind;
    auto problem = m_services.config.problem();
    if (m_session.entries().empty())
        kind = content::emptyState(problem, building(m_session));
    // The problem's text may change while the kind stays.
    if (kind == m_emptyStateKind && kind != content::EmptyState::ConnectModel)
        return;
    if (m_emptyState)
        gtk_widget_destroy(m_emptyState);
    // Both pointers are cleared with the box, or the accessors would hand out destroyed widgets.
    m_emptyState = nullptr;
    m_openSettings = nullptr;
    m_emptyStateKind = kind;
    if (!kind)
        return;

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    switch (*kind) {
    case content::EmptyState::ConnectModel: {
        gtk_widget_set_margin_top(box, 8);
        gtk_container_add(GTK_CONTAINER(box), wrappingLabel(content::connectTitle, { "zembrio-heading" }));
        gtk_container_add(
            GTK_CONTAINER(box), wrappingLabel(content::connectText(problem.value_or("")), { "dim-label" }));
        GtkWidget* open = gtk_button_new_with_label(content::openSettingsButton);
        addClasses(open, { "suggested-action" });
        gtk_widget_set_halign(open, GTK_ALIGN_START);
        onClicked(open, [this] {
            if (m_services.openAISettings)
                m_services.openAISettings();
        });
        gtk_container_add(GTK_CONTAINER(box), open);
        m_openSettings = open;
        break;
    }
    case content::EmptyState::DescribeChange:
        gtk_box_set_spacing(GTK_BOX(box), 8);
        gtk_container_add(GTK_CONTAINER(box), wrappingLabel(content::changeTitle, { "zembrio-heading" }));
        gtk_container_add(GTK_CONTAINER(box), wrappingLabel(content::changeText, { "dim-label" }));
        break;
    case content::EmptyState::DescribeWidget:
        gtk_container_add(GTK_CONTAINER(box), wrappingLabel(content::widgetTitle, { "zembrio-heading" }));
        gtk_container_add(GTK_CONTAINER(box), wrappingLabel(content::widgetText, { "dim-label" }));
        for (const char* example : content::examples) {
            GtkWidget* button = gtk_button_new();
            gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
            gtk_widget_set_halign(button, GTK_ALIGN_START);
            addClasses(button, { "ai-chat-example" });
            GtkWidget* label = wrappingLabel(example, {});
            // The button is start-aligned and gets just its natural width, so the one-character
            // limit of wrappingLabel() would make a very narrow column of text. Up to 48
            // characters a line are allowed instead.
            gtk_widget_set_hexpand(label, FALSE);
            gtk_label_set_max_width_chars(GTK_LABEL(label), 48);
            gtk_container_add(GTK_CONTAINER(button), label);
            // Serves as a mark for exampleButtons(). No destroy function is given, since the text
            // belongs to content::examples and must outlive the button.
            g_object_set_data(G_OBJECT(button), "ai-example", const_cast<char*>(example));
            // Sent as it stands; the composer's text stays as it is.
            onClicked(button, [this, example] { m_session.send(example); });
            gtk_container_add(GTK_CONTAINER(box), button);
        }
        break;
    }
    m_emptyState = box;
    gtk_container_add(GTK_CONTAINER(m_list), box);
    // The box was added at the end, behind the closing row. refreshEntries() relies on finding it
    // at place 0.
    gtk_box_reorder_child(GTK_BOX(m_list), box, 0);
    gtk_widget_show_all(box);
}

// Brings the rows in line with the session's entries. With rows for A, B and C and entries B, C
// and D, the row of A is destroyed, B and C are redrawn only if they differ from the copy in
// m_shown, and D gets a new row. m_rows and m_shown gain and lose their ids together.
void AIConversationPane::refreshEntries()
{
    const auto& entries = m_session.entries();
    // Rows of entries that left the conversation go with them.
    for (auto row = m_rows.begin(); row != m_rows.end();) {
        bool kept = std::any_of(entries.begin(), entries.end(),
            [&](const AIWidgetSession::Entry& entry) { return entry.id == row->first; });
        if (kept) {
            ++row;
            continue;
        }
        // Destroying a row also takes it out of the list box. Erasing from the map then yields the
        // next iterator, so the loop must not advance it again.
        gtk_widget_destroy(row->second);
        m_shown.erase(row->first);
        row = m_rows.erase(row);
    }
    int position = m_emptyState ? 1 : 0;
    for (const auto& entry : entries) {
        auto found = m_rows.find(entry.id);
        if (found == m_rows.end()) {
            GtkWidget* row = makeEntryRow(entry, m_services.queue);
            gtk_container_add(GTK_CONTAINER(m_list), row);
            gtk_widget_show_all(row);
            found = m_rows.emplace(entry.id, row).first;
            m_shown.emplace(entry.id, entry);
        } else if (m_shown[entry.id] != entry) {
            updateEntryRow(found->second, entry);
            m_shown[entry.id] = entry;
        }
        // Done for old rows too, so a changed order of the entries reaches the list. With guidance
        // present the first row goes to place 1, otherwise to 0.
        gtk_box_reorder_child(GTK_BOX(m_list), found->second, position++);
    }
    gtk_box_reorder_child(GTK_BOX(m_list), m_bottom, -1);
    // Only a new or a removed entry scrolls, never a change inside one.
    if (entries.size() != m_entryCount) {
        m_entryCount = entries.size();
        m_scrollPending = true;
        // Works with the bounds of the last layout. The pending flag has the adjustment's handler
        // repeat it once the new row has its height.
        scrollToEnd();
    }
}

void AIConversationPane::scrollToEnd()
{
    // The furthest value is the content's height less the visible part: 900 with 400 visible gives
    // 500. Content of 300 in the same space would give -100, which is raised to 0.
    double end = gtk_adjustment_get_upper(m_scroll.get()) - gtk_adjustment_get_page_size(m_scroll.get());
    gtk_adjustment_set_value(m_scroll.get(), std::max(0.0, end));
}

// Derives the composer's whole look from the text, the session and the configuration, so it can
// run after any change and as often as needed.
void AIConversationPane::refreshComposer()
{
    std::string text = input();
    bool working = m_session.isWorking();
    gtk_label_set_text(GTK_LABEL(m_placeholder), placeholder().c_str());
    gtk_widget_set_visible(m_placeholder, text.empty());
    // One of the two buttons is visible at a time, chosen by whether the session is working.
    gtk_widget_set_visible(m_stop, working);
    gtk_widget_set_visible(m_send, !working);
    gtk_widget_set_sensitive(m_send, content::canSend(text, m_services.config.endpoint()));
    // In the accent colour as soon as anything is typed.
    GtkStyleContext* style = gtk_widget_get_style_context(m_send);
    if (content::sendHighlighted(text))
        gtk_style_context_add_class(style, "suggested-action");
    else
        gtk_style_context_remove_class(style, "suggested-action");
}

} // namespace zembrio
