#pragma once

#include <QtGlobal>

namespace bw {

// Live tasks per due group of the pending-review list.
struct ReviewGroupCounts
{
    qint64 laterCount = 0;
    qint64 overdueCount = 0;
    qint64 todayCount = 0;
    qint64 soonCount = 0; // due after today and within 72 hours of now

    bool operator==(const ReviewGroupCounts&) const = default;
};

} // namespace bw
