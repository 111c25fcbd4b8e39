// The notch island's window: a borderless transparent window at the top centre of one screen that draws the
// black island, its rim and glow, the music activity, the pin, add and edit controls and the edit handles,
// and holds the widget page in its shelf. It keeps no model of its own: the island layer tells it what to
// show, in the window's coordinates (origin at the top left), and hears the user's actions through its
// signals.
#pragma once

#include "Platform/DesktopWindow.h"
#include "Platform/ScreenGeometry.h"
#include "Support/Signal.h"

#include <memory>
#include <string>
#include <vector>

namespace zembrio {

// What the controls show.
struct NotchControlsState {
    bool pinned { false };
    bool editing { false };
    bool canAdd { false };
    bool operator==(const NotchControlsState&) const = default;
};

// The edit handle over one widget, in the shelf's coordinates (origin at its top left).
struct NotchEditHandle {
    std::string id;
    ScreenRect frame;
    bool operator==(const NotchEditHandle&) const = default;
};

// What a handle reports: the pointer's movement since the press, dx to the right and dy downwards, and done
// on the release; a press in its bottom-right corner resizes, elsewhere it moves; its remove button removes.
struct NotchEditReport {
    enum class Kind { Move, Resize, Remove };
    std::string id;
    Kind kind { Kind::Move };
    double dx { 0 };
    double dy { 0 };
    bool lock { false }; // Shift held during a resize
    bool done { false };
};

// One entry of the add menu: the copy it adds and its title.
struct NotchMenuItem {
    std::string copyID;
    std::string title;
    bool operator==(const NotchMenuItem&) const = default;
};

// Main thread only.
class NotchIsland {
public:
    virtual ~NotchIsland() = default;

    // Puts the window at the frame (screen coordinates) for a screen with that notch band; it stays hidden
    // or shown as it was.
    virtual void place(const ScreenRect& frame, double notchWidth, double notchHeight, bool hasNotch) = 0;
    virtual ScreenRect frame() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool isShown() const = 0;
    // The island's outline: the rectangle's bottom corners rounded by the radius, its top corners flaring
    // into the top edge; animated with the island's spring from where it is on screen now, or at once.
    virtual void setShape(const ScreenRect&, double bottomRadius, Animated) = 0;
    // The artwork (image bytes; none shows none) and the equalizer at the ends of the resting rectangle,
    // shown while music plays and the island is not open.
    virtual void setActivity(
        std::shared_ptr<const std::string> artwork, bool playing, const ScreenRect& resting, bool open)
        = 0;
    // Fades in or out the shelf with the page, the rim and the glow.
    virtual void setShelfVisible(bool) = 0;
    virtual void setShelfFrame(const ScreenRect&) = 0;
    virtual void setControls(const ScreenRect&, bool visible, NotchControlsState) = 0;
    // The handles shown over the widgets, none while not editing.
    virtual void setEditHandles(const std::vector<NotchEditHandle>&) = 0;
    // Where the window takes pointer events; empty: nowhere, every click reaches the windows below.
    virtual void setInputRegion(const std::vector<ScreenRect>&) = 0;
    // The widget page's view inside the shelf; its frame is in the shelf's coordinates. The island outlives
    // it.
    virtual std::unique_ptr<DesktopWindow> makePageView(DesktopWindow::Handlers) = 0;
    // Pops up the add menu under the add button; menuClosed follows once it is gone, whatever was chosen.
    virtual void showAddMenu(const std::vector<NotchMenuItem>&) = 0;

    Signal<> pinPressed;
    Signal<> editPressed;
    Signal<> addPressed;
    Signal<const NotchEditReport&> handleReported;
    Signal<const std::string& /* copyID */> addChosen;
    Signal<> menuClosed;
};

class NotchIslands {
public:
    virtual ~NotchIslands() = default;
    // A hidden island window.
    virtual std::unique_ptr<NotchIsland> makeIsland() = 0;
};

} // namespace zembrio
