// The notch island: the copies placed in the notch, shown in a black island at the top centre of one screen
// that opens when the pointer reaches it and closes 0.35 s after it left (unless pinned, editing or showing
// its add menu), with now-playing music at rest. It decides which copies the island holds and where each sits
// in its canvas (packing those without a saved place, saving their places 1.2 s after the last packing), how
// the user moves, resizes, adds and removes them, and what the island window and the notch page show. Linux
// screens have no notch: the island rests in a band 190 points wide and as tall as the top panel. The
// desktop layer keeps it in step (sync, pointer, collapse on pause). Main thread only.
#pragma once

#include "Desktop/DesktopSurfaceServices.h"
#include "Desktop/NotchGeometry.h"
#include "Desktop/NotchPage.h"
#include "Platform/DesktopScreens.h"
#include "Platform/MainQueue.h"
#include "Platform/NotchIsland.h"
#include "Platform/PointerMonitor.h"
#include "Platform/WorkQueue.h"
#include "Support/Signal.h"
#include "Support/WeakHandle.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zembrio {

class NowPlayingArtwork;
class UserDefaults;

// What the island borrows from the app; everything outlives the layer.
struct NotchServices {
    MainQueue& queue;
    DesktopScreens& screens;
    PointerMonitor& pointer;
    NotchIslands& islands;
    // Holds "notchPinned".
    UserDefaults& defaults;
    BridgeServices bridge;
    std::filesystem::path runtimeFolder;
    SchemePictures pictures;
    // The now-playing source's cover images, for its "/nowplaying/artwork/" addresses.
    NowPlayingArtwork& artwork;
    // Where artwork downloads run, and the download itself: blocking, given only http and https addresses,
    // bounded in size and time; none on failure.
    WorkQueue& downloads;
    std::function<std::optional<std::string>(const std::string& url)> download;
    // The live web pages of the page's view; none shows none.
    std::function<std::unique_ptr<WebWidgetLayer>(DesktopWindow&)> makeWebPages;
};

class NotchLayer final : public DesktopSurface {
public:
    static constexpr double collapseDelay = 0.35;
    static constexpr double persistDelay = 1.2;
    static constexpr const char* pinnedKey = "notchPinned";
    // How near the top of another screen the pointer takes the resting island there.
    static constexpr double screenSwitchMargin = 40;

    // The now-playing state shown at rest.
    struct Music {
        std::shared_ptr<const std::string> artwork; // image bytes
        bool playing { false };
        std::optional<std::string> artworkKey;
    };

    NotchLayer(WidgetStore&, NotchServices);
    ~NotchLayer() override;
    NotchLayer(const NotchLayer&) = delete;
    NotchLayer& operator=(const NotchLayer&) = delete;

    void sync() override;
    void updateMouse() override;
    void collapse(bool animated) override;
    // Now-playing payloads from the data hub.
    void pushSystem(const Json& payloads);

    // The controls' and handles' actions (the island's signals lead here).
    void togglePin();
    void toggleEdit();
    void showAddMenu();
    void addChosen(const std::string& copyID);
    void report(const NotchEditReport&);
    // The copies that could be added: of every widget that can be one, those not in the notch yet.
    std::vector<WidgetCopy> availableToAdd() const;

    // The state, for tests.
    const std::vector<std::string>& ids() const { return m_ids; }
    const std::map<std::string, ScreenRect>& frames() const { return m_frames; }
    const std::set<std::string>& autoIDs() const { return m_autoIDs; }
    bool isExpanded() const { return m_expanded; }
    bool isEditing() const { return m_editing; }
    bool isPinned() const { return m_pinned; }
    bool isMenuOpen() const { return m_menuOpen; }
    bool collapsePending() const { return m_collapseWork.pending(); }
    const Music& music() const { return m_music; }
    const std::optional<std::string>& screenID() const { return m_screenID; }
    NotchPage* page() { return m_page.get(); }
    NotchIsland* island() { return m_island.get(); }
    NotchExtent notch() const { return m_notch; }
    // The rectangles in the island's own space (origin at the bottom left), zero without an island.
    ScreenRect restingRect() const;
    ScreenRect openRect() const;
    ScreenRect hotSpot() const;
    NotchExtent canvasSize() const;

private:
    class HubClient;

    void refreshWindow();
    void makeWindow(const DesktopScreen&);
    std::optional<DesktopScreen> targetScreen() const;
    void expand();
    void layout(Animated);
    void updateControls();
    void setInputRegion(bool takesPointer);
    void assignFrames(const std::vector<WidgetCopy>&);
    void packAuto();
    void persistAuto();
    void persist(const std::string& copyID, const ScreenRect&);
    void makePage();
    void syncPage();
    std::optional<ScreenRect> dragStart(const std::string& copyID);
    void finishDrag(const std::string& copyID, const ScreenRect&, bool done);
    void loadArtwork(const std::string& url);
    void connectIsland();

    WidgetStore& m_store;
    NotchServices m_services;
    std::shared_ptr<HubClient> m_hubClient;
    bool m_musicSubscribed { false };
    std::unique_ptr<NotchIsland> m_island;
    std::vector<Connection> m_islandConnections;
    std::optional<std::string> m_screenID;
    NotchExtent m_notch;
    bool m_hasNotch { false };
    std::vector<std::string> m_ids;
    std::map<std::string, WidgetPlacement> m_placements;
    // Goes before the island it lies in.
    std::unique_ptr<NotchPage> m_page;
    Connection m_naturalConnection;
    std::map<std::string, ScreenRect> m_pageFrames;
    std::map<std::string, ScreenRect> m_frames;
    bool m_editing { false };
    bool m_menuOpen { false };
    bool m_pinned { false };
    std::optional<std::string> m_resizingID;
    std::set<std::string> m_autoIDs;
    ScheduledCall m_persistWork;
    bool m_expanded { false };
    ScheduledCall m_collapseWork;
    Music m_music;
    std::map<std::string, ScreenRect> m_dragOrigins;
    std::optional<bool> m_takesPointer; // none until first set
    ScreenRect m_controlsFrame;
    bool m_controlsVisible { false };
    WeakHandleFactory<NotchLayer> m_weakFactory { *this };
};

} // namespace zembrio
