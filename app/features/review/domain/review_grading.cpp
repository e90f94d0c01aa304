/*
 * Works out a task's state after a review under FSRS-7, SM-19 or a plan's fixed stages. Each
 * grading function builds on `reviewed`, which copies the task and advances the shared fields,
 * then sets the due time and the fields of its own schedule. The task passed in is left unchanged
 * and nothing is stored, so the caller must save the returned task and, for FSRS-7, any log values
 * that come with it.
 */
#include "app/features/review/domain/review_grading.h"

#include <algorithm>
#include <cmath>

#include <QDate>
#include <QTime>

#include "app/features/algorithm/domain/fsrs7_scheduler.h"
#include "app/utils/sm19/sm19_algorithm.h"
#include "platform/core/time_units.h"

namespace bw::review_grading {

using namespace Qt::StringLiterals;

namespace {

using platform::dayMs;
using platform::hourMs;
using platform::minuteMs;
// Two gradings closer than this still count one second apart.
constexpr qint64 minElapsedMs = 1000;
// A streak of this many successes starts over.
constexpr qint64 streakLength = 5;

// One grade in FSRS-7 terms: `rating` (1 to 4) picks the candidate state, `storedGrade` becomes
// the task's last grade and `minIntervalDays` is the shortest wait allowed.
struct Rating
{
    int rating;
    qint64 storedGrade;
    double minIntervalDays;
};

// Folds the 0-5 scale into four ratings: 0 and 1 are both stored as 0, 4 and 5 both as 5.
Rating ratingOf(int grade)
{
    if (grade <= 1)
        return {1, 0, 1.0 / 144.0}; // Again: at least 10 minutes
    if (grade == 2)
        return {2, 2, 0.5};
    if (grade == 3)
        return {3, 3, 1.0};
    return {4, 5, 2.0};
}

const Fsrs7ItemState& candidate(const Fsrs7NextStates& states, int rating)
{
    switch (rating) {
    case 1:
        return states.again;
    case 2:
        return states.hard;
    case 3:
        return states.good;
    default:
        return states.easy;
    }
}

// From 0 the stored streak runs 1, 2, 3, 4, and the fifth success stores 0, just as a failure
// does.
qint64 nextStreak(qint64 old, bool success)
{
    if (!success)
        return 0;
    const qint64 next = old + 1;
    return next == streakLength ? 0 : next;
}

// The fields every grading moves on the same way.
ReviewTask reviewed(const ReviewTask& task, qint64 t)
{
    ReviewTask next = task;
    next.lastReviewTime = t;
    next.reviewCount = task.reviewCount + 1;
    next.version = task.version + 1;
    next.updateTime = t;
    // Grading a soft-deleted task makes it live again.
    next.deleteTime.reset();
    return next;
}

} // namespace

Outcome gradeFsrs7(const ReviewTask& task, const std::optional<ReviewPlan>& plan, int grade, const QDateTime& now,
                   const Fsrs7Weights& weights, double desiredRetention)
{
    const Rating rating = ratingOf(grade);
    const qint64 t = now.toMSecsSinceEpoch();

    const bool isFirstReview = task.reviewCount == 0;
    // A first review passes no prior state, so the task's initial stability and difficulty are not
    // used. Later on, a missing fast stability is taken as 0.8 of the main one: 10 gives 8.
    std::optional<Fsrs7MemoryState> prior;
    if (!isFirstReview)
        prior = Fsrs7MemoryState{task.stability, task.difficulty, task.stabilityFast.value_or(0.8 * task.stability)};
    double elapsedDays = 0.0;
    // The floor also covers a clock that was set back, where the difference would be negative.
    if (!isFirstReview && task.lastReviewTime)
        elapsedDays = static_cast<double>(std::max(t - *task.lastReviewTime, minElapsedMs))
            / static_cast<double>(dayMs);

    // `chosen` must be a copy: `candidate` returns a reference into a temporary that ends with
    // this statement.
    const Fsrs7ItemState chosen = candidate(
        Fsrs7Scheduler::nextStatesWithElapsedDays(weights, prior, elapsedDays, desiredRetention), rating.rating);
    // The rating's floor replaces a shorter interval: grade 3 with 0.4 days from the scheduler
    // waits 1 day.
    const double interval = chosen.interval < rating.minIntervalDays ? rating.minIntervalDays : chosen.interval;
    const qint64 due = Fsrs7CallingRules::intervalToDueDate(interval, now).toMSecsSinceEpoch();

    ReviewTask next = reviewed(task, t);
    next.nextReviewTime = due;
    next.stability = chosen.state.S;
    next.difficulty = chosen.state.D;
    next.stabilityFast = chosen.state.S_fast;
    next.algorithmType = storedValue(AlgorithmType::fsrs7);
    next.lapseCount = task.lapseCount + (rating.rating == 1 ? 1 : 0);
    next.lastGrade = rating.storedGrade;
    next.consecutiveSuccesses = nextStreak(task.consecutiveSuccesses, rating.rating >= 3);

    // The log keeps the grade as given, the task the folded one: grade 4 is logged as 4 but stored
    // as 5.
    Outcome outcome{next, std::nullopt};
    if (!plan || plan->planType == u"fsrs7"_s)
        outcome.log = LogValues{grade, task.lastReviewTime, due, t};
    return outcome;
}

bool takesPersonalStability(const ReviewTask& task)
{
    return task.reviewCount == 0 && std::abs(task.stability - sm19DefaultInitialStability) < 0.01;
}

ReviewTask gradeSm19(const ReviewTask& task, const ReviewPlan& plan, int grade, const QDateTime& now,
                     const QDateTime& systemNow, double k, double personalStability)
{
    const qint64 t = now.toMSecsSinceEpoch();
    // No lower bound, as the scheduler clamps what it is given.
    const double elapsedDays = task.lastReviewTime
        ? static_cast<double>(t - *task.lastReviewTime) / static_cast<double>(dayMs)
        : 0.0;
    double stability = task.stability;
    // A personal value within 0.01 of the default changes nothing; the task then keeps its own
    // stability.
    if (takesPersonalStability(task) && std::abs(personalStability - sm19DefaultInitialStability) > 0.01)
        stability = personalStability;
    const Sm19Result result = Sm19Algorithm::calculateNextReview(static_cast<int>(task.lapseCount), grade,
                                                                 task.reviewCount == 0, task.difficulty, stability,
                                                                 elapsedDays, k, plan.targetR, systemNow);

    ReviewTask next = reviewed(task, t);
    // The due time counts from `systemNow`, while the review and update times come from `now`.
    next.nextReviewTime = result.nextReviewTime.toMSecsSinceEpoch();
    next.stability = result.stability;
    next.difficulty = result.difficulty;
    next.algorithmType = storedValue(AlgorithmType::sm19);
    next.lapseCount = task.lapseCount + result.lapseIncrement;
    next.lastGrade = grade;
    next.consecutiveSuccesses = nextStreak(task.consecutiveSuccesses, grade >= 3);
    return next;
}

// Takes no grade: each review moves one stage on. A task at stage 0 gets its due time from
// `stages[1]`, and an index past the end leaves it without one.
ReviewTask gradeFixedStages(const ReviewTask& task, const std::optional<ReviewPlan>& plan, const QDateTime& now)
{
    const qint64 stage = task.currentStage + 1;
    ReviewTask next = reviewed(task, now.toMSecsSinceEpoch());
    next.currentStage = stage;
    next.nextReviewTime = stageDueTime(plan, stage, now);
    next.consecutiveSuccesses = 0;
    return next;
}

std::optional<qint64> stageDueTime(const std::optional<ReviewPlan>& plan, qsizetype index, const QDateTime& now)
{
    if (!plan || index < 0 || index >= plan->stages.size())
        return std::nullopt;
    const PlanStages& stage = plan->stages[index];
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // Units other than months add a fixed span: 2 weeks is 14 times 24 hours, even across a clock
    // change.
    if (stage.unit == u"minute"_s)
        return nowMs + stage.value * minuteMs;
    if (stage.unit == u"hour"_s)
        return nowMs + stage.value * hourMs;
    if (stage.unit == u"week"_s)
        return nowMs + stage.value * 7 * dayMs;
    if (stage.unit == u"month"_s) {
        // Day overflow rolls into the next month: 31 January + 1 month is 3 March.
        const QDate today = now.date();
        const QDate first = QDate(today.year(), today.month(), 1).addMonths(static_cast<int>(stage.value));
        // A month stage falls due at local midnight; the time of day is dropped.
        return QDateTime(first.addDays(today.day() - 1), QTime(0, 0)).toMSecsSinceEpoch();
    }
    return nowMs + stage.value * dayMs; // "day" and any unit we do not know
}

} // namespace bw::review_grading
