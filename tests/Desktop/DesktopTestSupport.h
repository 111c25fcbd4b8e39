// A desktop layer over a real widget store in temporary folders, fake screens, windows, window stack,
// session events and pointer, a recording data hub (or a test's own) and the virtual clock.
#pragma once

#include "Bridge/FetchGovernor.h"
#include "Bridge/NetworkAccess.h"
#include "Bridge/WidgetFetcher.h"
#include "Desktop/DesktopLayer.h"
#include "Platform/Testing/FakeDesktopPlatform.h"
#include "Platform/Testing/FakeSystemIcons.h"
#include "Platform/Testing/RecordingWorkspace.h"
#include "Shell/ShellRunner.h"
#include "Widgets/WidgetStoreTestSupport.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zembrio::testing {

// Keeps the last subscriptions of each client and every pause.
class RecordingSystemHub final : public SystemHub {
public:
    void get(const std::string& source, const ShownCopies&, Callback callback) override
    {
        callback(failure(unknownSourceText(source)));
    }
    void perform(const std::string& source, const std::string&, const Json&, const ActionCaller& caller,
        Callback callback) override
    {
        askers.push_back(caller.widgetName);
        callback(failure(unknownSourceText(source)));
    }
    void setSubscriptions(const Subscriptions& subscriptions, std::weak_ptr<SystemClient> client) override
    {
        history.push_back(subscriptions);
        clients.push_back(std::move(client));
    }
    void removeClient(const SystemClient&) override { ++removed; }
    void setPaused(bool paused) override { pauses.push_back(paused); }

    std::vector<Subscriptions> history;
    std::vector<std::weak_ptr<SystemClient>> clients;
    std::vector<bool> pauses;
    // The widget named by each action's caller, empty when none.
    std::vector<std::string> askers;
    int removed { 0 };
};

// A desktop picture that counts how often it is asked, and has no picture.
class CountingDesktopPicture final : public DesktopPicture {
public:
    std::optional<std::filesystem::path> picturePath(std::string_view) override
    {
        ++asks;
        return std::nullopt;
    }
    int asks { 0 };
};

class NoPictureReader final : public PictureReader {
public:
    std::optional<Bitmap> thumbnail(const std::filesystem::path&, int) override { return std::nullopt; }
};

// Reads no picture: every user picture is one the system cannot decode.
class NoPictureCoder final : public PictureCoder {
public:
    std::optional<Size> pixelSize(std::string_view) override { return std::nullopt; }
    std::optional<Picture> decode(std::string_view, int) override { return std::nullopt; }
    std::optional<std::string> encodeJPEG(const Picture&, double) override { return std::nullopt; }
    std::optional<std::string> encodePNG(const Picture&) override { return std::nullopt; }
};

inline DesktopScreen screen(const std::string& key, double x = 0, double width = 1920)
{
    return { key, { x, 0, width, 1080 }, { x, 30, width, 1050 }, { x, 30, width, 1050 } };
}

struct LayerHarness {
    LayerHarness() { fakes.screens.screens = { screen("A") }; }

    // Writes the widgets, makes and starts the store.
    WidgetStore& makeStore(const std::vector<std::string>& widgets)
    {
        for (const std::string& path : widgets)
            stores.writeWidget(path);
        WidgetStore& store = stores.make();
        store.start();
        return store;
    }

    DesktopLayer& makeLayer(DesktopSurfaceServices surfaces = {})
    {
        if (!stores.store)
            makeStore({});
        layer = std::make_unique<DesktopLayer>(*stores.store,
            DesktopServices { stores.queue, fakes.platform(),
                BridgeServices { *pageHub, network, shell, workspace, fetches, fetcher, stores.queue },
                "/nonexistent/runtime", pictures(), wallpaper.get(), stores.notifications,
                [this](const std::string& line) { pageLog.push_back(line); } },
            std::move(surfaces));
        return *layer;
    }
    DesktopLayer& startLayer(DesktopSurfaceServices surfaces = {})
    {
        makeLayer(std::move(surfaces));
        layer->start();
        return *layer;
    }

    // The fake icons, and user pictures read at once on the calling thread.
    SchemePictures pictures()
    {
        return { std::make_shared<IconRenderer>(icons), std::make_shared<UserImage>(coder), &stores.queue,
            [](std::function<void()> read) { read(); } };
    }

    WidgetStore& store() { return *stores.store; }
    DesktopWindowController& controller(const std::string& key) { return *layer->controllers().at(key); }
    // The window of the screen's current controller.
    FakeDesktopWindow& window(const std::string& key)
    {
        std::uint64_t id = controller(key).window().windowID();
        for (const auto& made : fakes.windows.made) {
            if (made->id == id)
                return *made;
        }
        throw std::logic_error("no such window");
    }
    RecordingWebPage& page(const std::string& key) { return window(key).webPage; }
    void ready(const std::string& key) { window(key).post(Json { { "type", "ready" } }); }

    StoreHarness stores;
    FakeDesktopPlatform fakes;
    RecordingSystemHub hub;
    // The hub the pages reach: the recording one, unless a test hands in another that outlives the layer.
    SystemHub* pageHub { &hub };
    NetworkAccess network;
    ShellRunner shell { stores.queue, [] { return ShellRunner::Environment {}; } };
    RecordingWorkspace workspace;
    FetchGovernor fetches;
    WidgetFetcher fetcher { stores.queue };
    CountingDesktopPicture picture;
    NoPictureReader reader;
    std::unique_ptr<WallpaperColor> wallpaper = std::make_unique<WallpaperColor>(reader, picture);
    FakeSystemIcons icons;
    NoPictureCoder coder;
    std::vector<std::string> pageLog;
    std::unique_ptr<DesktopLayer> layer;
};

// Records every copy it was asked to edit, and the point it was to open near.
class RecordingSettingsPanel final : public WidgetSettingsPanel {
public:
    void show(const WidgetCopy& copy, WidgetStore&, ScreenPoint near) override
    {
        shown.push_back(copy.id);
        nearPoints.push_back(near);
    }
    std::vector<std::string> shown;
    std::vector<ScreenPoint> nearPoints;
};

// A context menu that records what it was made with and where it popped up.
class RecordingWidgetMenu final : public WidgetMenu {
public:
    struct Made {
        std::string copyID;
        std::string displayID;
        Actions actions;
    };
    class Popup final : public PopupMenu {
    public:
        explicit Popup(std::vector<ScreenPoint>& shown)
            : m_shown(shown)
        {
        }
        StatusMenu& rows() override { return m_rows; }
        void popUp(ScreenPoint point) override { m_shown.push_back(point); }

    private:
        std::vector<ScreenPoint>& m_shown;
        StatusMenu m_rows;
    };

    std::shared_ptr<PopupMenu> make(
        const WidgetCopy& copy, const std::string& displayID, WidgetStore&, Actions actions) override
    {
        made.push_back({ copy.id, displayID, std::move(actions) });
        return std::make_shared<Popup>(shown);
    }

    std::vector<Made> made;
    std::vector<ScreenPoint> shown;
};

} // namespace zembrio::testing
