// The one mood controller's model: which mood is on and the theme from before the first mood (kept in
// "state.json"), the user's customisations of the catalogue moods (kept in "custom.json"), and the queries
// that lay those over the catalogue. Applying moods on the desktop builds on it. Main thread only.
#pragma once

#include "Moods/Mood.h"
#include "Moods/MoodCustomization.h"
#include "Support/Signal.h"
#include "Support/UserDefaults.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

class WidgetStore;

// What the controller needs of the app: the user defaults (read for an older version's state), the widget
// store (to find the catalogue's community widgets) and the folder of the mood files.
struct MoodServices {
    UserDefaults& defaults;
    const WidgetStore& store;
    std::filesystem::path folder;
};

class MoodController {
public:
    // The observed properties; observers are told which one changed, only when its value differs.
    enum class Property { ActiveID, Paused, Custom };

    // What survives quitting: the active mood's id, and the raw value of the theme in force before the
    // first mood was applied.
    struct State {
        std::optional<std::string> active;
        std::optional<std::string> originalTheme;

        bool operator==(const State&) const = default;
    };

    enum class Paused { No, Yes };

    static constexpr const char* stateFileName = "state.json";
    static constexpr const char* customFileName = "custom.json";
    static constexpr const char* originalFileName = "original-prefs.json";
    // The user defaults of an older version, read only when "state.json" cannot be read; never written.
    static constexpr const char* activeMoodDefaultsKey = "activeMood";
    static constexpr const char* originalThemeDefaultsKey = "moodOriginalTheme";

    // <support folder>/Moods.
    static std::filesystem::path defaultFolder();

    // Reads "state.json" (else the user defaults) and "custom.json"; writes nothing.
    explicit MoodController(MoodServices);
    MoodController(const MoodController&) = delete;
    MoodController& operator=(const MoodController&) = delete;

    [[nodiscard]] Connection observe(std::function<void(Property)>);

    const std::filesystem::path& folder() const { return m_services.folder; }
    std::filesystem::path stateFile() const { return folder() / stateFileName; }
    std::filesystem::path customFile() const { return folder() / customFileName; }
    std::filesystem::path originalFile() const { return folder() / originalFileName; }

    const State& state() const { return m_state; }
    // Every assignment writes "state.json" at once; a failed write is ignored.
    void setState(State);

    const std::optional<std::string>& activeID() const { return m_activeID; }
    void setActiveID(std::optional<std::string>);
    // While the screens sleep or the session is inactive; the backdrops stand still.
    bool paused() const { return m_paused; }
    void setPaused(Paused);

    const MoodCustomizations& custom() const { return m_custom; }
    // Every change writes "custom.json" at once; a failed write is ignored.
    void setCustom(MoodCustomizations);

    // The catalogue mood named by the active id with its customisation laid over it; nothing when no mood is
    // on or the id names none.
    std::optional<Mood> active() const;
    // Whether the user's own arrangement from before the first mood is kept.
    bool hasOriginal() const;

    // The mood with its customised theme (when it names a theme) and anchor; everything else as given.
    Mood effective(const Mood&) const;
    // The customised widget list as it stands, else the community widgets of the mood's folder names that
    // the store has, in order.
    std::vector<std::string> widgetIDs(const Mood&) const;
    // Whether the customisation changes the theme, the anchor or the widget list; remembered places do not
    // count.
    bool isCustomized(const Mood&) const;

private:
    State loadState();
    void saveState();
    void loadCustom();
    void saveCustom();
    std::vector<std::string> catalogueWidgetIDs(const Mood&) const;
    const MoodCustomization* customization(const Mood&) const;

    MoodServices m_services;
    State m_state;
    std::optional<std::string> m_activeID;
    bool m_paused { false };
    MoodCustomizations m_custom;
    // The file exists but could not be read: it is set aside before the first save replaces it.
    bool m_stateUnreadable { false };
    bool m_customUnreadable { false };
    Signal<Property> m_changed;
};

} // namespace zembrio
