// The one mood controller: which mood is on and the theme from before the first mood (kept in "state.json"),
// the user's customisations of the catalogue moods (kept in "custom.json") with the queries that lay those
// over the catalogue, and the operations that put a mood on the desktop and take it off again, with the
// backdrop windows and the capture of where the user moves the mood's widgets. Main thread only.
#pragma once

#include "Moods/BackdropWindows.h"
#include "Moods/Mood.h"
#include "Moods/MoodCustomization.h"
#include "Platform/MainQueue.h"
#include "Platform/SessionEvents.h"
#include "Support/Signal.h"
#include "Support/UserDefaults.h"
#include "Support/WeakHandle.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

class AlertPresenter;
class DesktopScreens;
class DesktopSurfaces;
class WidgetStore;

// What the controller needs of the app; everything outlives it: the user defaults (read for an older
// version's state), the widget store, the folder of the mood files, the main queue for its timers and delayed
// steps, the desktop layer it stages and arranges, the screens and the session's sleep and activity events
// it follows, the backdrop windows it makes, and the alerts that tell the user a mood was not applied.
struct MoodServices {
    UserDefaults& defaults;
    WidgetStore& store;
    std::filesystem::path folder;
    MainQueue& queue;
    DesktopSurfaces& desktop;
    DesktopScreens& screens;
    SessionEvents& session;
    BackdropWindows& backdrops;
    AlertPresenter& alerts;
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
        // "original-prefs.json" was put back but could not be removed: it is never put back again, and the
        // next mood sets the user's desktop aside afresh. Written as "originalUsed" only when set.
        bool originalUsed { false };

        bool operator==(const State&) const = default;
    };

    enum class Paused { No, Yes };

    static constexpr const char* stateFileName = "state.json";
    static constexpr const char* customFileName = "custom.json";
    static constexpr const char* originalFileName = "original-prefs.json";
    // The user defaults of an older version, read only when "state.json" cannot be read; never written.
    static constexpr const char* activeMoodDefaultsKey = "activeMood";
    static constexpr const char* originalThemeDefaultsKey = "moodOriginalTheme";

    // The capture of the active mood's layout repeats at this interval, in seconds.
    static constexpr double captureInterval = 8.0;
    // The packing of a mood's widgets: the first look at the pages, the pace of the looks after it, the time
    // after which it packs whatever has loaded, the wait before the packed desktop fades in and the wait
    // before its places are captured.
    static constexpr double packingFirstLook = 0.3;
    static constexpr double packingLookInterval = 0.15;
    static constexpr double packingPatience = 3.0;
    static constexpr double packingFadeInDelay = 0.6;
    static constexpr double packingCaptureDelay = 0.5;
    // How long a new backdrop window fades in, and the backdrops fade out when moods are turned off.
    static constexpr double backdropFadeIn = 0.8;
    static constexpr double backdropFadeOut = 0.5;
    static constexpr const char* couldNotSaveDesktop
        = "Couldn't save your desktop; the mood was not applied.";

    // <support folder>/Moods.
    static std::filesystem::path defaultFolder();

    // Reads "state.json" (else the user defaults) and "custom.json"; writes nothing and shows nothing.
    explicit MoodController(MoodServices);
    ~MoodController();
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
    // Whether the user's own arrangement from before the first mood is kept, and not yet put back.
    bool hasOriginal() const;

    // The mood with its customised theme (when it names a theme) and anchor; everything else as given.
    Mood effective(const Mood&) const;
    // The customised widget list as it stands, else the community widgets of the mood's folder names that
    // the store has, in order.
    std::vector<std::string> widgetIDs(const Mood&) const;
    // Whether the customisation changes the theme, the anchor or the widget list; remembered places do not
    // count.
    bool isCustomized(const Mood&) const;

    // Once, after the widget store and the desktop layer have started: follows the screens and the session,
    // and shows the backdrops of a mood that was on when the app last quit (its widgets are already placed).
    void start();
    // Puts the catalogue mood on, with its customisation laid over it: the user's own desktop is set aside
    // first (once, before the first mood), and when that cannot be saved and read back nothing changes and
    // the user is told so.
    void apply(const Mood&);
    // Takes the mood off and puts the user's own desktop and theme back. A kept desktop that cannot be read
    // is not put back: the current one, the file and the theme stay, and a line is logged.
    void turnOff();
    // Changes the mood's customisation, saves it, and applies the mood again while it is on.
    void edit(const Mood&, const std::function<void(MoodCustomization&)>& change);
    // Drops the mood's customisation, and applies the mood again while it is on.
    void reset(const Mood&);
    // Records which widgets are on the desktop and where, as the active mood's widgets and layout; writes
    // only when something changed. Does nothing without an active mood. Also run when the app quits.
    void captureLayout();
    // (Re)starts the repeating capture.
    void startCapturing();
    // A backdrop window per screen for the active mood, new ones fading in when asked; without one, every
    // window goes (fading out when asked).
    enum class Fade { No, Yes };
    void syncWindows(Fade);

    // For tests: the backdrop windows by display key.
    const std::map<std::string, std::unique_ptr<BackdropWindow>>& windows() const { return m_windows; }

private:
    struct Leaving {
        std::unique_ptr<BackdropWindow> window;
        ScheduledCall orderOut;
    };

    // Sets the store's preferences document and theme aside in "original-prefs.json"; false, having
    // changed nothing else, when the file cannot be written or read back as that document.
    bool saveOriginal();
    // Puts the kept desktop back, as turnOff says.
    void restoreOriginal();
    void scheduleArrangeStep(double delay, const Mood&, std::size_t expected, double started);
    void sessionEvent(SessionEvent);

    State loadState();
    Json encodeState() const;
    void saveState();
    // Writes "state.json" over its old contents, for a folder that takes no new files; false when that
    // fails too.
    bool overwriteStateInPlace();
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
    std::map<std::string, std::unique_ptr<BackdropWindow>> m_windows;
    // Windows fading out before they go.
    std::vector<Leaving> m_leaving;
    // The pending step of the packing of the last apply: cancelling it stops the sequence.
    ScheduledCall m_arrangeWork;
    ScheduledCall m_captureTimer;
    std::vector<Connection> m_observers;
    WeakHandleFactory<MoodController> m_weakFactory { *this };
};

} // namespace zembrio
