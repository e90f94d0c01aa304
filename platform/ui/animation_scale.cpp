/*
 * Keeps one factor and multiplies animation lengths by it.
 */
#include "platform/ui/animation_scale.h"

#include <cmath>

namespace bw::platform {

namespace {
double s_factor = 1.0; // UI thread only
} // namespace

double AnimationScale::factor()
{
    return s_factor;
}

void AnimationScale::setFactor(double factor)
{
    // NaN fails the comparison too and becomes 0.
    s_factor = factor > 0 ? factor : 0.0;
}

int AnimationScale::scaled(int ms)
{
    // At factor 0.5, 75 ms gives 37.5, rounded to 38.
    return int(std::lround(ms * s_factor));
}

} // namespace bw::platform
