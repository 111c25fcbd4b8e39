// The preview column in GTK 3: an overlay of the drawn area (gradient and picture), the placeholder and the
// badge, then the details, a separator and the button row. The rows below the area are made again on every
// change; every handler finds the pane through a weak handle, so none runs after it is gone.
#include "UI/AIPreviewPane.h"

#include "Platform/Pasteboard.h"
#include "UI/FramedPicture.h"
#include "UI/ScreenStyle.h"
#include "UI/SettingsForm.h"
#include "UI/SymbolImage.h"

#include <algorithm>
#include <cmath>

namespace zembrio {

namespace {

using namespace AIPreviewContent;

// Shared by previewFrame(), which draws, and fittedSize(), which reports the size, so that
// pictureSize() agrees with what is on screen. Setting it in just one of them would make the two
// differ.
constexpr int pictureMargin = 28;
constexpr int placeholderSymbolSize = 40;
// A picture larger than this, or of more bytes, is drawn scaled down or not at all.
constexpr int largestPictureSide = 4096;
// 32 MiB, or 33554432 encoded bytes. loadPicture() compares with "greater than", so a picture of
// exactly this size is still decoded.
constexpr std::size_t largestPictureBytes = 32 * 1024 * 1024;

constexpr const char* paneStyle = R"(
.zembrio-ai-badge { padding: 3px 8px; border-radius: 999px; font-size: x-small; font-weight: 600;
  background-color: alpha(@theme_bg_color, 0.8); border: 1px solid alpha(@theme_fg_color, 0.08); }
.zembrio-ai-details { font-size: smaller; }
.zembrio-ai-placeholder { opacity: 0.55; }
)";

using Handle = WeakHandle<AIPreviewPane>;

// Connects the handler with a handle of its own, freed with the connection.
template <typename Handler> void connect(gpointer object, const char* signal, Handler handler, Handle self)
{
    // The handler arrives as a plain function pointer and gets the Handle as its last argument.
    // Each connection owns a separate copy, which GLib deletes through the notify function when
    // the signal is disconnected or the object goes.
    g_signal_connect_data(
        object, signal, G_CALLBACK(handler), new Handle(std::move(self)),
        [](gpointer data, GClosure*) { delete static_cast<Handle*>(data); }, GConnectFlags(0));
}

void clearChildren(GtkWidget* container)
{
    // Destroying a child also takes it out of the container, so no separate removal is needed.
    // Pointers kept to the old children are invalid afterwards.
    gtk_container_foreach(
        GTK_CONTAINER(container), [](GtkWidget* child, gpointer) { gtk_widget_destroy(child); }, nullptr);
}

// Looks the name up in the theme in force for the widget. A theme that doesn't define it gets the
// fallback, so the gradient has a colour in either case.
GdkRGBA themeColor(GtkWidget* widget, const char* name, GdkRGBA fallback)
{
    GdkRGBA color;
    if (gtk_style_context_lookup_color(gtk_widget_get_style_context(widget), name, &color))
        return color;
    return fallback;
}

const char* toneClass(Tone tone)
{
    switch (tone) {
    case Tone::Error:
        return "zembrio-error";
    case Tone::Dim:
        return "dim-label";
    case Tone::Warning:
        return "zembrio-warning";
    }
    // Reached for a value outside the three tones, which is then shown as dim text.
    return "dim-label";
}

GtkWidget* detailRow(const Detail& detail)
{
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* image = symbolImage(detail.symbol, GTK_ICON_SIZE_MENU);
    gtk_widget_set_valign(image, GTK_ALIGN_START);
    GtkWidget* label = gtk_label_new(detail.text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    // Caps the natural width at about 40 characters. Without it a long line would ask for its
    // whole unwrapped width and could widen the column instead of wrapping.
    gtk_label_set_max_width_chars(GTK_LABEL(label), 40);
    // Zero or less means no limit: the text wraps over as many lines as it needs. GTK applies a
    // line limit only to a label that both wraps and ellipsizes, so the ellipsize mode is set
    // along with the count.
    if (detail.maxLines > 0) {
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
        gtk_label_set_lines(GTK_LABEL(label), detail.maxLines);
    }
    gtk_widget_set_hexpand(label, TRUE);
    for (GtkWidget* part : { image, label })
        addClasses(part, { toneClass(detail.tone) });
    gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
    return row;
}

// Made anew for each drawing from the area's current style, so a change of theme shows at the next
// redraw without anything cached to invalidate.
PictureFrame previewFrame(GtkWidget* area)
{
    GdkRGBA top = themeColor(area, "theme_bg_color", { 0.96, 0.96, 0.96, 1 });
    GdkRGBA accent = themeColor(area, "theme_selected_bg_color", { 0.21, 0.52, 0.89, 1 });
    // The accent at 12 % over the window's background.
    auto mix = [&](double back, double front) { return back * 0.88 + front * 0.12; };
    // With the fallback colours, red becomes 0.96 * 0.88 + 0.21 * 0.12 = 0.87 and blue 0.96 * 0.88
    // + 0.89 * 0.12 = 0.9516, a faintly blue tint of the top colour. Alpha stays at 1.
    GdkRGBA bottom { mix(top.red, accent.red), mix(top.green, accent.green), mix(top.blue, accent.blue), 1 };
    // A soft shadow below: black at 18 %, spread over 16 pixels, 6 pixels down.
    return PictureFrame { top, bottom, PictureFrame::Direction::Down, 0, pictureMargin,
        PictureFrame::Enlarges::No, { 0.18, 6, 16, 0, 8 } };
}

// Only the margin and the enlarging rule are set here, without colours or shadow. Both must stay
// equal to those in previewFrame(), or the reported size would no longer be the drawn one.
std::pair<int, int> fittedSize(int width, int height, int scale, int areaWidth, int areaHeight)
{
    PictureFrame frame;
    frame.margin = pictureMargin;
    frame.enlarges = PictureFrame::Enlarges::No;
    auto [fittedWidth, fittedHeight] = framedPictureSize(width, height, scale, areaWidth, areaHeight, frame);
    // Rounded to the nearest whole point instead of cut off, so 199.6 gives 200.
    return { static_cast<int>(std::lround(fittedWidth)), static_cast<int>(std::lround(fittedHeight)) };
}

} // namespace

AIPreviewPane::AIPreviewPane(AIWidgetSession& session, Pasteboard& pasteboard)
    : AIPreviewPane(pasteboard, [&session](Action action) { perform(action, session); })
{
    // The delegated constructor has already built the widgets, which show() needs. The first state
    // is shown by hand because the connection below reports later changes only.
    show(facts(session));
    // A change of the entries or the messages leaves the column alone. Other kinds redraw it whole
    // from freshly read facts, so a new kind of change is covered without an edit here.
    m_sessionConnection = session.changed.connect([this, &session](AIWidgetSession::Change change) {
        if (change != AIWidgetSession::Change::Entries && change != AIWidgetSession::Change::Messages)
            show(facts(session));
    });
}

// Leaves the column without a draft's content until the first show(). The session constructor
// delegates here and then calls show() itself.
AIPreviewPane::AIPreviewPane(Pasteboard& pasteboard, std::function<void(Action)> perform)
    : m_pasteboard(pasteboard)
    , m_perform(std::move(perform))
{
    form::installAppStyle();
    installScreenStyle(paneStyle);
    build();
}

AIPreviewPane::~AIPreviewPane()
{
    // The session is let go first, so it can't call show() on a pane being torn down. The
    // container may keep the widgets alive longer than the pane, and revoking the handles makes
    // their draw and click handlers find null.
    m_sessionConnection.reset();
    m_weakFactory.revokeAll();
}

void AIPreviewPane::build()
{
    GtkWidget* root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // A new widget starts with a floating reference. Sinking it makes it a real one, which the
    // pointer adopts without adding another. The pane's reference is therefore separate from the
    // one its container takes.
    m_root = GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(root)));
    gtk_widget_set_size_request(root, minimumWidth, -1);
    gtk_widget_set_hexpand(root, TRUE);

    GtkWidget* overlay = gtk_overlay_new();
    gtk_widget_set_vexpand(overlay, TRUE);
    m_area = gtk_drawing_area_new();
    gtk_widget_set_vexpand(m_area, TRUE);
    gtk_widget_set_hexpand(m_area, TRUE);
    connect(
        m_area, "draw",
        +[](GtkWidget* area, cairo_t* cairo, gpointer data) -> gboolean {
            auto* pane = static_cast<Handle*>(data)->get();
            // A revoked handle gives null, and the area is then left undrawn.
            return pane ? draw(area, cairo, pane) : FALSE;
        },
        m_weakFactory.handle());
    gtk_container_add(GTK_CONTAINER(overlay), m_area);

    m_placeholder = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    gtk_widget_set_halign(m_placeholder, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(m_placeholder, GTK_ALIGN_CENTER);
    GtkWidget* symbol = symbolImage("square.dashed", GTK_ICON_SIZE_DIALOG);
    gtk_image_set_pixel_size(GTK_IMAGE(symbol), placeholderSymbolSize);
    m_placeholderText = gtk_label_new("");
    for (GtkWidget* part : { symbol, m_placeholderText }) {
        addClasses(part, { "dim-label", "zembrio-ai-placeholder" });
        gtk_container_add(GTK_CONTAINER(m_placeholder), part);
    }
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), m_placeholder);

    // The window's header bar stands above the column, so the badge keeps the window's 12-pixel edge.
    m_badge = gtk_label_new("");
    addClasses(m_badge, { "zembrio-ai-badge" });
    gtk_widget_set_halign(m_badge, GTK_ALIGN_START);
    gtk_widget_set_valign(m_badge, GTK_ALIGN_START);
    gtk_widget_set_margin_start(m_badge, 12);
    gtk_widget_set_margin_top(m_badge, 12);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), m_badge);
    gtk_box_pack_start(GTK_BOX(root), overlay, TRUE, TRUE, 0);

    m_details = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    addClasses(m_details, { "zembrio-ai-details" });
    g_object_set(
        m_details, "margin-start", 16, "margin-end", 16, "margin-top", 10, "margin-bottom", 10, nullptr);
    gtk_box_pack_start(GTK_BOX(root), m_details, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(root), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE, 0);

    m_actions = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    g_object_set(m_actions, "margin", 12, nullptr);
    gtk_box_pack_start(GTK_BOX(root), m_actions, FALSE, FALSE, 0);
    // Must come before the flags below: gtk_widget_show_all() skips a flagged widget together with
    // its children, so the placeholder's symbol and text would stay hidden even when show() makes
    // the box visible.
    gtk_widget_show_all(root);
    // Shown by the facts alone, whatever shows the column.
    for (GtkWidget* part : { m_placeholder, m_badge, m_details })
        gtk_widget_set_no_show_all(part, TRUE);
}

void AIPreviewPane::show(const Facts& facts)
{
    // Comes first because the placeholder depends on m_picture, not on the facts. A draft whose
    // picture is too large, or gave no decoded picture, therefore shows the placeholder.
    loadPicture(facts);
    bool picture = static_cast<bool>(m_picture);
    gtk_label_set_text(GTK_LABEL(m_placeholderText), placeholder(facts));
    gtk_widget_set_visible(m_placeholder, !picture);
    auto text = badge(facts);
    gtk_label_set_text(GTK_LABEL(m_badge), text.value_or("").c_str());
    gtk_widget_set_visible(m_badge, text.has_value());
    gtk_widget_queue_draw(m_area);

    clearChildren(m_details);
    auto lines = details(facts);
    for (const auto& detail : lines) {
        GtkWidget* row = detailRow(detail);
        gtk_container_add(GTK_CONTAINER(m_details), row);
        // Each row is shown by itself, since gtk_widget_show_all() on the flagged details box
        // would do nothing.
        gtk_widget_show_all(row);
    }
    // Without lines the box is hidden rather than left empty, so its margins take no space above
    // the separator.
    gtk_widget_set_visible(m_details, !lines.empty());

    clearChildren(m_actions);
    m_drawnCode = facts.draft ? facts.draft->code : "";
    // The copy button at the start of the row, the mode buttons at its end.
    enum class AtEnd { No, Yes };
    auto addButton = [this](const Button& button, AtEnd atEnd) {
        GtkWidget* widget = gtk_button_new_with_label(button.title);
        if (button.style == Style::Prominent)
            addClasses(widget, { "suggested-action" });
        gtk_widget_set_sensitive(widget, button.enabled);
        // The action is copied into the handler because the buttons described by the facts are
        // local to show() and gone before a click.
        onClicked(widget, [self = m_weakFactory.handle(), action = button.action] {
            if (auto* pane = self.get())
                pane->press(action);
        });
        if (atEnd == AtEnd::Yes)
            gtk_box_pack_end(GTK_BOX(m_actions), widget, FALSE, FALSE, 0);
        else
            gtk_box_pack_start(GTK_BOX(m_actions), widget, FALSE, FALSE, 0);
    };
    if (auto copy = copyButton(facts))
        addButton(*copy, AtEnd::No);
    // For the buttons A and B, the loop packs B first, at the far end, and then A before it, so
    // the row reads A, B.
    auto buttons = modeButtons(facts);
    // Packed from the end: the last one first.
    for (auto button = buttons.rbegin(); button != buttons.rend(); ++button)
        addButton(*button, AtEnd::Yes);
    // The row keeps its height while it holds no button.
    gtk_widget_set_size_request(m_actions, -1, 30);
    gtk_widget_show_all(m_actions);
}

// Copying is handled here and never reaches m_perform, so it works the same in both kinds of pane.
// The other actions are passed on unchanged.
void AIPreviewPane::press(Action action)
{
    if (action == Action::CopyCode) {
        m_pasteboard.setText(m_drawnCode);
        return;
    }
    m_perform(action);
}

void AIPreviewPane::loadPicture(const Facts& facts)
{
    // The draft and its image are dereferenced without a check of their own, so showsPicture()
    // must be true only when both are present.
    const std::string* bytes = showsPicture(facts) ? &*facts.draft->image : nullptr;
    if (!bytes || bytes->size() > largestPictureBytes) {
        m_picture = {};
        // Cleared with the picture so the encoded bytes of a picture no longer shown aren't kept
        // in memory.
        m_pictureBytes.clear();
        return;
    }
    // show() runs on many changes that leave the picture as it was, and this comparison spares
    // decoding it again. It also needs a decoded picture, so bytes that gave none are tried again
    // at the next show().
    if (m_picture && *bytes == m_pictureBytes)
        return;
    m_pictureBytes = *bytes;
    m_picture = decodedPicture(*bytes, { largestPictureSide, largestPictureSide }, PictureFormat::PNG);
}

std::pair<int, int> AIPreviewPane::fit(int width, int height, int areaWidth, int areaHeight)
{
    // A scale of 1 takes one picture pixel as one point, so the result depends on the arguments
    // alone and needs no widget.
    return fittedSize(width, height, 1, areaWidth, areaHeight);
}

std::pair<int, int> AIPreviewPane::pictureSize(int areaWidth, int areaHeight) const
{
    if (!m_picture)
        return { 0, 0 };
    // Uses the decoded picture's pixels, which can be fewer than those of the encoded image once
    // it was scaled down, and the scale of the screen the area is on.
    return fittedSize(gdk_pixbuf_get_width(m_picture.get()), gdk_pixbuf_get_height(m_picture.get()),
        gtk_widget_get_scale_factor(m_area), areaWidth, areaHeight);
}

gboolean AIPreviewPane::draw(GtkWidget* area, cairo_t* cairo, AIPreviewPane* pane)
{
    drawFramedPicture(area, cairo, pane->m_picture.get(), previewFrame(area));
    // FALSE lets GTK go on with the other handlers of the draw signal. The picture passed above is
    // null when there is none.
    return FALSE;
}

} // namespace zembrio
