#pragma once

#include <optional>

#include <QDateTime>
#include <QtGlobal>

#include "app/features/algorithm/domain/fsrs7_memory_state.h"
#include "app/features/review/domain/review_plan.h"
#include "app/features/review/domain/review_task.h"

namespace bw {

// The arithmetic of one grading, free of storage and clocks: the caller reads
// the task, the plan, the times and the settings and stores what comes back.
namespace review_grading {

// SM-19 tasks are created with this stability when no score is stored.
inline constexpr double sm19DefaultInitialStability = 3.0;

// What the review-log row of an FSRS-7 grading records.
struct LogValues
{
    int grade = 0;
    std::optional<qint64> previousReviewTime;
    qint64 nextReviewTime = 0;
    qint64 reviewTime = 0;
};

struct Outcome
{
    ReviewTask task;
    std::optional<LogValues> log; // set only for FSRS-7 on an FSRS-7 plan or none
};

// `grade` must not be negative. `now` is the application clock.
[[nodiscard]] Outcome gradeFsrs7(const ReviewTask& task, const std::optional<ReviewPlan>& plan, int grade,
                                 const QDateTime& now, const Fsrs7Weights& weights, double desiredRetention);

// True when the task still holds the untouched default stability before its
// first review, so the personal starting stability replaces it.
[[nodiscard]] bool takesPersonalStability(const ReviewTask& task);

// `now` is the application clock, `systemNow` the clock the due time counts
// from; `personalStability` is used only where takesPersonalStability holds.
[[nodiscard]] ReviewTask gradeSm19(const ReviewTask& task, const ReviewPlan& plan, int grade, const QDateTime& now,
                                   const QDateTime& systemNow, double k, double personalStability);

// Moves to the plan's next fixed stage; past the last one the task is finished.
[[nodiscard]] ReviewTask gradeFixedStages(const ReviewTask& task, const std::optional<ReviewPlan>& plan,
                                          const QDateTime& now);

// Due time after entering stage `index`; none when the plan has no such stage.
[[nodiscard]] std::optional<qint64> stageDueTime(const std::optional<ReviewPlan>& plan, qsizetype index,
                                                 const QDateTime& now);

} // namespace review_grading
} // namespace bw
