#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace bw::platform {

// max, min and clamp that hand a NaN on. std::fmax/std::fmin drop a NaN and
// std::max(a, NaN) returns a, so a NaN state would silently turn into a bound.
[[nodiscard]] inline double nanMax(double a, double b) noexcept
{
    if (std::isnan(a) || std::isnan(b))
        return std::numeric_limits<double>::quiet_NaN();
    return a < b ? b : a;
}

[[nodiscard]] inline double nanMin(double a, double b) noexcept
{
    if (std::isnan(a) || std::isnan(b))
        return std::numeric_limits<double>::quiet_NaN();
    return b < a ? b : a;
}

[[nodiscard]] inline double nanClamp(double x, double lo, double hi) noexcept
{
    return nanMin(nanMax(x, lo), hi);
}

// x^y with the exact shortcuts the schedulers are defined with: the square,
// the cube and the square root by multiplication and sqrt, so every build
// agrees to the last bit on the common exponents.
[[nodiscard]] inline double power(double x, double y) noexcept
{
    if (y == 0.0 || x == 1.0)
        return 1.0;
    if (y == 2.0)
        return x * x;
    if (y == 3.0)
        return (x * x) * x;
    if (y == 0.5)
        return std::sqrt(x);
    return std::pow(x, y);
}

// Nearest whole number, halves away from zero (std::round is exact for this).
[[nodiscard]] inline double roundHalfAwayFromZero(double x) noexcept
{
    return std::round(x);
}

// The same as a 64-bit integer; false when x is not finite or out of range.
[[nodiscard]] bool roundToInt64(double x, std::int64_t& out) noexcept;

// Shortest decimal text that reads back to the same double; a whole number
// keeps ".0" so the text still reads as a floating value.
[[nodiscard]] std::string shortestDoubleText(double x);

} // namespace bw::platform
