#pragma once

namespace bw {

inline constexpr double fsrs7DefaultRetention = 0.9;

class Fsrs7RetentionBounds
{
public:
    Fsrs7RetentionBounds() = delete;

    // The only way a desired retention enters the controller or the store:
    // within 0.70–0.98, two decimals, 0.9 for a value that is not finite.
    [[nodiscard]] static double clamp(double value);
};

} // namespace bw
