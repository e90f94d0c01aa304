/*
 * Turns a row of the pending-review list into a value object and works out its recall figure on
 * the way. The row reader hands the columns it has just read to a chooser, which takes the FSRS-7
 * forgetting curve when the task has what that curve needs and a plain exponential decay
 * otherwise. Time and weights are passed in, except in the short overload, which reads the system
 * clock.
 */
#include "app/features/review/domain/review_task_vo.h"

#include <algorithm>
#include <cmath>

#include "app/features/algorithm/domain/fsrs7_scheduler.h"
#include "app/features/review/domain/algorithm_type.h"
#include "platform/core/time_units.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::field;

namespace {

// A review stamped ahead of the system clock (the simulated application clock
// shifts whole days) would give more than 1; it counts as just now.
double elapsedDaysSince(qint64 lastReviewTime, qint64 nowMs)
{
    return std::max(0.0, static_cast<double>(nowMs - lastReviewTime) / static_cast<double>(platform::dayMs));
}

} // namespace

double retrievability(std::optional<qint64> lastReviewTime, double stability, qint64 nowMs)
{
    // Tested before the stability, so a task without a review gives 1.0 even when its stability is
    // zero.
    if (!lastReviewTime)
        return 1.0;
    if (stability <= 0.0)
        return 0.0;
    // A review 6 days ago with a stability of 3 gives e^-2, about 0.135.
    return std::exp(-elapsedDaysSince(*lastReviewTime, nowMs) / std::max(stability, 0.001));
}

double taskRetrievability(qint64 algorithmType, std::optional<qint64> lastReviewTime, double stability,
                          std::optional<double> stabilityFast, double difficulty, qint64 nowMs,
                          const Fsrs7Weights& weights)
{
    // The fallback repeats the same two tests, so an FSRS-7 task without a review or a positive
    // stability gets 1.0 or 0.0 from there. Past this point lastReviewTime holds a value.
    if (!isAlgorithm(algorithmType, AlgorithmType::fsrs7) || !lastReviewTime || stability <= 0.0)
        return retrievability(lastReviewTime, stability, nowMs);
    const Fsrs7MemoryState state{stability, difficulty, stabilityFast.value_or(0.8 * stability)};
    return Fsrs7Scheduler::forgettingCurve(weights, state, elapsedDaysSince(*lastReviewTime, nowMs));
}

ReviewTaskVO ReviewTaskVO::fromRow(const platform::Json& row, qint64 nowMs, const Fsrs7WeightsOfNote& weightsOf)
{
    platform::requireObject(row);
    ReviewTaskVO vo;
    vo.id = platform::readText(field(row, "id"));
    vo.folderId = platform::readText(field(row, "folder_id")).value_or(QString());
    vo.nextReviewTime = platform::readInteger(field(row, "next_review_time"));
    // A null stability becomes 1.0 and decays normally, while a stored 0 stays 0 and makes the
    // retrievability 0.0.
    vo.stability = platform::readNumber(field(row, "stability")).value_or(1.0);
    vo.stabilityFast = platform::readNumber(field(row, "stability_fast"));
    vo.difficulty = platform::readNumber(field(row, "difficulty")).value_or(0.3);
    vo.algorithmType = platform::readInteger(field(row, "algorithm_type")).value_or(1);
    vo.reviewCount = platform::readInteger(field(row, "review_count")).value_or(0);
    vo.lapseCount = platform::readInteger(field(row, "lapse_count")).value_or(0);
    // An empty weightsOf would throw if called, and other algorithms ignore the weights, so the
    // lookup is skipped for both.
    const bool curveNeedsWeights = weightsOf && isAlgorithm(vo.algorithmType, AlgorithmType::fsrs7);
    vo.retrievability = taskRetrievability(vo.algorithmType, platform::readInteger(field(row, "last_review_time")),
                                           vo.stability, vo.stabilityFast, vo.difficulty, nowMs,
                                           curveNeedsWeights ? weightsOf(vo.folderId) : fsrs7DefaultWeights);
    vo.createTime = platform::readInteger(field(row, "create_time"));
    vo.updateTime = platform::readInteger(field(row, "update_time"));
    vo.noteTitle = platform::readText(field(row, "note_title")).value_or(u"未命名笔记"_s);
    vo.parentFolderId = platform::readText(field(row, "parent_folder_id")).value_or(QString());
    vo.planName = platform::readText(field(row, "plan_name")).value_or(QString());
    return vo;
}

ReviewTaskVO ReviewTaskVO::fromRow(const platform::Json& row)
{
    return fromRow(row, QDateTime::currentMSecsSinceEpoch());
}

} // namespace bw
