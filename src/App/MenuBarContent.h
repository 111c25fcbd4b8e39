// The pull-down menu of the app's own status item, built afresh from the app model each time it is shown, so
// that every title, tick and enabled state is the current one; it keeps no state of its own.
#pragma once

#include "Platform/StatusItem.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

class AppModel;

// A mood as the menu lists it: its id, and its name shown verbatim.
struct MoodEntry {
    std::string id;
    std::string name;
};

// What the menu reaches beyond the app model. An empty hook leaves its entry out (the gallery, the update
// check), does nothing when chosen (applying or turning off a mood, quitting), or reads as nothing (no mood
// catalogue, no active mood).
struct MenuBarHooks {
    // The mood catalogue, in its order.
    std::function<std::vector<MoodEntry>()> moods;
    // The id of the mood in effect, if any.
    std::function<std::optional<std::string>()> activeMood;
    std::function<void(const std::string& id)> applyMood;
    std::function<void()> turnOffMood;
    std::function<void()> openGallery;
    std::function<void()> checkForUpdates;
    std::function<void()> quit;
};

// The whole menu for the model's state now. The actions call the model, which must outlive the menu, and
// copies of the hooks; each toggle reads the state again when chosen.
StatusMenu menuBarContent(AppModel&, const MenuBarHooks&);

} // namespace zembrio
