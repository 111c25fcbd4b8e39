// A desktop layer with a floating layer, as the app wires them, over the fakes of DesktopTestSupport.h.
#pragma once

#include "Desktop/FloatingLayer.h"
#include "DesktopTestSupport.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zembrio::testing {

// Puts a desktop layer and its floating layer over the fakes: the constructor sets the screens and
// the store, and start() must run before a page or panel is asked for, since the floating pointer
// is null until then. Ownership of the floating layer passes to the desktop side, and the harness
// keeps a plain pointer. Tests float copies through the store's preferences, find a page by its
// screen key, and speak for it by posting to its fake window.
struct FloatingHarness : LayerHarness {
    // Two screens, "A" the main one, and a store with the widgets.
    explicit FloatingHarness(const std::vector<std::string>& widgets = { "Clock.jsx", "Notes.jsx" })
    {
        fakes.screens.screens = { screen("A"), screen("B", 1920) };
        makeStore(widgets);
    }

    FloatingLayer& start()
    {
        auto made = std::make_unique<FloatingLayer>(store(),
            FloatingServices { fakes.platform(),
                BridgeServices { hub, network, shell, workspace, fetches, fetcher, stores.queue },
                "/nonexistent/runtime", pictures(), menu, settingsPanel, {} });
        // Read before the move below, which leaves made null.
        floating = made.get();
        DesktopSurfaceServices surfaces;
        surfaces.floating = std::move(made);
        startLayer(std::move(surfaces));
        return *floating;
    }

    void keepOnTop(
        const std::string& copyID, ScreenChoice screen = ScreenChoice::main(), bool clickThrough = false)
    {
        // All three values are written on each call, so an argument left out puts the copy back on
        // the main screen without click-through.
        store().updatePrefs(copyID, [&](WidgetPrefs& prefs) {
            prefs.onTop = true;
            prefs.onTopClickThrough = clickThrough;
            prefs.screen = screen;
        });
    }

    bool hasPage(const std::string& key) const { return floating->pages().count(key) > 0; }
    FloatingPage& floatingPage(const std::string& key) { return *floating->pages().at(key); }
    FakeDesktopWindow& panel(const std::string& key)
    {
        // The window id links the page's window to the fake that recorded it.
        std::uint64_t id = floatingPage(key).window().windowID();
        for (const auto& made : fakes.windows.made) {
            if (made->id == id)
                return *made;
        }
        throw std::logic_error("no such window");
    }
    // Every floating panel made, in order, whether still open or not.
    std::vector<std::shared_ptr<FakeDesktopWindow>> panels() const
    {
        std::vector<std::shared_ptr<FakeDesktopWindow>> found;
        for (const auto& made : fakes.windows.made) {
            // Desktop windows are recorded in the same list, so the level a window was made at
            // sorts them out.
            if (made->madeAt == DesktopWindowLevel::Floating)
                found.push_back(made);
        }
        return found;
    }
    RecordingWebPage& panelPage(const std::string& key) { return panel(key).webPage; }
    void panelReady(const std::string& key) { panel(key).post(Json { { "type", "ready" } }); }
    void post(const std::string& key, const std::string& body) { panel(key).post(body); }

    std::shared_ptr<RecordingWidgetMenu> menu = std::make_shared<RecordingWidgetMenu>();
    std::shared_ptr<RecordingSettingsPanel> settingsPanel = std::make_shared<RecordingSettingsPanel>();
    FloatingLayer* floating { nullptr };
};

} // namespace zembrio::testing
