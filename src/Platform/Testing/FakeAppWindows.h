// The app's windows for tests: plain values the test sets, a key window it chooses, and a count of
// activations.
#pragma once

#include "Platform/AppWindows.h"

namespace zembrio {

class FakeAppWindow final : public AppWindow {
public:
    bool isTitled() const override { return titled; }
    bool isPanel() const override { return panel; }
    bool isVisible() const override { return visible; }
    bool isMiniaturized() const override { return miniaturized; }
    ScreenRect frame() const override { return rect; }
    void setFrame(const ScreenRect& frame) override
    {
        rect = frame;
        ++moves;
    }

    bool titled { true };
    bool panel { false };
    bool visible { true };
    bool miniaturized { false };
    ScreenRect rect;
    int moves { 0 };
};

class FakeAppWindows final : public AppWindows {
public:
    std::vector<std::shared_ptr<AppWindow>> windows() override { return { list.begin(), list.end() }; }
    std::shared_ptr<AppWindow> keyWindow() override { return key; }
    void activate() override { ++activations; }

    std::vector<std::shared_ptr<FakeAppWindow>> list;
    std::shared_ptr<FakeAppWindow> key;
    int activations { 0 };
};

} // namespace zembrio
