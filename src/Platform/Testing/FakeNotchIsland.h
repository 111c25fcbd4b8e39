// The notch island window for tests: records what the layer shows in it and lets the test press its controls
// and handles; its page views are fake desktop windows with recording pages.
#pragma once

#include "Platform/NotchIsland.h"
#include "Platform/Testing/FakeDesktopPlatform.h"

#include <memory>
#include <optional>
#include <vector>

namespace zembrio {

// Holds what an island was told, shared between the test and the island so that it can still be
// read once the island is gone. FakeNotchIslands creates one per island, keeps a pointer to it and
// hands another to the island, whose methods write straight into it. Some fields keep only the
// latest value, while shapes and menus grow with each call.
struct FakeNotchIslandState {
    struct Shape {
        ScreenRect rect;
        double radius { 0 };
        Animated animated { Animated::No };
    };
    struct Activity {
        std::shared_ptr<const std::string> artwork;
        bool playing { false };
        ScreenRect resting;
        bool open { false };
    };
    struct Controls {
        ScreenRect frame;
        bool visible { false };
        NotchControlsState state;
    };

    ScreenRect frame;
    double notchWidth { 0 };
    double notchHeight { 0 };
    // Counts calls, so placing the island again at the same frame still shows.
    int placements { 0 };
    bool shown { false };
    std::vector<Shape> shapes;
    Activity activity;
    // Empty until the layer first sets it, which tells "never told" from "told to hide".
    std::optional<bool> shelfVisible;
    ScreenRect shelfFrame;
    Controls controls;
    std::vector<NotchEditHandle> handles;
    std::vector<ScreenRect> inputRegion;
    // Rises on each write, even of an unchanged region, so needless writes can be noticed.
    int inputRegionWrites { 0 };
    std::vector<std::vector<NotchMenuItem>> menus;
    // Kept here rather than in the island, so the record of page views outlives it.
    FakeDesktopWindows pageViews;
    bool destroyed { false };
};

// Keeps nothing itself: setters write to the shared state and getters read it back, so a value the
// test changes there is what the layer sees next.
class FakeNotchIsland final : public NotchIsland {
public:
    explicit FakeNotchIsland(std::shared_ptr<FakeNotchIslandState> state)
        : m_state(std::move(state))
    {
    }
    ~FakeNotchIsland() override { m_state->destroyed = true; }

    // The last argument is not recorded.
    void place(const ScreenRect& frame, double notchWidth, double notchHeight, bool) override
    {
        m_state->frame = frame;
        m_state->notchWidth = notchWidth;
        m_state->notchHeight = notchHeight;
        ++m_state->placements;
    }
    ScreenRect frame() const override { return m_state->frame; }
    void show() override { m_state->shown = true; }
    void hide() override { m_state->shown = false; }
    bool isShown() const override { return m_state->shown; }
    void setShape(const ScreenRect& rect, double radius, Animated animated) override
    {
        m_state->shapes.push_back({ rect, radius, animated });
    }
    void setActivity(std::shared_ptr<const std::string> artwork, bool playing, const ScreenRect& resting,
        bool open) override
    {
        // The values are matched to the fields of Activity by position, so both orders must change
        // together.
        m_state->activity = { std::move(artwork), playing, resting, open };
    }
    void setShelfVisible(bool visible) override { m_state->shelfVisible = visible; }
    void setShelfFrame(const ScreenRect& frame) override { m_state->shelfFrame = frame; }
    void setControls(const ScreenRect& frame, bool visible, NotchControlsState state) override
    {
        m_state->controls = { frame, visible, state };
    }
    void setEditHandles(const std::vector<NotchEditHandle>& handles) override { m_state->handles = handles; }
    void setInputRegion(const std::vector<ScreenRect>& region) override
    {
        m_state->inputRegion = region;
        ++m_state->inputRegionWrites;
    }
    std::unique_ptr<DesktopWindow> makePageView(DesktopWindow::Handlers handlers) override
    {
        // Page views start with an empty first argument and at the Floating level, whatever the
        // island's own frame is.
        return m_state->pageViews.makeWindow({}, DesktopWindowLevel::Floating, std::move(handlers));
    }
    void showAddMenu(const std::vector<NotchMenuItem>& items) override { m_state->menus.push_back(items); }

private:
    std::shared_ptr<FakeNotchIslandState> m_state;
};

// Both lists grow together, so islands[i] belongs to made[i]; check made[i]->destroyed before
// using the plain pointer.
class FakeNotchIslands final : public NotchIslands {
public:
    std::unique_ptr<NotchIsland> makeIsland() override
    {
        auto state = std::make_shared<FakeNotchIslandState>();
        made.push_back(state);
        auto island = std::make_unique<FakeNotchIsland>(state);
        // The caller gets sole ownership of the island, so this pointer does not keep it alive.
        islands.push_back(island.get());
        return island;
    }

    std::vector<std::shared_ptr<FakeNotchIslandState>> made;
    std::vector<NotchIsland*> islands; // to emit the signals; valid while not destroyed
};

} // namespace zembrio
