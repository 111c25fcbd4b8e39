// The lock-screen layer as the app wires it, inside a desktop layer, over the fakes of DesktopTestSupport.h
// and fake lock-screen Spaces. Two screens: "A", the main one, and "B" to its right.
#pragma once

#include "Desktop/LockScreenLayer.h"
#include "DesktopTestSupport.h"
#include "Platform/Testing/FakeLockScreenSpaces.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zembrio::testing {

struct LockScreenHarness : LayerHarness {
    explicit LockScreenHarness(const std::vector<std::string>& widgets = { "Clock.jsx", "Notes.jsx" })
    {
        fakes.screens.screens = { screen("A"), screen("B", 1920) };
        makeStore(widgets);
    }

    LockScreenLayer& start()
    {
        auto made = std::make_unique<LockScreenLayer>(store(),
            LockScreenServices { fakes.platform(), spaces,
                BridgeServices { hub, network, shell, workspace, fetches, fetcher, stores.queue },
                "/nonexistent/runtime", pictures() });
        lockScreen = made.get();
        DesktopSurfaceServices surfaces;
        surfaces.lockScreen = std::move(made);
        startLayer(std::move(surfaces));
        return *lockScreen;
    }

    void putOnLockScreen(const std::string& copyID, ScreenChoice screen = ScreenChoice::all())
    {
        store().updatePrefs(copyID, [&](WidgetPrefs& prefs) {
            prefs.lockScreen = true;
            prefs.screen = screen;
        });
    }
    void lock() { fakes.session.send(SessionEvent::ScreenDidLock); }
    void unlock() { fakes.session.send(SessionEvent::ScreenDidUnlock); }

    // The lock-screen windows not destroyed yet, in the order they were made.
    std::vector<FakeDesktopWindow*> lockWindows()
    {
        std::vector<FakeDesktopWindow*> found;
        for (const auto& made : fakes.windows.made) {
            if (made->madeAt == DesktopWindowLevel::LockScreen && !made->destroyed)
                found.push_back(made.get());
        }
        return found;
    }
    LockScreenPage& page(const std::string& key)
    {
        for (const auto& page : lockScreen->pages()) {
            if (page->displayID() == key)
                return *page;
        }
        throw std::logic_error("no lock-screen page for that screen");
    }
    FakeDesktopWindow& window(const std::string& key)
    {
        std::uint64_t id = page(key).window().windowID();
        for (const auto& made : fakes.windows.made) {
            if (made->id == id)
                return *made;
        }
        throw std::logic_error("no such window");
    }
    void pageReady(const std::string& key) { window(key).post(Json { { "type", "ready" } }); }
    // The copy ids of the entries last pushed to the screen's page.
    std::vector<std::string> shownOn(const std::string& key)
    {
        std::vector<std::string> ids;
        auto pushes = window(key).webPage.argumentsOf("window.zembrio.setWidgets(widgets)");
        if (pushes.empty())
            return ids;
        for (const Json& entry : pushes.back()["widgets"])
            ids.push_back(entry["id"].get<std::string>());
        return ids;
    }

    FakeLockScreenSpaces spaces;
    LockScreenLayer* lockScreen { nullptr };
};

} // namespace zembrio::testing
