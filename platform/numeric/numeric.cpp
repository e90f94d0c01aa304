/*
 * Brings a double into other forms: an integer only after a range check, and text that still reads
 * as a floating value.
 */
#include "platform/numeric/numeric.h"

#include <charconv>
#include <limits>

namespace bw::platform {

bool roundToInt64(double x, std::int64_t& out) noexcept
{
    if (!std::isfinite(x))
        return false;
    const double r = std::round(x);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (r >= 9223372036854775808.0 || r < -9223372036854775808.0)
        return false;
    // Within range by now; casting a larger double would be undefined.
    out = static_cast<std::int64_t>(r);
    return true;
}

std::string shortestDoubleText(double x)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
    std::string text(buffer, result.ptr);
    // 2.0 prints as "2" and becomes "2.0"; 1e+30 stays as it is.
    if (std::isfinite(x) && text.find_first_of(".eE") == std::string::npos)
        text += ".0";
    return text;
}

} // namespace bw::platform
