#pragma once

#include "platform/state/provider.h"

namespace bw {

// The page the home shell shows: 0 notes, 1 review, 2 statistics,
// 3 settings, 4 plan list. Lives as long as the process: signing out and in
// again shows the page last selected.
extern const platform::StateProvider<int> desktopNavIndexProvider;

namespace navIndex {
inline constexpr int notes = 0;
inline constexpr int review = 1;
inline constexpr int statistics = 2;
inline constexpr int settings = 3;
inline constexpr int planList = 4;
inline constexpr int count = 5;
} // namespace navIndex

} // namespace bw
