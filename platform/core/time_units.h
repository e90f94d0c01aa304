#pragma once

#include <cstdint>

namespace bw::platform {

// Times are whole milliseconds since the epoch; a day of them, for day
// arithmetic on stored times (calendar days go through QDateTime).
inline constexpr std::int64_t minuteMs = 60'000;
inline constexpr std::int64_t hourMs = 60 * minuteMs;
inline constexpr std::int64_t dayMs = 24 * hourMs;
inline constexpr std::int64_t secondsPerDay = dayMs / 1000;

} // namespace bw::platform
