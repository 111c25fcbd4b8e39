// The notch island layer as the app wires it, inside a desktop layer, over the fakes of DesktopTestSupport.h,
// a fake island window, the now-playing artwork store and artwork downloads that the test answers.
#pragma once

#include "Desktop/NotchLayer.h"
#include "DesktopTestSupport.h"
#include "Platform/Testing/FakeNotchIsland.h"
#include "Platform/Testing/InlineWorkQueue.h"
#include "System/NowPlayingArtwork.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembrio::testing {

struct NotchHarness : LayerHarness {
    explicit NotchHarness(const std::vector<std::string>& widgets = { "Clock.jsx", "Notes.jsx" })
    {
        makeStore(widgets);
    }

    NotchServices services()
    {
        return NotchServices { stores.queue, fakes.screens, fakes.pointer, islands, stores.defaults,
            BridgeServices { hub, network, shell, workspace, fetches, fetcher, stores.queue },
            "/nonexistent/runtime", pictures(), artwork, downloads,
            [this](const std::string& url) -> std::optional<std::string> {
                downloaded.push_back(url);
                auto found = downloadAnswers.find(url);
                return found == downloadAnswers.end() ? std::nullopt
                                                      : std::optional<std::string>(found->second);
            },
            {} };
    }

    NotchLayer& start()
    {
        auto made = std::make_unique<NotchLayer>(store(), services());
        notch = made.get();
        DesktopSurfaceServices surfaces;
        surfaces.notch = std::move(made);
        startLayer(std::move(surfaces));
        return *notch;
    }

    void putInNotch(const std::string& copyID, bool value = true)
    {
        store().updatePrefs(copyID, [&](WidgetPrefs& prefs) { prefs.notch = value; });
    }

    FakeNotchIslandState& island() { return *islands.made.back(); }
    NotchIsland& islandWindow() { return *islands.islands.back(); }
    FakeDesktopWindow& pageView() { return *island().pageViews.made.back(); }
    RecordingWebPage& page() { return pageView().webPage; }
    void pageReady() { pageView().post(Json { { "type", "ready" } }); }

    // The pointer at a point of screen A's island window, given in the window's own space of the layer
    // (origin at the bottom left, y upwards).
    void pointAtIsland(double x, double y)
    {
        ScreenRect frame = island().frame;
        fakes.pointer.moveTo({ frame.x + x, frame.y + (NotchGeometry::windowHeight - y) });
    }
    void pointAway() { fakes.pointer.moveTo({ 100, 900 }); }

    FakeNotchIslands islands;
    NowPlayingArtwork artwork;
    InlineWorkQueue downloads;
    std::vector<std::string> downloaded;
    std::map<std::string, std::string> downloadAnswers;
    NotchLayer* notch { nullptr };
};

} // namespace zembrio::testing
