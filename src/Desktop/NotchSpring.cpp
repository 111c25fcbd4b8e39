// The island's spring, integrated in small fixed steps.
#include "Desktop/NotchSpring.h"

#include <algorithm>
#include <cmath>

namespace zembrio {

void NotchSpring::reset(double value)
{
    m_value = m_target = value;
    m_velocity = 0;
}

void NotchSpring::step(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return;
    // A frame that came late is not a leap: at most a quarter second is simulated at once.
    seconds = std::min(seconds, 0.25);
    constexpr double tick = 1.0 / 480;
    while (seconds > 0) {
        double dt = std::min(tick, seconds);
        double force = -stiffness * (m_value - m_target) - damping * m_velocity;
        m_velocity += force / mass * dt;
        m_value += m_velocity * dt;
        seconds -= dt;
    }
    if (settled())
        reset(m_target);
}

bool NotchSpring::settled() const
{
    return std::fabs(m_value - m_target) < 0.1 && std::fabs(m_velocity) < 1;
}

} // namespace zembrio
