#pragma once

#include <QtGlobal>

namespace bw::test {

// One grade of an FSRS-7 task reviewed three times with two lapses: the
// success streak and lapse count it leaves.
struct Fsrs7CounterCase
{
    const char* name;
    qint64 streak;
    int grade;
    qint64 expectStreak;
    qint64 expectLapses;
};

inline constexpr Fsrs7CounterCase fsrs7CounterCases[] = {
    {"good-ends-streak", 4, 3, 0, 2},
    {"easy-extends", 3, 5, 4, 2},
    {"hard-resets", 2, 2, 0, 2},
    {"again-lapses", 2, 0, 0, 3},
};

} // namespace bw::test
