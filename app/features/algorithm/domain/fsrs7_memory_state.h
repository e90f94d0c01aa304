#pragma once

#include <array>

#include <QString>

namespace bw {

// The 34 weights w0 … w33, read by index.
inline constexpr int fsrs7WeightCount = 34;
using Fsrs7Weights = std::array<double, fsrs7WeightCount>;

inline constexpr Fsrs7Weights fsrs7DefaultWeights = {
    0.1104, 2.2395, 3.9221, 11.7841, 6.1686, 0.6457, 3.6807, 1.9795, 0.0,    1.3826, 0.7024, 0.5999,
    0.8146, 0.6398, 1.0,    1.3207,  0.6707, 3.8668, 0.4416, 0.0934, 1.8631, 0.6162, 1.0869, 0.1567,
    0.0801, 0.2421, 0.9464, 0.1433,  0.7145, 0.0,    0.5667, 0.3734, 0.5333, 0.3048,
};

// Memory of one reviewed item: slow stability (days), difficulty (1–10) and
// fast stability (days). All zeros, with no prior state, means "never seen".
struct Fsrs7MemoryState
{
    double S = 0.0;
    double D = 0.0;
    double S_fast = 0.0;

    [[nodiscard]] QString toString() const;
    bool operator==(const Fsrs7MemoryState&) const = default;
};

} // namespace bw
