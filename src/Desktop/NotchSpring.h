// The spring the notch island's outline moves with: mass 1, stiffness 260, damping 24 (a little under
// critical, so the island overshoots its new shape slightly and settles), stepped on the frame clock from
// where the shape is on screen now, with its current speed.
#pragma once

namespace zembrio {

class NotchSpring {
public:
    static constexpr double mass = 1;
    static constexpr double stiffness = 260;
    static constexpr double damping = 24;

    explicit NotchSpring(double value = 0)
        : m_value(value)
        , m_target(value)
    {
    }

    double value() const { return m_value; }
    double target() const { return m_target; }
    // Moves the target; the value keeps its place and speed.
    void setTarget(double target) { m_target = target; }
    // Jumps to the value and rests there.
    void reset(double value);
    // Advances by the seconds (any step; long ones are cut into small ones); rests once settled.
    void step(double seconds);
    // Within a tenth of a point of the target and nearly still.
    bool settled() const;

private:
    double m_value;
    double m_velocity { 0 };
    double m_target;
};

} // namespace zembrio
