// The glass layer of a desktop window: one tinted translucent panel behind each glass card of its page,
// drawn by the window itself. There is no blur of what lies behind the window on X11, so each panel is a
// neutral translucent base in the desktop's light or dark appearance, the card's tint over it, and a faint
// light border.
#pragma once

#include "Desktop/DesktopSurfaceServices.h"
#include "Platform/DesktopSession.h"
#include "Support/Signal.h"

#include <cstddef>
#include <vector>

namespace zembrio {

// Main thread only; the window and the session outlive the layer.
class WindowGlassLayer final : public GlassLayer {
public:
    // Items beyond this many are not drawn: a page has a few glass cards, never thousands.
    static constexpr std::size_t maximumPanels = 256;
    // How far (points) a panel may reach beyond the window's top and left edges, and how far right and down
    // at all (an X window is at most 32767 pixels wide); the rest is cut off unseen.
    static constexpr double edgeAllowance = 64;
    static constexpr double farthest = 32768;
    // The tint's opacity over the base, whatever the tint's own alpha.
    static constexpr double tintAlpha = 0.35;

    WindowGlassLayer(DesktopWindow&, DesktopSession&);
    ~WindowGlassLayer() override;
    WindowGlassLayer(const WindowGlassLayer&) = delete;
    WindowGlassLayer& operator=(const WindowGlassLayer&) = delete;

    void update(const std::vector<GlassItem>&) override;
    void close() override;

    // The panel of one item in the appearance, as the window draws it; nothing for an item with no area
    // where a window can show it.
    static std::optional<BackdropPanel> panel(const GlassItem&, bool dark);

    // The panels made so far, shown or not: one per item index, kept across updates.
    std::size_t panelCount() const { return m_panels.size(); }

private:
    struct Panel {
        GlassItem item;
        bool shown { false };
    };

    void draw();

    DesktopWindow& m_window;
    DesktopSession& m_session;
    std::vector<Panel> m_panels;
    std::vector<BackdropPanel> m_drawn;
    Connection m_appearance;
    bool m_closed { false };
};

} // namespace zembrio
