/*
 * Turns a requested retention into a usable one by replacing, limiting or rounding it.
 */
#include "app/features/algorithm/domain/fsrs7_retention_bounds.h"

#include <cmath>

#include "platform/numeric/numeric.h"

namespace bw {

namespace {
constexpr double minRetention = 0.70;
constexpr double maxRetention = 0.98;
} // namespace

double Fsrs7RetentionBounds::clamp(double value)
{
    // Tested first, so infinity gives the default and not 0.98.
    if (!std::isfinite(value))
        return fsrs7DefaultRetention;
    if (value < minRetention)
        return minRetention;
    if (value > maxRetention)
        return maxRetention;
    // 0.876 becomes 0.88.
    return platform::roundHalfAwayFromZero(value * 100.0) / 100.0;
}

} // namespace bw
