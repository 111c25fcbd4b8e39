// Popovers for tests: each is a fake window with a recording page (FakeDesktopPlatform.h) that the test
// shows, hides and dismisses as a click outside would.
#pragma once

#include "Platform/PopoverWindow.h"
#include "Platform/Testing/FakeDesktopPlatform.h"

#include <memory>
#include <vector>

namespace zembrio {

// Outlives the popover its owner holds; `window` is null once that is destroyed.
struct FakePopoverState {
    // Shared, so a test can still read the page's last frame, level and flags after the popover is
    // destroyed.
    std::shared_ptr<FakeDesktopWindow> page;
    PopoverWindow* window { nullptr };
    bool shown { false };
    // Counts show calls that took effect, including one on a popover already shown; hiding does
    // not lower it.
    int shows { 0 };

    // A click outside: the popover hides and says so.
    void dismiss()
    {
        // A hidden or destroyed popover has nothing to dismiss, so a second click outside emits
        // nothing.
        if (!window || !shown)
            return;
        // Cleared before the signal, so a handler that asks isShown gets false and a nested
        // dismiss stops at the check above.
        shown = false;
        window->dismissed.emit();
    }
};

class FakePopoverWindows final : public PopoverWindows {
public:
    std::unique_ptr<PopoverWindow> makePopover(DesktopWindow::Handlers handlers) override
    {
        auto state = std::make_shared<FakePopoverState>();
        // The counter is raised before use, so the first popover gets id 501 and the next 502. The
        // frame is a starting value until setFrame replaces it.
        state->page = std::make_shared<FakeDesktopWindow>(
            ScreenRect { 0, 0, 320, 200 }, std::move(handlers), ++m_nextID);
        auto popover = std::make_unique<Popover>(state);
        // Can only be set once the popover exists; its destructor sets it back to null, which
        // keeps dismiss from reaching a dead object.
        state->window = popover.get();
        made.push_back(state);
        return popover;
    }

    std::vector<std::shared_ptr<FakePopoverState>> made;

private:
    class Popover final : public PopoverWindow {
    public:
        explicit Popover(std::shared_ptr<FakePopoverState> state)
            : m_state(std::move(state))
        {
        }
        ~Popover() override
        {
            m_state->window = nullptr;
            m_state->page->destroyed = true;
        }

        WebPage& page() override { return m_state->page->webPage; }
        std::uint64_t windowID() const override { return m_state->page->id; }
        ScreenRect frame() const override { return m_state->page->frame; }
        void setFrame(const ScreenRect& frame) override { m_state->page->frame = frame; }
        void setLevel(DesktopWindowLevel level) override { m_state->page->level = level; }
        void setInputRegion(const std::vector<ScreenRect>& region) override
        {
            m_state->page->inputRegion = region;
        }
        // The animation choice is ignored and the final opacity is stored at once.
        void setOpacity(double opacity, Animated) override { m_state->page->opacity = opacity; }
        void setDrawnSize(double width, double height) override
        {
            m_state->page->drawnSize = { width, height };
        }
        void setBackdrops(const std::vector<BackdropPanel>& panels) override
        {
            m_state->page->backdrops = panels;
        }
        void close() override
        {
            // Nothing here resets this flag, so closing is final: later calls to show are ignored
            // and not counted.
            m_state->page->closed = true;
            m_state->shown = false;
        }
        void show() override
        {
            if (m_state->page->closed)
                return;
            m_state->shown = true;
            ++m_state->shows;
        }
        // Emits no dismissed signal, unlike dismiss, because here the owner itself asked for the
        // hiding.
        void hide() override { m_state->shown = false; }
        bool isShown() const override { return m_state->shown; }

    private:
        std::shared_ptr<FakePopoverState> m_state;
    };

    std::uint64_t m_nextID { 500 };
};

} // namespace zembrio
