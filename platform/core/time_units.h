#pragma once

#include <cstdint>

namespace bw::platform {

// Times are whole milliseconds since the epoch; a day of them, for day
// arithmetic on stored times (calendar days go through QDateTime).
inline constexpr std::int64_t dayMs = 86'400'000;
inline constexpr std::int64_t secondsPerDay = 86'400;

} // namespace bw::platform
