// The setting controls as GTK widgets. Each control is a C++ object owned by its outermost widget (freed with
// it); GTK signals call into it, and it reads its binding again when shown and after each write.
#include "UI/SettingControl.h"

#include "Support/GLibPtr.h"
#include "Support/PlatformTexts.h"
#include "Support/WeakHandle.h"
#include "UI/SettingsForm.h"
#include "UI/SymbolImage.h"
#include "Widgets/LocationValue.h"
#include "Widgets/SettingList.h"
#include "Widgets/ShortcutRecording.h"
#include "Widgets/TimeZoneNames.h"

#include <cmath>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <utility>
#include <vector>

namespace zembrio {

namespace {

namespace values = SettingValues;

// Object data key under which own stores a control on its outermost widget and controlOf finds it
// again. A box or row wrapped around that widget has no such data, which is how
// refreshSettingControl tells the two apart.
constexpr const char* controlKey = "zembrio-setting-control";
// Bounds on what a user may type or paste into a search field; value fields keep GTK's own bound.
constexpr int longestQuery = 200;
// Counted in characters, since the limit is handed to the GTK entry; the bound on shown text below
// counts bytes.
constexpr int longestNumber = 64;
// Stored texts shown in a label are cut to this many bytes.
constexpr std::size_t longestShownText = 512;

// A stored text as a label shows it: cut at a character boundary when it is very long.
std::string shownText(std::string_view text)
{
    if (text.size() <= longestShownText)
        return std::string(text);
    // The byte at index end is the first one dropped, and it may be read because the text is
    // longer than end. In UTF-8 a continuation byte has the form 10xxxxxx, so landing on one means
    // the cut would split a character. With "é" in bytes 511 and 512, byte 512 is 0xA9 and gives
    // 0x80 under the mask, so end steps back to 511; 0xC3 gives 0xC0 there and the loop stops. The
    // ellipsis comes on top of the 512 bytes.
    std::size_t end = longestShownText;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end)) + "\u2026";
}

// The common face of the setting editors. A control builds its widgets and fills them in its
// constructor, then keeps only borrowed pointers to them, as the widget tree holds them. Handlers
// inside a control get its raw address, so a control must not be moved or copied to another
// address once it is built.
class Control {
public:
    // Virtual because own deletes the control through a Control pointer when the widget goes.
    virtual ~Control() = default;
    // The outermost widget of the control, the same one for its whole life: own ties the control's
    // lifetime to it.
    virtual GtkWidget* widget() const = 0;
    // Reads the binding again and shows what it holds.
    virtual void refresh() = 0;
};

// Hands the control to its widget, which frees it when it goes, and refreshes it whenever it is shown.
GtkWidget* own(std::unique_ptr<Control> control)
{
    // The widget is asked for while the unique_ptr still holds the control; after release the
    // object data is its sole owner. GObject frees that data when the widget is finalized, which
    // comes after its destruction, so handlers that run while the widgets are torn down, such as a
    // commit on unmap, still find a live control.
    GtkWidget* widget = control->widget();
    Control* raw = control.release();
    g_object_set_data_full(
        G_OBJECT(widget), controlKey, raw, [](gpointer data) { delete static_cast<Control*>(data); });
    // A hidden page gets no notice of changes made elsewhere, so the binding is read again each
    // time the widget is mapped. The handler sits on the same widget that owns the control and
    // goes with it.
    g_signal_connect(
        widget, "map", G_CALLBACK(+[](GtkWidget*, Control* control) { control->refresh(); }), raw);
    return widget;
}

// Null for a widget that did not go through own. The cast is valid only because own is the one
// place that stores data under this key, and stores it as a Control pointer.
Control* controlOf(GtkWidget* widget)
{
    return static_cast<Control*>(g_object_get_data(G_OBJECT(widget), controlKey));
}

void addClass(GtkWidget* widget, const char* name)
{
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), name);
}

void removeClass(GtkWidget* widget, const char* name)
{
    gtk_style_context_remove_class(gtk_widget_get_style_context(widget), name);
}

void setAccessibleName(GtkWidget* widget, const std::string& name)
{
    if (AtkObject* accessible = gtk_widget_get_accessible(widget))
        atk_object_set_name(accessible, name.c_str());
}

// Which side of a labelled row takes the spare width: No gives it to the title, Yes to the
// content.
enum class Expand { No, Yes };

// The labelled row: the title at the start, the content at the end, centred on one line.
GtkWidget* labelledRow(const std::string& title, GtkWidget* content, Expand expand = Expand::No)
{
    form::installAppStyle();
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    GtkWidget* label = gtk_label_new(title.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_widget_set_valign(label, GTK_ALIGN_CENTER);
    // The two expand flags are opposites, so one side alone grows. With Expand::No the title fills
    // the row and pushes the content, at its natural width, to the end; with Expand::Yes the
    // content stretches and the title keeps its natural width. The title is ellipsized when the
    // row gets too narrow.
    gtk_box_pack_start(GTK_BOX(row), label, expand == Expand::No, TRUE, 0);
    gtk_widget_set_valign(content, GTK_ALIGN_CENTER);
    if (expand == Expand::Yes)
        gtk_widget_set_hexpand(content, TRUE);
    gtk_box_pack_end(GTK_BOX(row), content, expand == Expand::Yes, TRUE, 0);
    return row;
}

// The title of the labelled row: shown, or only the accessible name of the editor (a list row's).
enum class Title { Shown, Hidden };

GtkWidget* plainButton(const char* title)
{
    GtkWidget* button = gtk_button_new_with_label(title);
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    return button;
}

GtkWidget* borderlessButton(const char* title)
{
    GtkWidget* button = plainButton(title);
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    return button;
}

// Commits the entry's draft on Return, when it loses the focus and when it goes off screen.
template <typename Owner> void commitsDraft(GtkWidget* entry, Owner* owner)
{
    // One draft can be committed several times: Return commits it, leaving the field commits it
    // again, and hiding the page once more. The owner's commit must therefore do no harm when
    // nothing has changed since the last call. The owner is passed as a bare pointer and has to
    // live as long as the entry.
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkEntry*, Owner* owner) { owner->commit(); }), owner);
    g_signal_connect(entry, "focus-out-event",
        G_CALLBACK(+[](GtkWidget*, GdkEvent*, Owner* owner) -> gboolean {
            owner->commit();
            // The entry has to see the event too: FALSE lets GTK's own focus handling run after
            // the commit.
            return FALSE;
        }),
        owner);
    g_signal_connect(entry, "unmap", G_CALLBACK(+[](GtkWidget*, Owner* owner) { owner->commit(); }), owner);
}

GtkWidget* boundedEntry(int maximum = 0)
{
    GtkWidget* entry = gtk_entry_new();
    // In GTK a maximum of 0 means no limit of the field's own, which is what callers get when they
    // pass nothing.
    gtk_entry_set_max_length(GTK_ENTRY(entry), maximum);
    gtk_widget_set_valign(entry, GTK_ALIGN_CENTER);
    return entry;
}

// A text field whose bound text changes only when its draft is committed.
class CommitTextField final : public Control {
public:
    CommitTextField(const std::string& label, const std::optional<std::string>& placeholder,
        SettingBinding binding, Title title)
        : m_binding(std::move(binding))
    {
        m_entry = boundedEntry();
        if (placeholder)
            gtk_entry_set_placeholder_text(GTK_ENTRY(m_entry), placeholder->c_str());
        gtk_entry_set_width_chars(GTK_ENTRY(m_entry), 18);
        setAccessibleName(m_entry, label);
        // With the title hidden the entry itself is the outermost widget, so it is the entry that
        // owns the control and whose mapping refreshes it.
        m_widget = title == Title::Shown ? labelledRow(label, m_entry, Expand::Yes) : m_entry;
        commitsDraft(m_entry, this);
        refresh();
    }
    GtkWidget* widget() const override { return m_widget; }
    // Replaces whatever is in the entry, a draft not yet committed included, so it is called when
    // the field is shown and after a write, and not while the user types.
    void refresh() override
    {
        m_bound = values::text(m_binding.read());
        gtk_entry_set_text(GTK_ENTRY(m_entry), m_bound.c_str());
    }
    void commit()
    {
        // The draft is weighed against what the binding holds now, not against what the field
        // showed last, since the setting may have changed in between. Without a result nothing is
        // written and the draft stays in the entry as typed.
        auto written
            = values::committedText(gtk_entry_get_text(GTK_ENTRY(m_entry)), values::text(m_binding.read()));
        if (!written)
            return;
        m_binding.write(*written);
        refresh();
    }

private:
    SettingBinding m_binding;
    GtkWidget* m_entry;
    GtkWidget* m_widget;
    std::string m_bound;
};

// A number in the locale's decimal format, read back when committed.
class NumberField final : public Control {
public:
    NumberField(const std::string& label, SettingBinding binding, Title title)
        : m_binding(std::move(binding))
    {
        m_entry = boundedEntry(longestNumber);
        gtk_entry_set_width_chars(GTK_ENTRY(m_entry), 10);
        gtk_entry_set_alignment(GTK_ENTRY(m_entry), 1);
        gtk_entry_set_input_purpose(GTK_ENTRY(m_entry), GTK_INPUT_PURPOSE_NUMBER);
        setAccessibleName(m_entry, label);
        m_widget = title == Title::Shown ? labelledRow(label, m_entry) : m_entry;
        commitsDraft(m_entry, this);
        refresh();
    }
    GtkWidget* widget() const override { return m_widget; }
    void refresh() override
    {
        gtk_entry_set_text(GTK_ENTRY(m_entry), values::numberText(values::number(m_binding.read())).c_str());
    }
    // Refreshes in every case, so the entry ends up with the stored number in the locale's format:
    // text that is not a number is replaced by the old value, and an accepted number is rewritten
    // in its standard form.
    void commit()
    {
        auto parsed = values::parsedNumber(gtk_entry_get_text(GTK_ENTRY(m_entry)));
        auto written = parsed ? values::numberValue(*parsed) : std::nullopt;
        // The comparison is with the number the field reads out of the binding, not with the raw
        // stored value. If something else is stored, or nothing, the field still shows a number,
        // and merely passing through the field must not write that number back.
        if (written && *written != JSONValue(values::number(m_binding.read())))
            m_binding.write(*written);
        refresh();
    }

private:
    SettingBinding m_binding;
    GtkWidget* m_entry;
    GtkWidget* m_widget;
};

// A slider over min…max whose every value is snapped to the step before it is stored.
class NumberSlider final : public Control {
public:
    // The scale takes the range as its limits and the step for its keyboard moves, but a drag can
    // stop between steps, for example at 12 with a step of 5. That is why moved snaps the position
    // itself before it writes.
    NumberSlider(const SettingField& field, values::SliderRange range, SettingBinding binding)
        : m_binding(std::move(binding))
        , m_range(range)
        , m_unit(field.unit)
    {
        m_scale = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, range.min, range.max, range.step);
        // The value is drawn by the label beside the scale instead, which can show the unit.
        gtk_scale_set_draw_value(GTK_SCALE(m_scale), FALSE);
        gtk_widget_set_size_request(m_scale, 160, -1);
        setAccessibleName(m_scale, field.label);
        m_label = gtk_label_new("");
        gtk_label_set_xalign(GTK_LABEL(m_label), 1);
        // A minimum width, so the slider does not change its length while the number of digits in
        // the label changes.
        gtk_widget_set_size_request(m_label, 44, -1);
        addClass(m_label, "zembrio-digits");
        GtkWidget* group = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        gtk_box_pack_start(GTK_BOX(group), m_scale, TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(group), m_label, FALSE, FALSE, 0);
        m_widget = labelledRow(field.label, group, Expand::Yes);
        g_signal_connect(m_scale, "value-changed", G_CALLBACK(+[](GtkRange* range, NumberSlider* slider) {
            slider->moved(gtk_range_get_value(range));
        }),
            this);
        refresh();
    }
    GtkWidget* widget() const override { return m_widget; }
    void refresh() override
    {
        double number = values::number(m_binding.read());
        // Setting the range emits value-changed at once, before the call returns. Without the
        // flag, showing a value would run moved, which could store a snapped version of it and
        // would call refresh again. The label is made from the stored number and not from the
        // scale: with a maximum of 100 and 150 stored, the thumb rests at 100 while the label
        // tells 150.
        m_updating = true;
        gtk_range_set_value(GTK_RANGE(m_scale), number);
        m_updating = false;
        gtk_label_set_text(GTK_LABEL(m_label), values::sliderLabel(number, m_unit).c_str());
    }

private:
    // Runs for each movement the user makes, so a drag writes as it goes. A position that snaps to
    // the value already stored writes nothing, and the refresh at the end then pulls the thumb
    // from where it was dragged to the stored step.
    void moved(double position)
    {
        if (m_updating)
            return;
        auto snapped = values::snapped(position, m_range.step);
        auto written = snapped ? values::numberValue(*snapped) : std::nullopt;
        if (written && *written != m_binding.read())
            m_binding.write(*written);
        refresh();
    }

    SettingBinding m_binding;
    values::SliderRange m_range;
    std::optional<std::string> m_unit;
    GtkWidget* m_scale;
    GtkWidget* m_label;
    GtkWidget* m_widget;
    bool m_updating { false };
};

// A switch that writes each change at once. It listens to the active property rather than to a
// click, so that mouse, drag and keyboard all arrive in one place; the same notification comes
// when refresh sets the switch, and m_updating filters that out. The refresh after a write makes
// the switch show what the binding really holds.
class ToggleControl final : public Control {
public:
    ToggleControl(const SettingField& field, SettingBinding binding)
        : m_binding(std::move(binding))
    {
        m_switch = gtk_switch_new();
        setAccessibleName(m_switch, field.label);
        m_widget = labelledRow(field.label, m_switch);
        g_signal_connect(m_switch, "notify::active",
            G_CALLBACK(+[](GtkSwitch* toggle, GParamSpec*, ToggleControl* control) {
                if (control->m_updating)
                    return;
                control->m_binding.write(JSONValue(static_cast<bool>(gtk_switch_get_active(toggle))));
                control->refresh();
            }),
            this);
        refresh();
    }
    GtkWidget* widget() const override { return m_widget; }
    void refresh() override
    {
        m_updating = true;
        gtk_switch_set_active(GTK_SWITCH(m_switch), values::toggle(m_binding.read()));
        m_updating = false;
    }

private:
    SettingBinding m_binding;
    GtkWidget* m_switch;
    GtkWidget* m_widget;
    bool m_updating { false };
};

// Linked toggle buttons for a few short options, a combo box otherwise.
class ChoiceControl final : public Control {
public:
    // The field is copied because its options are needed for as long as the control lives: widgets
    // and options are matched by position alone. Button or menu entry i stands for options[i], so
    // both must be built in the order of the options and left in it.
    ChoiceControl(const SettingField& field, SettingBinding binding)
        : m_field(field)
        , m_binding(std::move(binding))
    {
        GtkWidget* picker;
        if (values::choiceStyle(field) == values::ChoiceStyle::Segmented) {
            picker = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
            addClass(picker, "linked");
            GSList* group = nullptr;
            for (const auto& option : field.options) {
                GtkWidget* button = gtk_radio_button_new_with_label(group, option.label.c_str());
                // The group has to be fetched again after each button, as GTK puts the new button
                // at the head of the list and the old pointer no longer names the whole group. The
                // first button starts the group from null.
                group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(button));
                // Draws the radio button as an ordinary pressed or raised button, without the
                // round indicator.
                gtk_toggle_button_set_mode(GTK_TOGGLE_BUTTON(button), FALSE);
                // One click toggles two buttons of the group, the old one off and the new one on,
                // and both send the signal; the test for active lets just the new one write. The
                // first button of a group is already active when it is made, but no handler is
                // connected yet, so building the group stores nothing.
                g_signal_connect(button, "toggled",
                    G_CALLBACK(+[](GtkToggleButton* button, ChoiceControl* control) {
                        if (gtk_toggle_button_get_active(button))
                            control->picked(button);
                    }),
                    this);
                m_segments.push_back(button);
                gtk_box_pack_start(GTK_BOX(picker), button, FALSE, FALSE, 0);
            }
        } else {
            m_menu = gtk_combo_box_text_new();
            for (const auto& option : field.options)
                gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(m_menu), option.label.c_str());
            g_signal_connect(m_menu, "changed", G_CALLBACK(+[](GtkComboBox* menu, ChoiceControl* control) {
                // GTK gives -1 when no entry is active, which must not be turned into an unsigned
                // index.
                int index = gtk_combo_box_get_active(menu);
                if (index >= 0)
                    control->picked(static_cast<std::size_t>(index));
            }),
                this);
            picker = m_menu;
        }
        setAccessibleName(picker, field.label);
        m_widget = labelledRow(field.label, picker);
        refresh();
    }
    GtkWidget* widget() const override { return m_widget; }
    // Serves both forms: the menu pointer is null when buttons were built, and m_segments is empty
    // when the menu was, so one of the two branches has nothing to do. Both are skipped for a
    // field without options. The flag keeps the signals these calls send from being taken for the
    // user's choice.
    void refresh() override
    {
        std::size_t index = values::choiceIndex(m_field, m_binding.read());
        m_updating = true;
        if (m_menu && !m_field.options.empty())
            gtk_combo_box_set_active(GTK_COMBO_BOX(m_menu), static_cast<int>(index));
        if (index < m_segments.size())
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(m_segments[index]), TRUE);
        m_updating = false;
    }

private:
    void picked(GtkToggleButton* button)
    {
        // Finds the position of the button and goes on with the overload for an index, where the
        // guard and the write are.
        for (std::size_t index = 0; index < m_segments.size(); ++index) {
            if (GTK_TOGGLE_BUTTON(m_segments[index]) == button)
                picked(index);
        }
    }
    void picked(std::size_t index)
    {
        if (m_updating)
            return;
        // An index with no value writes nothing; the refresh below then puts the selection back to
        // what is stored.
        if (auto value = values::choiceValue(m_field, index))
            m_binding.write(*value);
        refresh();
    }

    SettingField m_field;
    SettingBinding m_binding;
    std::vector<GtkWidget*> m_segments;
    GtkWidget* m_menu { nullptr };
    GtkWidget* m_widget;
    bool m_updating { false };
};

GdkRGBA accentColor(GtkWidget* widget)
{
    // The lookup leaves the colour untouched when the theme has no such name, so these starting
    // values are the fallback.
    GdkRGBA color { 0.21, 0.52, 0.89, 1 };
    gtk_style_context_lookup_color(gtk_widget_get_style_context(widget), "theme_selected_bg_color", &color);
    return color;
}

// "Use Theme" (or the word "Theme") and a colour button without alpha.
class ColorControl final : public Control {
public:
    ColorControl(const SettingField& field, SettingBinding binding)
        : m_binding(std::move(binding))
    {
        // A link-styled button; it opens nothing, the click stores null.
        m_useTheme = gtk_link_button_new_with_label("about:blank", "Use Theme");
        // A link button shows its address as a tooltip by default; clearing the text turns the
        // tooltip off.
        gtk_widget_set_tooltip_text(m_useTheme, nullptr);
        addClass(m_useTheme, "zembrio-caption");
        // The link and the word take turns, and refresh alone decides which one is visible.
        // Without this flag a gtk_widget_show_all on the window would bring up both.
        gtk_widget_set_no_show_all(m_useTheme, TRUE);
        m_theme = form::caption("Theme");
        gtk_widget_set_no_show_all(m_theme, TRUE);
        m_well = gtk_color_button_new();
        gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(m_well), FALSE);
        gtk_color_button_set_title(GTK_COLOR_BUTTON(m_well), field.label.c_str());
        setAccessibleName(m_well, field.label);
        GtkWidget* group = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        gtk_box_pack_start(GTK_BOX(group), m_useTheme, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(group), m_theme, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(group), m_well, FALSE, FALSE, 0);
        gtk_widget_set_valign(m_theme, GTK_ALIGN_CENTER);
        m_widget = labelledRow(field.label, group);
        g_signal_connect(m_useTheme, "activate-link",
            G_CALLBACK(+[](GtkLinkButton* link, ColorControl* control) -> gboolean {
                gtk_link_button_set_visited(link, FALSE);
                control->m_binding.write(JSONValue());
                control->refresh();
                // TRUE ends the signal here; GTK's default handler would otherwise open the
                // address and mark the link as visited.
                return TRUE;
            }),
            this);
        // GTK sends color-set for a colour the user picks and not for one set by code, so refresh
        // can set the button without a guard like the m_updating of the other controls.
        g_signal_connect(m_well, "color-set", G_CALLBACK(+[](GtkColorButton* well, ColorControl* control) {
            GdkRGBA picked;
            gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(well), &picked);
            control->m_binding.write(values::colorValue({ picked.red, picked.green, picked.blue, 1 }));
            control->refresh();
        }),
            this);
        refresh();
    }
    GtkWidget* widget() const override { return m_widget; }
    void refresh() override
    {
        // With no colour in the reading the button shows the theme's accent, but nothing is stored
        // by that: the setting stays as it is until the user picks a colour. Alpha is set to 1
        // here and when a colour is written.
        auto reading = values::color(m_binding.read());
        gtk_widget_set_visible(m_useTheme, reading.offersUseTheme);
        gtk_widget_set_visible(m_theme, !reading.offersUseTheme);
        GdkRGBA shown = accentColor(m_well);
        if (reading.color)
            shown = { reading.color->red, reading.color->green, reading.color->blue, 1 };
        gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(m_well), &shown);
    }

private:
    SettingBinding m_binding;
    GtkWidget* m_useTheme;
    GtkWidget* m_theme;
    GtkWidget* m_well;
    GtkWidget* m_widget;
};

// The day (and time) in the user's locale, as the picker's button shows it.
std::string dateText(const values::LocalDate& date, values::IncludesTime includesTime)
{
    // ICU calls given a failed status do nothing and leave it failed, so one test before
    // formatting covers the steps above it. A failure gives an empty text.
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(icu::TimeZone::createDefault(), status);
    // A new calendar starts at the present moment; clearing it keeps the current seconds and
    // milliseconds out of the result.
    calendar.clear();
    // ICU counts months from 0, so March, 3 in the date, is passed as 2.
    calendar.set(date.year, date.month - 1, date.day, date.hour, date.minute);
    UDate moment = calendar.getTime(status);
    std::unique_ptr<icu::DateFormat> format(includesTime == values::IncludesTime::Yes
            ? icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort)
            : icu::DateFormat::createDateInstance(icu::DateFormat::kMedium));
    if (U_FAILURE(status) || !format)
        return {};
    icu::UnicodeString text;
    format->format(moment, text);
    std::string result;
    text.toUTF8String(result);
    return result;
}

// A button showing the date that opens a calendar, with hours and minutes when the field includes time.
class DateControl final : public Control {
public:
    DateControl(const SettingField& field, SettingBinding binding)
        : m_binding(std::move(binding))
        , m_includesTime(values::includesTime(field))
    {
        m_button = gtk_button_new();
        m_buttonLabel = gtk_label_new("");
        gtk_container_add(GTK_CONTAINER(m_button), m_buttonLabel);
        setAccessibleName(m_button, field.label);
        // The calendar lives with the control; a popover holds it only while it is open.
        GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
        m_content = GObjectPtr<GtkWidget>::adopt(content);
        gtk_container_set_border_width(GTK_CONTAINER(content), 8);
        m_calendar = gtk_calendar_new();
        gtk_box_pack_start(GTK_BOX(content), m_calendar, FALSE, FALSE, 0);
        // The signal also comes when refresh moves the calendar, which is why picked starts by
        // looking at m_updating.
        g_signal_connect(m_calendar, "day-selected",
            G_CALLBACK(+[](GtkCalendar*, DateControl* control) { control->picked(); }), this);
        if (m_includesTime == values::IncludesTime::Yes) {
            GtkWidget* time = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
            gtk_widget_set_halign(time, GTK_ALIGN_CENTER);
            m_hour = gtk_spin_button_new_with_range(0, 23, 1);
            m_minute = gtk_spin_button_new_with_range(0, 59, 1);
            for (GtkWidget* spin : { m_hour, m_minute }) {
                // Stepping up from 59 goes round to 0, and from 23 to 0 for the hour. The two
                // buttons do not carry into each other or into the day.
                gtk_spin_button_set_wrap(GTK_SPIN_BUTTON(spin), TRUE);
                g_signal_connect(spin, "value-changed",
                    G_CALLBACK(+[](GtkSpinButton*, DateControl* control) { control->picked(); }), this);
            }
            gtk_box_pack_start(GTK_BOX(time), m_hour, FALSE, FALSE, 0);
            gtk_box_pack_start(GTK_BOX(time), gtk_label_new(":"), FALSE, FALSE, 0);
            gtk_box_pack_start(GTK_BOX(time), m_minute, FALSE, FALSE, 0);
            gtk_box_pack_start(GTK_BOX(content), time, FALSE, FALSE, 0);
        }
        // The content is not inside the control's row, so showing the window does not reach it; it
        // is made visible here once and then appears with whichever popover holds it.
        gtk_widget_show_all(content);
        g_signal_connect(m_button, "clicked",
            G_CALLBACK(+[](GtkButton*, DateControl* control) { control->open(); }), this);
        // The popover points at the button, so it has to be gone before the button is. The control
        // is still alive at this moment.
        g_signal_connect(m_button, "destroy",
            G_CALLBACK(+[](GtkWidget*, DateControl* control) { control->close(); }), this);
        m_widget = labelledRow(field.label, m_button);
        refresh();
    }
    GtkWidget* widget() const override { return m_widget; }
    void refresh() override
    {
        // With no date stored, or none that can be read, the control shows the present moment.
        // This is display alone: the setting changes when the user picks something.
        auto shown
            = values::date(m_binding.read()).value_or(values::localDate(std::chrono::system_clock::now()));
        m_updating = true;
        // Day 0 first, so that moving to a shorter month never clamps the day.
        gtk_calendar_select_day(GTK_CALENDAR(m_calendar), 0);
        // GTK counts months from 0 as well; picked adds the 1 back.
        gtk_calendar_select_month(GTK_CALENDAR(m_calendar), static_cast<guint>(shown.month - 1), shown.year);
        gtk_calendar_select_day(GTK_CALENDAR(m_calendar), static_cast<guint>(shown.day));
        // The hour and minute buttons are built together or not at all, so testing one of them is
        // enough.
        if (m_hour) {
            gtk_spin_button_set_value(GTK_SPIN_BUTTON(m_hour), shown.hour);
            gtk_spin_button_set_value(GTK_SPIN_BUTTON(m_minute), shown.minute);
        }
        m_updating = false;
        gtk_label_set_text(GTK_LABEL(m_buttonLabel), dateText(shown, m_includesTime).c_str());
    }

    // The popover has to be closed while m_content still exists, which holds in the destructor's
    // body and no longer once the members are being destroyed.
    ~DateControl() override { close(); }

private:
    void open()
    {
        // Closes an earlier popover first, so there is at most one and the content has no parent
        // when it is put into the new one. A widget can be in one container at a time.
        close();
        m_popover = gtk_popover_new(m_button);
        gtk_container_add(GTK_CONTAINER(m_popover), m_content.get());
        // Should GTK destroy the popover itself (with its window), the calendar is taken out first, so it
        // lives on with the control.
        g_signal_connect(m_popover, "destroy", G_CALLBACK(+[](GtkWidget* popover, DateControl* control) {
            if (control->m_popover == popover)
                control->close();
        }),
            this);
        g_signal_connect(m_popover, "closed",
            G_CALLBACK(+[](GtkPopover*, DateControl* control) { control->close(); }), this);
        gtk_popover_popup(GTK_POPOVER(m_popover));
    }
    void close()
    {
        // The member is cleared before anything else because destroying the popover sends
        // "destroy", whose handler may call close again; that inner call finds null and returns.
        // The handler's own comparison with m_popover fails for the same reason.
        GtkWidget* popover = std::exchange(m_popover, nullptr);
        if (!popover)
            return;
        // Destroying a container destroys its children, so the content is taken out before that;
        // the reference in m_content keeps it for the next time. The parent is checked because the
        // content may already have been removed.
        if (gtk_widget_get_parent(m_content.get()) == popover)
            gtk_container_remove(GTK_CONTAINER(popover), m_content.get());
        gtk_widget_destroy(popover);
    }
    // Runs for each day clicked and each step of the hour or minute and stores the whole date at
    // once; closing the popover commits nothing further. The date is read from the widgets, so
    // they must all hold the shown date before a user can touch one of them, which refresh sees
    // to.
    void picked()
    {
        if (m_updating)
            return;
        guint year = 0, month = 0, day = 0;
        gtk_calendar_get_date(GTK_CALENDAR(m_calendar), &year, &month, &day);
        // Day 0 is how a GTK calendar reports that no day is selected, and it makes no date.
        if (day == 0)
            return;
        // February is month 1 in the calendar and becomes 2 here, the reverse of what refresh
        // does.
        values::LocalDate date { static_cast<int>(year), static_cast<int>(month) + 1, static_cast<int>(day) };
        if (m_hour) {
            date.hour = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(m_hour));
            date.minute = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(m_minute));
        }
        if (auto written = values::dateValue(date, m_includesTime))
            m_binding.write(*written);
        refresh();
    }

    SettingBinding m_binding;
    values::IncludesTime m_includesTime;
    GtkWidget* m_button;
    GtkWidget* m_buttonLabel;
    GObjectPtr<GtkWidget> m_content;
    GtkWidget* m_popover { nullptr };
    GtkWidget* m_calendar;
    GtkWidget* m_hour { nullptr };
    GtkWidget* m_minute { nullptr };
    GtkWidget* m_widget;
    bool m_updating { false };
};

// The path with "~" for the home folder, or "None", and a button that opens the chooser.
class PathControl final : public Control {
public:
    // The request is prepared once from the field, without a starting place; choose fills that in
    // for each opening.
    PathControl(const SettingField& field, SettingBinding binding, const SettingControlServices& services)
        : m_binding(std::move(binding))
        , m_services(services)
        , m_request { values::pathKind(field), values::pathFilter(field), std::nullopt }
    {
        m_path = gtk_label_new("");
        gtk_label_set_ellipsize(GTK_LABEL(m_path), PANGO_ELLIPSIZE_MIDDLE);
        gtk_label_set_single_line_mode(GTK_LABEL(m_path), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(m_path), 28);
        gtk_label_set_xalign(GTK_LABEL(m_path), 1);
        GtkWidget* choose = plainButton("Choose");
        setAccessibleName(choose, field.label);
        GtkWidget* group = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        gtk_box_pack_start(GTK_BOX(group), m_path, TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(group), choose, FALSE, FALSE, 0);
        m_widget = labelledRow(field.label, group);
        g_signal_connect(choose, "clicked",
            G_CALLBACK(+[](GtkButton* button, PathControl* control) { control->choose(GTK_WIDGET(button)); }),
            this);
        refresh();
    }
    GtkWidget* widget() const override { return m_widget; }
    void refresh() override
    {
        auto path = values::optionalText(m_binding.read());
        std::string shown = path ? shownText(*path) : "None";
        gtk_label_set_text(GTK_LABEL(m_path), shown.c_str());
        // The label cuts a long path in its middle to fit, so the tooltip carries the text as it
        // was before that. "None" needs no tooltip, and null removes the old one.
        gtk_widget_set_tooltip_text(m_path, path ? shown.c_str() : nullptr);
        if (path)
            removeClass(m_path, "dim-label");
        else
            addClass(m_path, "dim-label");
    }

private:
    void choose(GtkWidget* from)
    {
        // Works on a copy, so a starting place from one opening does not linger in m_request after
        // the path has been cleared.
        PathRequest request = m_request;
        if (auto path = values::optionalText(m_binding.read()); path && !path->empty())
            request.start = values::expandingTilde(*path, m_services.home);
        // No result means nothing was chosen, and the setting is left alone. The two tilde calls
        // belong together: the stored path is expanded for the picker, and the chosen one is
        // abbreviated against the same home folder before it is stored.
        auto chosen = m_services.pickers.choosePath(from, request);
        if (!chosen)
            return;
        m_binding.write(values::optionalTextValue(values::abbreviatingTilde(*chosen, m_services.home)));
        refresh();
    }

    SettingBinding m_binding;
    // Held by reference and used on later clicks, so the services must outlive the control. The
    // same holds for the other controls that keep them.
    const SettingControlServices& m_services;
    PathRequest m_request;
    GtkWidget* m_path;
    GtkWidget* m_widget;
};

// The chosen app's icon and name (or its id when it is not installed) and "Choose App" or "Change".
class AppChooser final : public Control {
public:
    // Has no visible title: the label becomes the accessible name of the button, and whoever
    // places the box adds a title if one is wanted. The order of children matters little, but the
    // button must stay a direct child of the box, as makeListItemEditor looks for it there.
    AppChooser(const std::string& label, SettingBinding binding, const SettingControlServices& services)
        : m_binding(std::move(binding))
        , m_services(services)
    {
        m_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        m_shown = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        m_button = plainButton("Choose App");
        setAccessibleName(m_button, label);
        gtk_box_pack_start(GTK_BOX(m_box), m_shown, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(m_box), m_button, FALSE, FALSE, 0);
        g_signal_connect(m_button, "clicked", G_CALLBACK(+[](GtkButton* button, AppChooser* chooser) {
            auto chosen = chooser->m_services.pickers.chooseApp(GTK_WIDGET(button), chooser->m_services.apps);
            if (!chosen)
                return;
            chooser->m_binding.write(values::optionalTextValue(*chosen));
            chooser->refresh();
        }),
            this);
        refresh();
    }
    GtkWidget* widget() const override { return m_box; }
    void refresh() override
    {
        // Icon and name are built anew each time instead of being updated, so the old ones go
        // first. An empty setting returns soon after and leaves this part blank.
        gtk_container_foreach(
            GTK_CONTAINER(m_shown), [](GtkWidget* child, gpointer) { gtk_widget_destroy(child); }, nullptr);
        auto id = values::optionalText(m_binding.read());
        gtk_button_set_label(GTK_BUTTON(m_button), id ? "Change" : "Choose App");
        if (!id)
            return;
        if (auto app = m_services.apps.app(*id)) {
            GtkWidget* image = nullptr;
            // An app without an icon text gives null, and so does a text GIO cannot parse; both
            // end at the generic icon below.
            if (auto icon = GObjectPtr<GIcon>::adopt(
                    app->icon.empty() ? nullptr : g_icon_new_for_string(app->icon.c_str(), nullptr)))
                image = gtk_image_new_from_gicon(icon.get(), GTK_ICON_SIZE_LARGE_TOOLBAR);
            else
                image = gtk_image_new_from_icon_name("application-x-executable", GTK_ICON_SIZE_LARGE_TOOLBAR);
            // The pixel size takes precedence over the named icon size, so icons from a theme and
            // from a file come out alike.
            gtk_image_set_pixel_size(GTK_IMAGE(image), 20);
            gtk_box_pack_start(GTK_BOX(m_shown), image, FALSE, FALSE, 0);
            GtkWidget* name = gtk_label_new(app->name.c_str());
            gtk_label_set_ellipsize(GTK_LABEL(name), PANGO_ELLIPSIZE_END);
            gtk_label_set_max_width_chars(GTK_LABEL(name), 24);
            gtk_box_pack_start(GTK_BOX(m_shown), name, FALSE, FALSE, 0);
        } else {
            GtkWidget* shownId = gtk_label_new(shownText(*id).c_str());
            gtk_label_set_ellipsize(GTK_LABEL(shownId), PANGO_ELLIPSIZE_MIDDLE);
            gtk_label_set_max_width_chars(GTK_LABEL(shownId), 24);
            addClass(shownId, "dim-label");
            gtk_box_pack_start(GTK_BOX(m_shown), shownId, FALSE, FALSE, 0);
        }
        // New widgets start hidden, and this refresh may run long after the window was shown.
        gtk_widget_show_all(m_shown);
    }

private:
    SettingBinding m_binding;
    const SettingControlServices& m_services;
    GtkWidget* m_box;
    GtkWidget* m_shown;
    GtkWidget* m_button;
};

// A field that suggests up to five time zones for what is typed and stores the one picked.
class TimeZoneField final : public Control {
public:
    TimeZoneField(const std::string& label, SettingBinding binding, Title title)
        : m_binding(std::move(binding))
    {
        m_entry = boundedEntry(longestQuery);
        gtk_entry_set_placeholder_text(GTK_ENTRY(m_entry), "City or region");
        gtk_entry_set_width_chars(GTK_ENTRY(m_entry), 18);
        setAccessibleName(m_entry, label);
        m_suggestions = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_widget_set_no_show_all(m_suggestions, TRUE);
        // A box even when the title is hidden, since the suggestions need a place below the entry.
        // The box is the outermost widget in both cases.
        m_widget = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
        gtk_box_pack_start(GTK_BOX(m_widget),
            title == Title::Shown ? labelledRow(label, m_entry, Expand::Yes) : m_entry, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(m_widget), m_suggestions, FALSE, FALSE, 0);
        // Comes for typing and also when refresh replaces the text, so m_query equals the text of
        // the entry in either case.
        g_signal_connect(m_entry, "changed", G_CALLBACK(+[](GtkEditable* entry, TimeZoneField* field) {
            field->m_query = gtk_entry_get_text(GTK_ENTRY(entry));
            field->showSuggestions();
        }),
            this);
        // Return takes the first match for the query, which is the top suggestion, since the list
        // is built from the same call. With no match nothing happens and the text stays.
        g_signal_connect(m_entry, "activate", G_CALLBACK(+[](GtkEntry*, TimeZoneField* field) {
            auto found = TimeZoneNames::matches(field->m_query);
            if (!found.empty())
                field->pick(found.front());
        }),
            this);
        // One handler serves both events: the event itself tells whether the focus came or went.
        for (const char* focus : { "focus-in-event", "focus-out-event" }) {
            g_signal_connect(m_entry, focus,
                G_CALLBACK(+[](GtkWidget*, GdkEventFocus* event, TimeZoneField* field) -> gboolean {
                    field->m_focused = event->in;
                    field->showSuggestions();
                    return FALSE;
                }),
                this);
        }
        refresh();
    }
    GtkWidget* widget() const override { return m_widget; }
    void refresh() override
    {
        // The query follows the stored zone when shown and when the zone changes; typing alone leaves it.
        m_zone = values::optionalText(m_binding.read());
        // The zone is read into m_zone before this line because setting the text runs the
        // "changed" handler at once, and the suggestions it works out depend on m_zone.
        gtk_entry_set_text(GTK_ENTRY(m_entry), m_zone ? TimeZoneNames::cityName(*m_zone).c_str() : "");
        // Called again here because GTK sends no "changed" when the new text equals the old, while
        // the zone may still be a different one.
        showSuggestions();
    }

private:
    void pick(const std::string& id)
    {
        // Only an identifier ICU knows is ever stored.
        if (!TimeZoneNames::isKnown(id))
            return;
        m_binding.write(JSONValue(id));
        refresh();
    }
    // Throws the buttons away and builds them again on each change of text, focus or zone. The
    // zone, query and focus have to be up to date before the call, since it reads them all from
    // the members.
    void showSuggestions()
    {
        gtk_container_foreach(
            GTK_CONTAINER(m_suggestions), [](GtkWidget* child, gpointer) { gtk_widget_destroy(child); },
            nullptr);
        auto found = TimeZoneNames::matches(m_query);
        bool shown = TimeZoneNames::showsSuggestions(
            m_focused ? TimeZoneNames::Focused::Yes : TimeZoneNames::Focused::No, found, m_zone, m_query);
        gtk_widget_set_visible(m_suggestions, shown);
        if (!shown)
            return;
        for (const auto& id : found) {
            GtkWidget* button = borderlessButton(TimeZoneNames::shownName(id).c_str());
            // A click that took the focus would make the entry lose it, and the focus handler
            // would rebuild the list and destroy this button before its click was complete.
            gtk_widget_set_focus_on_click(button, FALSE);
            gtk_widget_set_halign(button, GTK_ALIGN_START);
            // The button owns a copy of the identifier, as the vector of matches is gone by the
            // time it is clicked.
            g_object_set_data_full(G_OBJECT(button), "zembrio-zone", g_strdup(id.c_str()), g_free);
            g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* button, TimeZoneField* field) {
                // Copied before pick is called: pick refreshes the field, which destroys the
                // suggestions, this button and its stored text among them.
                std::string id
                    = static_cast<const char*>(g_object_get_data(G_OBJECT(button), "zembrio-zone"));
                field->pick(id);
            }),
                this);
            gtk_box_pack_start(GTK_BOX(m_suggestions), button, FALSE, FALSE, 0);
            // Shown one by one, because gtk_widget_show_all on the box would do nothing: the box
            // is set to ignore it.
            gtk_widget_show(button);
        }
    }

    SettingBinding m_binding;
    GtkWidget* m_entry;
    GtkWidget* m_suggestions;
    GtkWidget* m_widget;
    std::string m_query;
    std::optional<std::string> m_zone;
    bool m_focused { false };
};

// A search field for a city, the stored place or "Automatic" below it, and "Use Automatic".
class LocationControl final : public Control {
public:
    LocationControl(const SettingField& field, SettingBinding binding, const SettingControlServices& services)
        : m_binding(std::move(binding))
        , m_services(services)
    {
        m_entry = boundedEntry(longestQuery);
        gtk_entry_set_placeholder_text(GTK_ENTRY(m_entry), "Search for a city");
        gtk_entry_set_width_chars(GTK_ENTRY(m_entry), 18);
        setAccessibleName(m_entry, field.label);
        m_spinner = gtk_spinner_new();
        gtk_widget_set_no_show_all(m_spinner, TRUE);
        GtkWidget* search = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        gtk_box_pack_start(GTK_BOX(search), m_entry, TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(search), m_spinner, FALSE, FALSE, 0);
        m_caption = form::caption("");
        gtk_label_set_xalign(GTK_LABEL(m_caption), 1);
        m_automatic = borderlessButton("Use Automatic");
        addClass(m_automatic, "zembrio-caption");
        gtk_widget_set_no_show_all(m_automatic, TRUE);
        GtkWidget* current = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        gtk_widget_set_halign(current, GTK_ALIGN_END);
        gtk_box_pack_start(GTK_BOX(current), m_caption, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(current), m_automatic, FALSE, FALSE, 0);
        GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
        gtk_widget_set_halign(content, GTK_ALIGN_END);
        gtk_box_pack_start(GTK_BOX(content), search, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(content), current, FALSE, FALSE, 0);
        m_widget = labelledRow(field.label, content);
        g_signal_connect(m_entry, "activate",
            G_CALLBACK(+[](GtkEntry*, LocationControl* control) { control->search(); }), this);
        // The entry is emptied before the refresh because the caption is made from its text as
        // well as from the stored value.
        g_signal_connect(m_automatic, "clicked", G_CALLBACK(+[](GtkButton*, LocationControl* control) {
            control->m_binding.write(JSONValue());
            gtk_entry_set_text(GTK_ENTRY(control->m_entry), "");
            control->refresh();
        }),
            this);
        refresh();
    }
    GtkWidget* widget() const override { return m_widget; }
    // Besides the stored value this shows the state of the search, kept in m_searching and
    // m_failed, so it has to be called after either of them changes. The two style classes exclude
    // each other: one is taken off before the other is put on.
    void refresh() override
    {
        JSONValue value = m_binding.read();
        gtk_label_set_text(GTK_LABEL(m_caption),
            shownText(LocationValue::caption(value, m_failed, gtk_entry_get_text(GTK_ENTRY(m_entry))))
                .c_str());
        if (m_failed) {
            removeClass(m_caption, "dim-label");
            addClass(m_caption, "zembrio-error");
        } else {
            removeClass(m_caption, "zembrio-error");
            addClass(m_caption, "dim-label");
        }
        gtk_widget_set_visible(m_automatic, LocationValue::offersAutomatic(value));
        gtk_widget_set_visible(m_spinner, m_searching > 0);
        if (m_searching > 0)
            gtk_spinner_start(GTK_SPINNER(m_spinner));
        else
            gtk_spinner_stop(GTK_SPINNER(m_spinner));
    }

private:
    // Return starts a search, and a second one may start before the first has answered, so the
    // searches are counted instead of flagged. After two presses the count is 2; the first answer
    // makes it 1 and the spinner keeps turning, the second makes it 0 and the spinner stops.
    void search()
    {
        auto text = LocationValue::searchText(gtk_entry_get_text(GTK_ENTRY(m_entry)));
        if (!text)
            return;
        // The count is raised and the old failure cleared before the geocoder is called, so the
        // state is right even if it answers before the call returns.
        ++m_searching;
        m_failed = false;
        refresh();
        // The answer may come after the page and its control are gone, so the callback holds a
        // weak handle and gives up when that is empty. It also keeps its own copy of the text
        // searched for, as the entry may hold something else by then.
        m_services.geocoder.geocode(
            *text, [self = m_weakFactory.handle(), searched = *text](std::vector<Place> places) {
                auto* control = self.get();
                if (!control)
                    return;
                control->answered(searched, places);
            });
    }
    // The first place found is stored together with the text that led to it, and the entry is
    // emptied for the next search. When no place is found the setting and the typed text are both
    // kept, and the caption turns into an error.
    void answered(const std::string& searched, const std::vector<Place>& places)
    {
        if (m_searching > 0)
            --m_searching;
        if (places.empty()) {
            m_failed = true;
        } else {
            m_binding.write(LocationValue::value(places.front(), searched));
            gtk_entry_set_text(GTK_ENTRY(m_entry), "");
        }
        refresh();
    }

    SettingBinding m_binding;
    const SettingControlServices& m_services;
    GtkWidget* m_entry;
    GtkWidget* m_spinner;
    GtkWidget* m_caption;
    GtkWidget* m_automatic;
    GtkWidget* m_widget;
    int m_searching { 0 };
    bool m_failed { false };
    // Declared last, so it is destroyed first, before the members a late answer would use.
    WeakHandleFactory<LocationControl> m_weakFactory { *this };
};

// The recorder takes every key press of the app while it records, as the app's own event handler; the
// one recording at a time is this.
class ShortcutRecorder;
// Null when nothing is recording. One pointer for the whole app is enough, and needed, because GDK
// has a single event handler for the process; start and release change the pointer and the handler
// together.
ShortcutRecorder* s_recording = nullptr;

// Records a shortcut in three steps: start takes over the app's events, pressed passes key presses
// to m_recording, and stop hands the events back. What counts as a valid shortcut is decided by
// m_recording; this class translates the events and shows the result.
class ShortcutRecorder final : public Control {
public:
    ShortcutRecorder(const SettingField& field, SettingBinding binding)
        : m_binding(std::move(binding))
        , m_recording(values::shortcutFallback(field))
    {
        form::installAppStyle();
        m_record = gtk_button_new_with_label("");
        gtk_widget_set_size_request(m_record, 96, -1);
        setAccessibleName(m_record, field.label);
        m_reset = plainButton("Reset");
        gtk_widget_set_no_show_all(m_reset, TRUE);
        GtkWidget* group = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        gtk_box_pack_start(GTK_BOX(group), m_record, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(group), m_reset, FALSE, FALSE, 0);
        m_warning = form::caption("");
        removeClass(m_warning, "dim-label");
        addClass(m_warning, "zembrio-warning");
        gtk_widget_set_no_show_all(m_warning, TRUE);
        m_widget = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
        gtk_box_pack_start(GTK_BOX(m_widget), labelledRow(field.label, group), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(m_widget), m_warning, FALSE, FALSE, 0);
        // The button also ends a recording. It can do so by mouse alone, as key presses do not
        // reach it while the recorder takes them.
        g_signal_connect(m_record, "clicked", G_CALLBACK(+[](GtkButton*, ShortcutRecorder* recorder) {
            if (recorder->m_recording.recording())
                recorder->stop();
            else
                recorder->start();
        }),
            this);
        g_signal_connect(m_reset, "clicked", G_CALLBACK(+[](GtkButton*, ShortcutRecorder* recorder) {
            recorder->m_binding.write(JSONValue(recorder->m_recording.reset()));
            recorder->refresh();
        }),
            this);
        // A recording must not outlive the control on screen, or the app would swallow every key.
        for (const char* gone : { "unmap", "destroy" })
            g_signal_connect(m_widget, gone,
                G_CALLBACK(+[](GtkWidget*, ShortcutRecorder* recorder) { recorder->stop(); }), this);
        refresh();
    }
    // Calls release and not stop: stop would refresh, and the widgets can no longer be used when
    // the control is deleted with them.
    ~ShortcutRecorder() override { release(); }
    GtkWidget* widget() const override { return m_widget; }
    void refresh() override
    {
        std::string value = values::text(m_binding.read());
        bool recording = m_recording.recording();
        gtk_button_set_label(
            GTK_BUTTON(m_record), recording ? "Press the keys" : m_recording.shown(value).c_str());
        // Fetched after the label has been set, because GTK may build a new child for the new
        // label, and the style class belongs on the child that is shown.
        if (GtkWidget* title = gtk_bin_get_child(GTK_BIN(m_record))) {
            if (recording)
                addClass(title, "zembrio-accent");
            else
                removeClass(title, "zembrio-accent");
        }
        gtk_widget_set_visible(m_reset, m_recording.offersReset(value));
        const auto& warning = m_recording.warning();
        gtk_label_set_text(GTK_LABEL(m_warning), warning ? warning->c_str() : "");
        gtk_widget_set_visible(m_warning, warning.has_value());
    }

private:
    void start()
    {
        // Another recorder is stopped through its own stop, so that its button goes back to
        // showing its shortcut. That call also restores the normal event handler, which is why it
        // comes before this recorder installs its own.
        if (s_recording && s_recording != this)
            s_recording->stop();
        m_recording.start();
        s_recording = this;
        gdk_event_handler_set(&ShortcutRecorder::handleEvent, nullptr, nullptr);
        refresh();
    }
    // May be called at any time and more than once: unmap and destroy both call it, recording or
    // not. The events are given back before the test, so they are returned even when m_recording
    // has already ended by itself.
    void stop()
    {
        release();
        if (!m_recording.recording())
            return;
        m_recording.stop();
        refresh();
    }
    // Gives the app's key presses back to its windows.
    void release()
    {
        // A recorder that is not the current one has nothing to give back; without this test,
        // hiding it would cut off the recording of another.
        if (s_recording != this)
            return;
        s_recording = nullptr;
        gdk_event_handler_set(&ShortcutRecorder::passOn, nullptr, nullptr);
    }
    // What GTK itself sets as the handler.
    static void passOn(GdkEvent* event, gpointer) { gtk_main_do_event(event); }
    // Holds back key presses alone. Drawing, pointer events and key releases still go to GTK, so
    // the windows stay alive and the record button can be clicked.
    static void handleEvent(GdkEvent* event, gpointer)
    {
        if (event->type == GDK_KEY_PRESS && s_recording) {
            s_recording->pressed(&event->key);
            return;
        }
        gtk_main_do_event(event);
    }
    void pressed(GdkEventKey* event)
    {
        // Turns the event into a key and a set of modifiers. For Control+Shift+2 the key is looked
        // up without modifiers, so it is 2 and not the sign above it, while Control and Shift are
        // reported separately. The group is kept, so the lookup follows the keyboard layout in
        // use. If the lookup finds nothing, the key GDK reported is taken.
        GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
        guint keyval = 0;
        // The key's first level, so Shift+2 is still 2.
        if (!gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode,
                static_cast<GdkModifierType>(0), event->group, &keyval, nullptr, nullptr, nullptr))
            keyval = event->keyval;
        auto state = static_cast<GdkModifierType>(event->state);
        // Super often arrives as one of the numbered modifier bits alone; this adds the matching
        // virtual bit, without which the test for GDK_SUPER_MASK would miss it.
        gdk_keymap_add_virtual_modifiers(keymap, &state);
        KeyShortcut::Modifiers modifiers;
        if (state & GDK_SUPER_MASK)
            modifiers = modifiers | KeyShortcut::Modifiers::command;
        if (state & GDK_CONTROL_MASK)
            modifiers = modifiers | KeyShortcut::Modifiers::control;
        if (state & GDK_MOD1_MASK)
            modifiers = modifiers | KeyShortcut::Modifiers::option;
        if (state & GDK_SHIFT_MASK)
            modifiers = modifiers | KeyShortcut::Modifiers::shift;
        // A press of Shift or Control by itself is reported as well, marked as a modifier. Storing
        // and ending are separate answers: a press may do one, both or neither, for instance when
        // it only leads to a warning.
        auto outcome = m_recording.press({ keyval, modifiers, static_cast<bool>(event->is_modifier) });
        if (outcome.stored)
            m_binding.write(JSONValue(*outcome.stored));
        if (outcome.ended)
            stop();
        // Needed even after stop, which returns without a refresh when m_recording has already
        // ended, and for a press that leaves the recording running but changes the warning.
        refresh();
    }

    SettingBinding m_binding;
    ShortcutRecording m_recording;
    GtkWidget* m_record;
    GtkWidget* m_reset;
    GtkWidget* m_warning;
    GtkWidget* m_widget;
};

// A masked entry that saves what is pasted into the keyring, or the saved state with "Remove".
class SecretControl final : public Control {
public:
    SecretControl(const SettingField& field, SettingBinding binding)
        : m_binding(std::move(binding))
    {
        m_entry = boundedEntry();
        gtk_entry_set_visibility(GTK_ENTRY(m_entry), FALSE);
        gtk_entry_set_input_purpose(GTK_ENTRY(m_entry), GTK_INPUT_PURPOSE_PASSWORD);
        gtk_entry_set_placeholder_text(
            GTK_ENTRY(m_entry), field.placeholder ? field.placeholder->c_str() : "Paste it here");
        gtk_entry_set_width_chars(GTK_ENTRY(m_entry), 18);
        setAccessibleName(m_entry, field.label);
        gtk_widget_set_no_show_all(m_entry, TRUE);
        m_saved = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        GtkWidget* key = symbolImage("key.fill", GTK_ICON_SIZE_BUTTON);
        addClass(key, "dim-label");
        GtkWidget* text = gtk_label_new(std::string(platformText("Saved in Keychain")).c_str());
        addClass(text, "dim-label");
        GtkWidget* remove = plainButton("Remove");
        gtk_box_pack_start(GTK_BOX(m_saved), key, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(m_saved), text, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(m_saved), remove, FALSE, FALSE, 0);
        // The order matters: the children are shown first, and only then is the box closed to
        // gtk_widget_show_all. The other way round this call would do nothing, and the box would
        // come up without its content.
        gtk_widget_show_all(m_saved);
        gtk_widget_set_no_show_all(m_saved, TRUE);
        GtkWidget* content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_box_pack_start(GTK_BOX(content), m_entry, TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(content), m_saved, FALSE, FALSE, 0);
        m_widget = labelledRow(field.label, content);
        commitsDraft(m_entry, this);
        g_signal_connect(remove, "clicked", G_CALLBACK(+[](GtkButton*, SecretControl* control) {
            control->m_binding.write(JSONValue(""));
            control->refresh();
        }),
            this);
        refresh();
    }
    GtkWidget* widget() const override { return m_widget; }
    // Asks just whether a secret is saved and shows one of the two parts; the secret itself is not
    // put into a widget.
    void refresh() override
    {
        bool saved = values::secretSaved(m_binding.read());
        gtk_widget_set_visible(m_saved, saved);
        gtk_widget_set_visible(m_entry, !saved);
    }
    // Saving: the trimmed draft, cleared first; nothing for a draft of white space.
    void commit()
    {
        auto secret = values::savedSecret(gtk_entry_get_text(GTK_ENTRY(m_entry)));
        if (!secret)
            return;
        // Clearing comes before the write because the refresh hides the entry, and hiding it
        // commits again through "unmap". That second commit then finds an empty draft and ends
        // there, where it would otherwise save the same secret twice.
        gtk_entry_set_text(GTK_ENTRY(m_entry), "");
        m_binding.write(*secret);
        refresh();
    }

private:
    SettingBinding m_binding;
    GtkWidget* m_entry;
    GtkWidget* m_saved;
    GtkWidget* m_widget;
};

GtkWidget* makeListItemEditor(
    SettingField::Kind, const std::string& label, SettingBinding, const SettingControlServices&);

// The list's rows, each with its editor and Move Up, Move Down and Remove, and "Add" below them. Rows are
// kept by position: after an edit the rows still inside the list read their items again and the rows past
// its end go (their editors' last commits fall past the end and are dropped).
class ListEditor final : public Control {
public:
    // The list takes the binding and makes the changes; the editor shows them and tells it which
    // position to act on. The field is copied for the kind of its items, needed whenever a row is
    // added.
    ListEditor(const SettingField& field, SettingBinding binding, const SettingControlServices& services)
        : m_list(field, std::move(binding), TimeZoneNames::current())
        , m_field(field)
        , m_services(services)
    {
        form::installAppStyle();
        m_widget = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
        GtkWidget* heading = gtk_label_new(field.label.c_str());
        gtk_label_set_xalign(GTK_LABEL(heading), 0);
        addClass(heading, "zembrio-heading");
        gtk_box_pack_start(GTK_BOX(m_widget), heading, FALSE, FALSE, 0);
        m_rows = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
        gtk_box_pack_start(GTK_BOX(m_widget), m_rows, FALSE, FALSE, 0);
        m_add = gtk_button_new_with_label("Add");
        gtk_button_set_image(GTK_BUTTON(m_add), symbolImage("plus", GTK_ICON_SIZE_BUTTON));
        gtk_button_set_always_show_image(GTK_BUTTON(m_add), TRUE);
        gtk_button_set_relief(GTK_BUTTON(m_add), GTK_RELIEF_NONE);
        gtk_widget_set_halign(m_add, GTK_ALIGN_START);
        gtk_box_pack_start(GTK_BOX(m_widget), m_add, FALSE, FALSE, 0);
        g_signal_connect(m_add, "clicked", G_CALLBACK(+[](GtkButton*, ListEditor* editor) {
            editor->m_list.add();
            editor->refresh();
        }),
            this);
        refresh();
    }
    GtkWidget* widget() const override { return m_widget; }
    void refresh() override
    {
        // Rows past the end go first, then the remaining ones read their items again, then missing
        // rows are added, which are filled as they are built. With three rows and the first one
        // removed, two items are left: the third row is destroyed, and the first two now show what
        // was second and third.
        std::size_t count = m_list.items().size();
        while (m_rowBoxes.size() > count) {
            GtkWidget* last = m_rowBoxes.back().box;
            // Taken out of the vector before it is destroyed, because destroying it runs handlers,
            // such as an entry's commit on unmap, and the vector should not name dying widgets
            // meanwhile.
            m_rowBoxes.pop_back();
            gtk_widget_destroy(last);
        }
        for (auto& row : m_rowBoxes)
            refreshSettingControl(row.editor);
        while (m_rowBoxes.size() < count)
            addRow(m_rowBoxes.size());
        // Done for all rows and not just the new ones: adding an item lets the row that was last
        // move down, and removing one can take that away again.
        for (std::size_t position = 0; position < m_rowBoxes.size(); ++position) {
            gtk_widget_set_sensitive(m_rowBoxes[position].up, m_list.canMoveUp(position));
            gtk_widget_set_sensitive(m_rowBoxes[position].down, m_list.canMoveDown(position));
        }
        gtk_widget_set_sensitive(m_add, m_list.canAdd());
    }

private:
    // Borrowed pointers to the widgets of one row, valid as long as the row is in m_rowBoxes. The
    // remove button is not kept, as it is never disabled.
    struct Row {
        GtkWidget* box;
        GtkWidget* editor;
        GtkWidget* up;
        GtkWidget* down;
    };
    // What a row button does: one of the list's edits at a fixed position. The position can stay
    // fixed because a row keeps its place while the items move through it.
    struct Action {
        ListEditor* editor;
        std::size_t position;
        void (SettingList::*edit)(std::size_t);
    };

    GtkWidget* iconButton(
        const char* title, const char* symbol, std::size_t position, void (SettingList::*edit)(std::size_t))
    {
        GtkWidget* button = gtk_button_new();
        gtk_button_set_image(GTK_BUTTON(button), symbolImage(symbol, GTK_ICON_SIZE_BUTTON));
        gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
        gtk_widget_set_tooltip_text(button, title);
        gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
        setAccessibleName(button, title);
        // Freed by the closure's notify function when the handler goes with its button. Removing
        // an item destroys the last row, which may hold the very button being clicked; the running
        // signal keeps the closure, and so the action, until the handler returns.
        auto* action = new Action { this, position, edit };
        g_signal_connect_data(
            button, "clicked", G_CALLBACK(+[](GtkButton*, Action* action) {
                (action->editor->m_list.*(action->edit))(action->position);
                action->editor->refresh();
            }),
            action, [](gpointer data, GClosure*) { delete static_cast<Action*>(data); },
            static_cast<GConnectFlags>(0));
        return button;
    }

    // The position must equal the number of rows so far, since the row goes to the end of both the
    // box and the vector, and its editor and buttons are bound to that position for good.
    void addRow(std::size_t position)
    {
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        GtkWidget* editor = makeListItemEditor(
            m_field.itemKind, SettingList::itemLabel(position), m_list.item(position), m_services);
        gtk_box_pack_start(GTK_BOX(box), editor, TRUE, TRUE, 0);
        GtkWidget* up = iconButton("Move Up", "chevron.up", position, &SettingList::moveUp);
        GtkWidget* down = iconButton("Move Down", "chevron.down", position, &SettingList::moveDown);
        GtkWidget* remove = iconButton("Remove", "minus.circle", position, &SettingList::remove);
        gtk_box_pack_start(GTK_BOX(box), up, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), down, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), remove, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(m_rows), box, FALSE, FALSE, 0);
        // Lists grow while the window is open, so a new row has to be shown here.
        gtk_widget_show_all(box);
        m_rowBoxes.push_back({ box, editor, up, down });
    }

    SettingList m_list;
    SettingField m_field;
    const SettingControlServices& m_services;
    GtkWidget* m_widget;
    GtkWidget* m_rows;
    GtkWidget* m_add;
    std::vector<Row> m_rowBoxes;
};

// Builds the editor of one list row, without a visible title, and hands it to its widget at once.
// The widget returned is therefore the one that carries the control, and ListEditor can refresh it
// directly.
GtkWidget* makeListItemEditor(SettingField::Kind kind, const std::string& label, SettingBinding binding,
    const SettingControlServices& services)
{
    switch (kind) {
    case SettingField::Kind::Number:
        return own(std::make_unique<NumberField>(label, std::move(binding), Title::Hidden));
    case SettingField::Kind::App: {
        GtkWidget* chooser = own(std::make_unique<AppChooser>(label, std::move(binding), services));
        gtk_widget_set_halign(chooser, GTK_ALIGN_START);
        // Borderless, like the row's own buttons.
        gtk_container_foreach(
            GTK_CONTAINER(chooser),
            [](GtkWidget* child, gpointer) {
                if (GTK_IS_BUTTON(child))
                    gtk_button_set_relief(GTK_BUTTON(child), GTK_RELIEF_NONE);
            },
            nullptr);
        return chooser;
    }
    case SettingField::Kind::Timezone:
        return own(std::make_unique<TimeZoneField>(label, std::move(binding), Title::Hidden));
    // Kinds without an editor of their own in a list are edited as plain text.
    default:
        return own(std::make_unique<CommitTextField>(label, std::nullopt, std::move(binding), Title::Hidden));
    }
}

// Chooses the control for a field; the caller still has to pass the result to own. The result must
// not be null there, since own asks it for its widget right away.
std::unique_ptr<Control> makeControl(
    const SettingField& field, SettingBinding binding, const SettingControlServices& services)
{
    using Kind = SettingField::Kind;
    switch (field.kind) {
    case Kind::Text:
        return std::make_unique<CommitTextField>(
            field.label, field.placeholder, std::move(binding), Title::Shown);
    case Kind::Number:
        // A number field becomes a slider when its description yields a range, and a typed number
        // otherwise.
        if (auto range = values::slider(field))
            return std::make_unique<NumberSlider>(field, *range, std::move(binding));
        return std::make_unique<NumberField>(field.label, std::move(binding), Title::Shown);
    case Kind::Toggle:
        return std::make_unique<ToggleControl>(field, std::move(binding));
    case Kind::Choice:
        return std::make_unique<ChoiceControl>(field, std::move(binding));
    case Kind::Color:
        return std::make_unique<ColorControl>(field, std::move(binding));
    case Kind::List:
        return std::make_unique<ListEditor>(field, std::move(binding), services);
    case Kind::Date:
        return std::make_unique<DateControl>(field, std::move(binding));
    case Kind::Location:
        return std::make_unique<LocationControl>(field, std::move(binding), services);
    case Kind::Folder:
    case Kind::File:
        return std::make_unique<PathControl>(field, std::move(binding), services);
    case Kind::App:
        // An app field takes another way, as makeSettingControl builds its chooser and row itself
        // before it would come here.
        return nullptr;
    case Kind::Timezone:
        return std::make_unique<TimeZoneField>(field.label, std::move(binding), Title::Shown);
    case Kind::Shortcut:
        return std::make_unique<ShortcutRecorder>(field, std::move(binding));
    case Kind::Secret:
        return std::make_unique<SecretControl>(field, std::move(binding));
    }
    return nullptr;
}

} // namespace

// The result is a box around the control with its help text below. The control is owned by a
// widget further in, so links stored as object data lead from the box inwards for
// refreshSettingControl. They are plain pointers without ownership: the inner widgets are children
// of the outer ones and live as long as they do.
GtkWidget* makeSettingControl(
    const SettingField& field, SettingBinding binding, const SettingControlServices& services)
{
    GtkWidget* control;
    if (field.kind == SettingField::Kind::App) {
        // A labelled row whose content is the chooser, which has no title of its own.
        GtkWidget* chooser = own(std::make_unique<AppChooser>(field.label, std::move(binding), services));
        control = labelledRow(field.label, chooser);
        // The row is not the widget that owns the control here, so it needs a link of its own to
        // the chooser.
        g_object_set_data(G_OBJECT(control), "zembrio-inner-control", chooser);
    } else {
        control = own(makeControl(field, std::move(binding), services));
    }
    gtk_widget_set_tooltip_text(control, field.help ? field.help->c_str() : nullptr);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_box_pack_start(GTK_BOX(box), control, FALSE, FALSE, 0);
    // A toggle shows its help in the tooltip alone.
    if (field.help && field.kind != SettingField::Kind::Toggle)
        gtk_box_pack_start(GTK_BOX(box), form::caption(field.help->c_str()), FALSE, FALSE, 0);
    g_object_set_data(G_OBJECT(box), "zembrio-inner-control", control);
    return box;
}

// Follows the links inwards until it meets a widget that carries a control. For an app field that
// is two steps, from box to row to chooser; for other fields it is one, and for the editor of a
// list row none. A null widget, or a chain that ends without a control, does nothing.
void refreshSettingControl(GtkWidget* widget)
{
    while (widget && !controlOf(widget))
        widget = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(widget), "zembrio-inner-control"));
    if (widget)
        controlOf(widget)->refresh();
}

} // namespace zembrio
