// Glass items turned into the panels a desktop window draws behind its page, restyled when the desktop's
// appearance changes.
#include "Desktop/WindowGlassLayer.h"

#include <algorithm>
#include <cmath>

namespace zembrio {

namespace {

// The neutral base of a panel: a light or dark grey, thinner for the clear style.
RGBColor baseColor(bool dark, bool clear)
{
    RGBColor color = dark ? RGBColor { 0.16, 0.16, 0.18, 0.56 } : RGBColor { 0.96, 0.96, 0.97, 0.5 };
    // The clear style changes the opacity alone: 0.56 falls to 0.24 in dark and 0.5 to 0.2 in
    // light.
    if (clear)
        color.alpha = dark ? 0.24 : 0.2;
    return color;
}

RGBColor borderColor(bool dark)
{
    return { 1, 1, 1, dark ? 0.16 : 0.42 };
}

double unit(double value)
{
    // Infinity and NaN become 0 before clamping; 1.4 becomes 1.
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0;
}

} // namespace

WindowGlassLayer::WindowGlassLayer(DesktopWindow& window, DesktopSession& session)
    : m_window(window)
    , m_session(session)
{
    // draw() reads the appearance afresh each time, so the signal needs to carry nothing.
    m_appearance = m_session.changed.connect([this] { draw(); });
}

WindowGlassLayer::~WindowGlassLayer()
{
    close();
}

std::optional<BackdropPanel> WindowGlassLayer::panel(const GlassItem& item, bool dark)
{
    const PageRect& frame = item.frame;
    if (!std::isfinite(frame.x) || !std::isfinite(frame.y) || !std::isfinite(frame.width)
        || !std::isfinite(frame.height) || !(frame.width > 0) || !(frame.height > 0))
        return std::nullopt;
    // Cut to what a window can show (with room for the corners to stay outside), so that no huge number
    // reaches the drawing.
    double left = std::max(frame.x, -edgeAllowance);
    double top = std::max(frame.y, -edgeAllowance);
    // Measured from the uncut frame, so cutting the left edge does not shift the right one: x -100
    // with width 300 gives left -64, right 200 and width 264.
    double right = std::min(frame.x + frame.width, farthest);
    double bottom = std::min(frame.y + frame.height, farthest);
    // Drops panels wholly outside: x -100 with width 90 ends at -10 and is not drawn.
    if (!(right > 0) || !(bottom > 0) || !(left < farthest) || !(top < farthest))
        return std::nullopt;
    BackdropPanel panel;
    panel.frame = { left, top, right - left, bottom - top };
    // Half the shorter side of the cut frame is the largest radius: a 40 by 100 panel asking for
    // 30 gets 20.
    double largest = std::min(panel.frame.width, panel.frame.height) / 2;
    panel.radius = std::isfinite(item.radius) ? std::clamp(item.radius, 0.0, largest) : 0;
    panel.base = baseColor(dark, item.clear);
    if (item.tint)
        panel.tint = { unit(item.tint->red), unit(item.tint->green), unit(item.tint->blue), tintAlpha };
    panel.border = borderColor(dark);
    return panel;
}

void WindowGlassLayer::update(const std::vector<GlassItem>& items)
{
    if (m_closed)
        return;
    // The slots grow but do not shrink before close(). Five items followed by two leave five
    // slots, the last three marked as not shown.
    std::size_t count = std::min(items.size(), maximumPanels);
    if (m_panels.size() < count)
        m_panels.resize(count);
    for (std::size_t index = 0; index < m_panels.size(); ++index) {
        Panel& panel = m_panels[index];
        panel.shown = index < count;
        if (panel.shown)
            panel.item = items[index];
    }
    draw();
}

void WindowGlassLayer::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_appearance.reset();
    m_panels.clear();
    // The window is told to clear its backdrops only if some were drawn.
    if (!m_drawn.empty()) {
        m_drawn.clear();
        m_window.setBackdrops({});
    }
}

void WindowGlassLayer::draw()
{
    if (m_closed)
        return;
    bool dark = m_session.prefersDarkAppearance();
    std::vector<BackdropPanel> drawn;
    for (const Panel& panel : m_panels) {
        if (!panel.shown)
            continue;
        if (auto backdrop = WindowGlassLayer::panel(panel.item, dark))
            drawn.push_back(*backdrop);
    }
    // The compared panels include their colours, so an appearance change gets through while an
    // update with identical results leaves the window alone.
    if (drawn == m_drawn)
        return;
    m_drawn = std::move(drawn);
    m_window.setBackdrops(m_drawn);
}

} // namespace zembrio
