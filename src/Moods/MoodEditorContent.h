// What the mood editor shows and does for one catalogue mood: its title, the theme and side pickers, the
// widgets that can be put in the mood with their toggles, and the reset. It keeps nothing of its own: every
// read asks the mood controller and the widget store, and every change goes to the controller at once.
#pragma once

#include "Moods/Mood.h"

#include <string>
#include <string_view>
#include <vector>

namespace zembrio {

class MoodController;
class WidgetStore;

class MoodEditorContent {
public:
    static constexpr const char* resetTitle = "Reset to Default";
    static constexpr const char* doneTitle = "Done";
    static constexpr const char* widgetsHeading = "Widgets in this mood";
    static constexpr const char* searchPlaceholder = "Search";
    static constexpr const char* footer = "Adding or removing widgets, or changing the side, packs the mood "
                                          "again. Where you drag things is remembered automatically.";

    // A side the widgets are packed to: its value and its title.
    struct Side {
        const char* value;
        const char* title;
    };
    static constexpr Side sides[] = { { "left", "Left" }, { "center", "Center" }, { "right", "Right" } };

    // One widget that can be put in the mood: its id, the name the user sees, and whether it is in the mood.
    struct Candidate {
        std::string id;
        std::string name;
        bool chosen { false };
        bool operator==(const Candidate&) const = default;
    };

    // The controller and the store outlive the content; the mood is the catalogue's own.
    MoodEditorContent(MoodController&, const WidgetStore&, Mood);

    const Mood& mood() const { return m_mood; }
    // "Customize" and the mood's name.
    std::string title() const;
    // Whether "Reset to Default" can be pressed: while the mood counts as customised.
    bool canReset() const;
    // The theme's raw value: the customised one, else the mood's own.
    std::string theme() const;
    // Picking the mood's own theme again drops the theme from the customisation.
    void setTheme(std::string_view rawValue);
    // The side: the customised one, else the mood's own.
    std::string anchor() const;
    void setAnchor(std::string_view side);
    // The ids of the mood's widgets, as the controller gives them.
    std::vector<std::string> chosen() const;
    // The number of chosen ids and " selected".
    std::string selectedText() const;
    // The jsx widgets of the store that do not report being no widget, whose display names contain the
    // search text (spaces and tabs around it trimmed, in any letter case), sorted by display name.
    std::vector<Candidate> candidates(std::string_view search) const;
    // Puts the widget in the mood (at the end, once) or takes every entry of it out; the whole list is stored
    // either way.
    enum class Chosen { No, Yes };
    void setChosen(const std::string& widgetID, Chosen);
    void reset();

private:
    MoodController& m_controller;
    const WidgetStore& m_store;
    Mood m_mood;
};

} // namespace zembrio
