// The sheet in GTK 3: a vertical box of the header, the preview area drawn with cairo, the tinted boxes and
// the buttons; the whole body is made again for each change of the pending import.
#include "UI/InstallSheetWindow.h"

#include "Platform/Pasteboard.h"
#include "Support/GLibPtr.h"
#include "Support/PlatformTexts.h"
#include "UI/FramedPicture.h"
#include "UI/ScreenStyle.h"
#include "UI/SymbolImage.h"
#include "Widgets/AIFixReport.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace zembrio {

namespace {

constexpr int previewHeight = 230;
// The body's margin at the sides and the bottom. It also enters the width at which the error text
// is measured, so the two stay in step.
constexpr int padding = 22;
// Added to the margin at the top alone: 22 + 8 = 30.
constexpr int topExtra = 8;
// Has to equal the padding of .install-sheet-box in the style below. The error text's height is
// computed from this number, and with a different padding it would be measured at the wrong width.
constexpr int boxPadding = 12;

// The text greys derive from the theme's foreground colour, so they follow light and dark themes.
// The tints are nearly transparent and let the theme's background through.
constexpr const char* sheetStyle = R"css(
.install-sheet-title { font-size: 15pt; font-weight: 600; }
.install-sheet-secondary { color: alpha(@theme_fg_color, 0.7); }
.install-sheet-tertiary { color: alpha(@theme_fg_color, 0.5); }
.install-sheet-caption { font-size: smaller; }
.install-sheet-mono { font-family: monospace; font-size: smaller; }
.install-sheet-callout { font-weight: 600; }
.install-sheet-box { border-radius: 10px; padding: 12px; }
.install-sheet-error { background-color: rgba(255, 59, 48, 0.08); }
.install-sheet-error-title { color: rgb(230, 45, 35); }
.install-sheet-shell { background-color: rgba(255, 149, 0, 0.08); }
.install-sheet-shell-title { color: rgb(230, 125, 0); }
.install-sheet-network { background-color: rgba(0, 122, 255, 0.07); }
.install-sheet-on-preview { color: rgba(255, 255, 255, 0.8); }
.install-sheet-rendering { color: white; }
)css";

// A wrapping, left-aligned text that takes the width it is given. Pass selectable for texts the
// user may want to copy, such as errors, commands and hosts.
GtkWidget* label(const std::string& text, std::initializer_list<const char*> classes, bool selectable = false)
{
    GtkWidget* widget = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(widget), 0);
    gtk_label_set_line_wrap(GTK_LABEL(widget), TRUE);
    // Breaks inside a word when it doesn't fit, as a long path or host name might not.
    gtk_label_set_line_wrap_mode(GTK_LABEL(widget), PANGO_WRAP_WORD_CHAR);
    // Keeps the label's natural width tiny, so that a long text wraps instead of widening the
    // sheet; the horizontal expansion further down makes it fill the line.
    gtk_label_set_max_width_chars(GTK_LABEL(widget), 1);
    // Has to come before the focus is switched off, because making a label selectable makes it
    // focusable again.
    gtk_label_set_selectable(GTK_LABEL(widget), selectable);
    // Selectable with the pointer, but never focused, so that nothing is selected when the sheet opens.
    gtk_widget_set_can_focus(widget, FALSE);
    gtk_widget_set_hexpand(widget, TRUE);
    addClasses(widget, classes);
    return widget;
}

// A symbol and a text side by side, as a label with an icon.
GtkWidget* symbolLabel(
    const char* symbol, const std::string& text, std::initializer_list<const char*> classes)
{
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* image = symbolImage(symbol, GTK_ICON_SIZE_MENU);
    addClasses(image, classes);
    // Keeps the symbol beside the first line when the text wraps.
    gtk_widget_set_valign(image, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), label(text, classes), TRUE, TRUE, 0);
    return row;
}

// The shared class brings the rounded corners and the padding, and the tint class the background.
// The spacing is the gap between the box's children.
GtkWidget* tintedBox(const char* tint, int spacing)
{
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, spacing);
    addClasses(box, { "install-sheet-box", tint });
    return box;
}

// Gives null when there is no picture, which previewBox answers with the warning symbol.
GObjectPtr<GdkPixbuf> previewPixels(const std::optional<PagePicture>& picture)
{
    if (!picture)
        return {};
    return decodedPicture(picture->png, {}, PictureFormat::PNG);
}

// The preview area's drawing: the gradient in a rounded rectangle, and the picture fitted inside with its
// shadow. The picture's pixels are at the screen's scale.
gboolean drawPreview(GtkWidget* area, cairo_t* cairo, gpointer data)
{
    // A soft shadow: black at 30% in all, 5 points down, spread over 10 points.
    static const PictureFrame frame { { 0.2, 0.32, 0.5, 1 }, { 0.35, 0.25, 0.45, 1 },
        PictureFrame::Direction::Diagonal, 14, 18, PictureFrame::Enlarges::Yes, { 0.3, 5, 10, 8, 10 } };
    // The data is the pixbuf that the area keeps alive, or null in the states without a picture.
    drawFramedPicture(area, cairo, static_cast<GdkPixbuf*>(data), frame);
    return FALSE;
}

// Stacks a symbol or a spinner over the drawn area, depending on the state. The area has a fixed
// height, so the sheet doesn't jump when a rendering gives way to its picture.
GtkWidget* previewBox(const InstallSheetContent& content, const std::optional<PagePicture>& image)
{
    GtkWidget* overlay = gtk_overlay_new();
    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, -1, previewHeight);
    gtk_widget_set_hexpand(area, TRUE);
    // The picture is decoded in the Image state alone; in the others it is ignored even if there
    // is one.
    auto picture = content.previewArea == InstallSheetContent::PreviewArea::Image ? previewPixels(image)
                                                                                  : GObjectPtr<GdkPixbuf> {};
    // Taken before the reference is moved into the area's data, which leaves the local one empty.
    // The raw pointer stays valid for the draw handler as long as the area holds that data.
    GdkPixbuf* pixels = picture.get();
    if (pixels) {
        // The area keeps the picture it draws.
        g_object_set_data_full(G_OBJECT(area), "zembrio-preview",
            new GObjectPtr<GdkPixbuf>(std::move(picture)),
            [](gpointer data) { delete static_cast<GObjectPtr<GdkPixbuf>*>(data); });
    }
    g_signal_connect(area, "draw", G_CALLBACK(drawPreview), pixels);
    gtk_container_add(GTK_CONTAINER(overlay), area);

    // Stays null when a picture can be shown, and nothing then covers it. Rendering gives the
    // spinner; Warning gives the triangle, and so does the Image state when no pixels came out of
    // it.
    GtkWidget* top = nullptr;
    if (content.previewArea == InstallSheetContent::PreviewArea::Rendering) {
        top = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        GtkWidget* spinner = gtk_spinner_new();
        gtk_spinner_start(GTK_SPINNER(spinner));
        addClasses(spinner, { "install-sheet-rendering" });
        gtk_box_pack_start(GTK_BOX(top), spinner, FALSE, FALSE, 0);
        GtkWidget* text = gtk_label_new(InstallSheetContent::renderingText);
        addClasses(text, { "install-sheet-rendering" });
        gtk_box_pack_start(GTK_BOX(top), text, FALSE, FALSE, 0);
    } else if (content.previewArea == InstallSheetContent::PreviewArea::Warning || !pixels) {
        top = symbolImage("exclamationmark.triangle", GTK_ICON_SIZE_DIALOG);
        addClasses(top, { "install-sheet-on-preview" });
    }
    if (top) {
        gtk_widget_set_halign(top, GTK_ALIGN_CENTER);
        gtk_widget_set_valign(top, GTK_ALIGN_CENTER);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), top);
    }
    return overlay;
}

GtkWidget* button(const char* title, std::function<void()> action)
{
    GtkWidget* widget = gtk_button_new_with_label(title);
    onClicked(widget, std::move(action));
    return widget;
}

} // namespace

// Builds the whole sheet below the title bar from the content alone, without needing a window or
// the coordinator. Sections whose optional content is empty are left out. The add button is left
// on the result as "zembrio-default" for rebuild() to find.
GtkWidget* InstallSheetWindow::makeBody(const InstallSheetContent& content,
    const std::optional<PagePicture>& image, Copied copied, Actions actions)
{
    installScreenStyle(sheetStyle);
    GtkWidget* body = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
    gtk_widget_set_margin_start(body, padding);
    gtk_widget_set_margin_end(body, padding);
    gtk_widget_set_margin_bottom(body, padding);
    gtk_widget_set_margin_top(body, padding + topExtra);
    // Margins lie outside a widget's size request, so they are taken off here. If the width were
    // 480, the request would be 436, and 436 + 22 + 22 gives 480 again.
    gtk_widget_set_size_request(body, width - 2 * padding, -1);

    GtkWidget* header = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_box_pack_start(GTK_BOX(header), label(content.title, { "install-sheet-title" }), FALSE, FALSE, 0);
    if (content.description)
        gtk_box_pack_start(
            GTK_BOX(header), label(*content.description, { "install-sheet-secondary" }), FALSE, FALSE, 0);
    if (content.details)
        gtk_box_pack_start(GTK_BOX(header),
            label(*content.details, { "install-sheet-caption", "install-sheet-tertiary" }), FALSE, FALSE, 0);
    if (content.settingsLine)
        gtk_box_pack_start(GTK_BOX(header),
            symbolLabel("slider.horizontal.3", *content.settingsLine,
                { "install-sheet-caption", "install-sheet-secondary" }),
            FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(body), header, FALSE, FALSE, 0);

    gtk_box_pack_start(GTK_BOX(body), previewBox(content, image), FALSE, FALSE, 0);

    if (content.errorBox) {
        GtkWidget* box = tintedBox("install-sheet-error", 8);
        gtk_box_pack_start(GTK_BOX(box),
            symbolLabel("exclamationmark.octagon.fill", InstallSheetContent::problemTitle,
                { "install-sheet-callout", "install-sheet-error-title" }),
            FALSE, FALSE, 0);
        GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        GtkWidget* errors = label(content.errorBox->text, { "install-sheet-mono" }, true);
        gtk_widget_set_valign(errors, GTK_ALIGN_START);
        // The scroll area is as high as the text at the box's inner width, at most 90 points: its viewport
        // would ask the label's height for its narrowest width, far too tall for a wrapping label.
        int textHeight = 0;
        // The inner width is the sheet's without both margins and both box paddings: for a width
        // of 480 that is 480 - 44 - 24 = 412.
        gtk_widget_get_preferred_height_for_width(
            errors, width - 2 * padding - 2 * boxPadding, nullptr, &textHeight);
        // A text 36 high gets an area of 36, and one of 140 gets 90 and scrolls. The lower bound
        // of 1 keeps the request positive for a text without height.
        gtk_scrolled_window_set_min_content_height(
            GTK_SCROLLED_WINDOW(scroller), std::clamp(textHeight, 1, 90));
        gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), 90);
        gtk_container_add(GTK_CONTAINER(scroller), errors);
        gtk_box_pack_start(GTK_BOX(box), scroller, FALSE, FALSE, 0);
        if (content.errorBox->offersCopy) {
            // After a copy the button changes its symbol and title but stays usable, so the report
            // can be copied again.
            bool done = copied == Copied::Yes;
            GtkWidget* copy = gtk_button_new();
            GtkWidget* inside = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
            gtk_box_pack_start(GTK_BOX(inside),
                symbolImage(done ? "checkmark" : "doc.on.doc", GTK_ICON_SIZE_MENU), FALSE, FALSE, 0);
            gtk_box_pack_start(GTK_BOX(inside),
                gtk_label_new(done ? InstallSheetContent::copiedTitle : InstallSheetContent::copyTitle),
                FALSE, FALSE, 0);
            gtk_container_add(GTK_CONTAINER(copy), inside);
            gtk_widget_set_halign(copy, GTK_ALIGN_START);
            onClicked(copy, actions.copyReport);
            gtk_box_pack_start(GTK_BOX(box), copy, FALSE, FALSE, 0);
        }
        gtk_box_pack_start(GTK_BOX(body), box, FALSE, FALSE, 0);
    }

    if (content.shellBox) {
        GtkWidget* box = tintedBox("install-sheet-shell", 6);
        gtk_box_pack_start(GTK_BOX(box),
            symbolLabel("terminal.fill", std::string(platformText(InstallSheetContent::shellTitle)),
                { "install-sheet-callout", "install-sheet-shell-title" }),
            FALSE, FALSE, 0);
        for (const auto& command : content.shellBox->commands) {
            GtkWidget* line = label(command, { "install-sheet-mono" }, true);
            // The line limit works because the label both wraps and ellipsizes: a command longer
            // than two lines ends in an ellipsis, so what is shown may not be the whole command.
            gtk_label_set_lines(GTK_LABEL(line), 2);
            gtk_label_set_ellipsize(GTK_LABEL(line), PANGO_ELLIPSIZE_END);
            gtk_box_pack_start(GTK_BOX(box), line, FALSE, FALSE, 0);
        }
        if (content.shellBox->note)
            gtk_box_pack_start(GTK_BOX(box),
                label(*content.shellBox->note, { "install-sheet-caption", "install-sheet-secondary" }), FALSE,
                FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box),
            label(InstallSheetContent::trustText, { "install-sheet-caption", "install-sheet-secondary" }),
            FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(body), box, FALSE, FALSE, 0);
    }

    if (content.hosts) {
        GtkWidget* box = tintedBox("install-sheet-network", 4);
        gtk_box_pack_start(GTK_BOX(box),
            symbolLabel("network", InstallSheetContent::networkTitle, { "install-sheet-callout" }), FALSE,
            FALSE, 0);
        gtk_box_pack_start(
            GTK_BOX(box), label(*content.hosts, { "install-sheet-mono" }, true), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box),
            label(InstallSheetContent::networkLimitText,
                { "install-sheet-caption", "install-sheet-secondary" }),
            FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(body), box, FALSE, FALSE, 0);
    }

    GtkWidget* footer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    // Packed from the end first, so it sits at the far right with the cancel button to its left.
    GtkWidget* add = button(content.primaryTitle.c_str(), actions.add);
    addClasses(add, { "suggested-action" });
    // While it is disabled the button still becomes the window's default, but rebuild() doesn't
    // give it the focus.
    gtk_widget_set_sensitive(add, content.primaryEnabled);
    // GTK accepts a widget as a window's default only if it has this flag.
    gtk_widget_set_can_default(add, TRUE);
    gtk_widget_set_name(add, "install-sheet-add");
    gtk_box_pack_end(GTK_BOX(footer), add, FALSE, FALSE, 0);
    gtk_box_pack_end(
        GTK_BOX(footer), button(InstallSheetContent::cancelTitle, actions.cancel), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(body), footer, FALSE, FALSE, 0);
    // Stored without a reference: the button is inside the body and lives as long as it does.
    g_object_set_data(G_OBJECT(body), "zembrio-default", add);
    return body;
}

// Creates the window and fills it, but doesn't show it; present() does. From here on the body
// follows the coordinator through pendingChanged. The coordinator is held by reference and must
// outlive the sheet.
InstallSheetWindow::InstallSheetWindow(ImportCoordinator& coordinator, InstallSheetServices services)
    : m_coordinator(coordinator)
    , m_services(std::move(services))
{
    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(m_window, title);
    gtk_window_set_resizable(m_window, FALSE);
    gtk_window_set_keep_above(m_window, TRUE);
    gtk_window_set_position(m_window, GTK_WIN_POS_CENTER);
    gtk_window_set_role(m_window, "add-widget");
    // Its own close button only hides it; the import stays pending.
    g_signal_connect(m_window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    // Escape is the cancel action.
    g_signal_connect(m_window, "key-press-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
            // Other keys are passed on, so that Return still reaches the default button and the
            // arrow keys work as usual.
            if (event->keyval != GDK_KEY_Escape)
                return FALSE;
            static_cast<InstallSheetWindow*>(data)->m_coordinator.cancel();
            return TRUE;
        }),
        this);
    // Each change of the pending import makes the body anew; the direct call after it shows
    // whatever is pending already.
    m_pendingConnection = m_coordinator.pendingChanged.connect([this] { rebuild(); });
    rebuild();
}

InstallSheetWindow::~InstallSheetWindow()
{
    // Let go first, so that a change of the pending import can't call rebuild() on a window that
    // is being destroyed.
    m_pendingConnection = {};
    gtk_widget_destroy(GTK_WIDGET(m_window));
}

void InstallSheetWindow::present()
{
    // The service is optional, and calling an empty function would throw.
    if (m_services.activateApp)
        m_services.activateApp();
    gtk_window_present(m_window);
}

// Throws the present body away and makes one for the coordinator's current state. Focus, selection
// and scroll position are lost with it. It runs on each pending change and after a report was
// copied.
void InstallSheetWindow::rebuild()
{
    // A window holds a single child, so the old body has to go before the new one is added.
    if (m_body)
        gtk_widget_destroy(m_body);
    m_body = nullptr;
    const auto& pending = m_coordinator.pending();
    if (!pending) {
        // With nothing pending the window keeps its width and has an empty body. That body carries
        // no default button, so the focus step at the end is skipped.
        m_body = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_widget_set_size_request(m_body, width, -1);
    } else {
        auto content = InstallSheetContent::of(*pending, m_coordinator.installing());
        // Empty both when there is no preview yet and when the preview came without a picture.
        std::optional<PagePicture> image = pending->preview ? pending->preview->image : std::nullopt;
        // The actions outlive this call. Captured through this reference they are bound to the
        // coordinator itself, not to a local variable.
        auto& coordinator = m_coordinator;
        Actions actions {
            [&coordinator] { coordinator.cancel(); },
            [&coordinator] { coordinator.install(); },
            [this] { copyReport(); },
        };
        m_body = makeBody(content, image, m_copied ? Copied::Yes : Copied::No, std::move(actions));
    }
    gtk_container_add(GTK_CONTAINER(m_window), m_body);
    gtk_widget_show_all(m_body);
    // Return is the add action whenever it can be pressed.
    if (auto* add = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(m_body), "zembrio-default"))) {
        // Done after the body is in the window, since default and focus belong to the window that
        // contains the button.
        gtk_window_set_default(m_window, add);
        if (gtk_widget_get_sensitive(add))
            gtk_widget_grab_focus(add);
    }
}

// Puts a report about the pending import on the pasteboard: its name, its errors and, where it has
// been staged, its source. The body is then rebuilt to show that it was copied.
void InstallSheetWindow::copyReport()
{
    const auto& pending = m_coordinator.pending();
    // Nothing is copied, and the button's state doesn't change, when no import is pending.
    if (!pending)
        return;
    // Derived again from the pending import, so the report holds its errors as they are at the
    // click. Without an error box the list is empty.
    auto content = InstallSheetContent::of(*pending);
    std::vector<std::string> errors
        = content.errorBox ? content.errorBox->errors : std::vector<std::string> {};
    // An import that was not staged has no source to offer, and the report is then made without
    // code.
    std::optional<std::string> code = pending->staged ? std::optional(pending->staged->source) : std::nullopt;
    AIFixReport::copy(m_services.pasteboard, pending->name(), errors, code);
    // Set before the rebuild, which reads it to choose the check mark and the title for the copied
    // state.
    m_copied = true;
    rebuild();
}

} // namespace zembrio
