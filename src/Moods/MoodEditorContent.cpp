// The mood editor's model over the mood controller and the widget store.
#include "Moods/MoodEditorContent.h"

#include "Moods/MoodController.h"
#include "Support/Text.h"
#include "Widgets/WidgetStore.h"

#include <algorithm>

namespace zembrio {

namespace {

// Returns a view into the caller's text, so that text must outlive the result. Text made only of
// blanks comes back empty, and a newline counts as content.
std::string_view trimSpacesAndTabs(std::string_view text)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

MoodEditorContent::MoodEditorContent(MoodController& controller, const WidgetStore& store, Mood mood)
    : m_controller(controller)
    , m_store(store)
    , m_mood(std::move(mood))
{
}

std::string MoodEditorContent::title() const
{
    return "Customize " + m_mood.name;
}

bool MoodEditorContent::canReset() const
{
    return m_controller.isCustomized(m_mood);
}

std::string MoodEditorContent::theme() const
{
    // A mood can have an entry with no theme in it, for instance when only its widgets were
    // changed, so both the entry and the field are tested before falling back.
    auto found = m_controller.custom().find(m_mood.id);
    if (found != m_controller.custom().end() && found->second.theme)
        return *found->second.theme;
    return std::string(m_mood.theme.rawValue());
}

void MoodEditorContent::setTheme(std::string_view rawValue)
{
    // Stays empty when the mood's own theme is picked, and the edit then overwrites any earlier
    // choice with nothing. The entry's other fields are left alone.
    std::optional<std::string> theme;
    if (rawValue != m_mood.theme.rawValue())
        theme = std::string(rawValue);
    m_controller.edit(m_mood, [&theme](MoodCustomization& custom) { custom.theme = theme; });
}

std::string MoodEditorContent::anchor() const
{
    auto found = m_controller.custom().find(m_mood.id);
    if (found != m_controller.custom().end() && found->second.anchor)
        return *found->second.anchor;
    return m_mood.anchor;
}

void MoodEditorContent::setAnchor(std::string_view side)
{
    // The side is not checked against the `sides` table: any text other than the mood's own side
    // is stored as given.
    std::optional<std::string> anchor;
    if (side != m_mood.anchor)
        anchor = std::string(side);
    m_controller.edit(m_mood, [&anchor](MoodCustomization& custom) { custom.anchor = anchor; });
}

std::vector<std::string> MoodEditorContent::chosen() const
{
    return m_controller.widgetIDs(m_mood);
}

std::string MoodEditorContent::selectedText() const
{
    return std::to_string(chosen().size()) + " selected";
}

std::vector<MoodEditorContent::Candidate> MoodEditorContent::candidates(std::string_view search) const
{
    // A search of only blanks becomes empty here and lets every name through.
    std::string query = lowercased(trimSpacesAndTabs(search));
    auto ids = chosen();
    std::vector<Candidate> list;
    for (const Widget& widget : m_store.widgets()) {
        if (widget.kind != Widget::Kind::JSX)
            continue;
        // A widget with no status entry stays in the list; only a reported NotWidget drops it.
        auto status = m_store.statuses().find(widget.id);
        if (status != m_store.statuses().end() && status->second.kind == WidgetStatus::Kind::NotWidget)
            continue;
        std::string name = m_store.displayName(widget);
        if (!query.empty() && lowercased(name).find(query) == std::string::npos)
            continue;
        bool isChosen = std::find(ids.begin(), ids.end(), widget.id) != ids.end();
        list.push_back({ widget.id, std::move(name), isChosen });
    }
    // Names that compare equal keep the store's order.
    std::stable_sort(list.begin(), list.end(),
        [](const Candidate& a, const Candidate& b) { return naturalLess(a.name, b.name); });
    return list;
}

void MoodEditorContent::setChosen(const std::string& widgetID, Chosen value)
{
    m_controller.edit(m_mood, [&](MoodCustomization& custom) {
        // Starts from the list the controller gives, since `custom.widgets` may be absent. With a,
        // b in the mood, adding c stores a, b, c; taking a out then stores b, c.
        auto list = m_controller.widgetIDs(m_mood);
        if (value == Chosen::Yes) {
            if (std::find(list.begin(), list.end(), widgetID) == list.end())
                list.push_back(widgetID);
        } else
            list.erase(std::remove(list.begin(), list.end(), widgetID), list.end());
        // Taking out the last widget stores an empty list, which differs from an absent one.
        // Undoing a toggle by hand leaves the field set, unlike picking the mood's own theme or
        // side again.
        custom.widgets = std::move(list);
    });
}

void MoodEditorContent::reset()
{
    m_controller.reset(m_mood);
}

} // namespace zembrio
