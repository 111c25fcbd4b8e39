// The Moods tab of the settings window: the catalogue moods as a grid of cards with a still picture of each
// backdrop, a click on a picture putting that mood on, a "Customize" button on each card opening the mood
// editor, and, while a mood is on, a button that turns it off and restores the user's own desktop.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace zembrio {

class MoodController;
class WidgetStore;

// A page 780 × 500 pixels that reads everything from the controller and the store, which must outlive it,
// and hands every action to the controller; it follows the controller's changes until it is destroyed.
GtkWidget* makeMoodsSettingsView(MoodController&, WidgetStore&);

// For tests: opens the editor of the catalogue mood with the id on the page, as its "Customize" button does;
// returns the editor's dialog, or null for an id of no mood.
GtkWidget* openMoodEditor(GtkWidget* page, const std::string& moodID);

} // namespace zembrio
