#pragma once

namespace bw::platform {

// One factor for the length of every screen animation. Tests and the
// screenshot tool set it to 0: entrance animations then end at once, and
// endless ones (pulses, loading dots) stay at their resting frame.
//
//   anim->setDuration(AnimationScale::scaled(600));
//   if (AnimationScale::loopsEnabled()) pulse->start();
class AnimationScale
{
public:
    AnimationScale() = delete;

    [[nodiscard]] static double factor();
    // Negative values count as 0. UI thread only.
    static void setFactor(double factor);
    [[nodiscard]] static int scaled(int ms);
    [[nodiscard]] static bool loopsEnabled() { return factor() > 0; }
};

} // namespace bw::platform
