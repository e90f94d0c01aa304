/*
 * Converts review tasks to and from JSON and judges how a task stands against the calendar day.
 * One key table serves both the row and the service shape, so a new field has to be added there,
 * in `fromJson` and in `qHash`. The status functions work on epoch milliseconds and first reduce
 * the clock to the start of the local day; they read no clock themselves.
 */
#include "app/features/review/domain/review_task.h"

#include <algorithm>
#include <array>

#include <QHashFunctions>

#include "app/features/review/domain/review_plan.h"
#include "platform/json/json_shape.h"
#include "platform/core/time_units.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;
using platform::Shape;

namespace {

Json integer(qint64 value)
{
    return Json(static_cast<std::int64_t>(value));
}

constexpr std::array<platform::ShapeKey<ReviewTask>, 19> taskKeys{{
    {"id", "id", [](const ReviewTask& t, Shape) { return platform::jsonText(t.id); }},
    {"user_id", "userId", [](const ReviewTask& t, Shape) { return platform::jsonText(t.userId); }},
    {"plan_id", "planId", [](const ReviewTask& t, Shape) { return platform::jsonText(t.planId); }},
    {"folder_id", "folderId", [](const ReviewTask& t, Shape) { return platform::jsonText(t.folderId); }},
    {"current_stage", "currentStage", [](const ReviewTask& t, Shape) { return integer(t.currentStage); }},
    {"last_review_time", "lastReviewTime",
     [](const ReviewTask& t, Shape) { return platform::jsonInt(t.lastReviewTime); }},
    {"next_review_time", "nextReviewTime",
     [](const ReviewTask& t, Shape) { return platform::jsonInt(t.nextReviewTime); }},
    {"stability", "stability", [](const ReviewTask& t, Shape) { return platform::jsonDouble(t.stability); }},
    {"difficulty", "difficulty", [](const ReviewTask& t, Shape) { return platform::jsonDouble(t.difficulty); }},
    {"stability_fast", "stabilityFast",
     [](const ReviewTask& t, Shape) { return platform::jsonDouble(t.stabilityFast); }},
    {"algorithm_type", "algorithmType", [](const ReviewTask& t, Shape) { return integer(t.algorithmType); }},
    {"review_count", "reviewCount", [](const ReviewTask& t, Shape) { return integer(t.reviewCount); }},
    {"lapse_count", "lapseCount", [](const ReviewTask& t, Shape) { return integer(t.lapseCount); }},
    {"last_grade", "lastGrade", [](const ReviewTask& t, Shape) { return integer(t.lastGrade); }},
    {"consecutive_successes", "consecutiveSuccesses",
     [](const ReviewTask& t, Shape) { return integer(t.consecutiveSuccesses); }},
    {"version", "version", [](const ReviewTask& t, Shape) { return integer(t.version); }},
    {"create_time", "createTime", [](const ReviewTask& t, Shape) { return platform::jsonInt(t.createTime); }},
    {"update_time", "updateTime", [](const ReviewTask& t, Shape) { return platform::jsonInt(t.updateTime); }},
    {"delete_time", "deleteTime", [](const ReviewTask& t, Shape) { return platform::jsonInt(t.deleteTime); }},
}};

// Under the service key the value must already be an integer; only the row
// key's value may be any number, truncated toward zero.
qint64 readCounter(const Json& map, std::string_view serviceKey, std::string_view rowKey, qint64 fallback)
{
    // The service key is tried first. With only the row key present, 2.9 reads as 2; with neither,
    // the fallback is used.
    if (const auto n = platform::readInteger(platform::field(map, serviceKey)))
        return *n;
    return platform::readTruncated(platform::field(map, rowKey)).value_or(fallback);
}

QString optionalText(const std::optional<QString>& v)
{
    return v.value_or(u"null"_s);
}

template <typename T>
QString optionalNumber(const std::optional<T>& v)
{
    return v ? QString::number(*v) : u"null"_s;
}

} // namespace

// Unlike `ReviewPlan`, a task gets no time filled in for a missing one, so creation and update
// times must be set before writing.
Json ReviewTask::toJson() const
{
    return platform::writeShape<ReviewTask>(*this, taskKeys, Shape::row);
}

Json ReviewTask::toServerJson() const
{
    return platform::writeShape<ReviewTask>(*this, taskKeys, Shape::server);
}

// Counters and most other fields look for the service key first, but the user id, fast stability
// and algorithm type look for the row key first. The order matters only for a map that holds both.
ReviewTask ReviewTask::fromJson(const Json& map)
{
    using platform::field;
    using platform::firstPresent;
    platform::requireObject(map);
    ReviewTask t;
    t.id = platform::readAnyText(field(map, "id"));
    t.userId = platform::readAnyText(firstPresent(map, {"user_id", "userId"}));
    t.planId = platform::readAnyText(firstPresent(map, {"planId", "plan_id"})).value_or(QString());
    t.folderId = platform::readAnyText(firstPresent(map, {"folderId", "folder_id"})).value_or(QString());
    t.currentStage = readCounter(map, "currentStage", "current_stage", 0);
    t.lastReviewTime = ReviewPlan::parseDateTime(firstPresent(map, {"lastReviewTime", "last_review_time"}));
    t.nextReviewTime = ReviewPlan::parseDateTime(firstPresent(map, {"nextReviewTime", "next_review_time"}));
    // Equals `sm19DefaultInitialStability`, so an unreviewed task read without a stability still
    // passes `takesPersonalStability`.
    t.stability = platform::readNumber(field(map, "stability")).value_or(3.0);
    t.difficulty = platform::readNumber(field(map, "difficulty")).value_or(0.3);
    // Left empty when absent; `gradeFsrs7` then derives it from the main stability.
    t.stabilityFast = platform::readNumber(firstPresent(map, {"stability_fast", "stabilityFast"}));
    // The fallback 1 is FSRS-7. The number is kept as read, even if it matches no `AlgorithmType`.
    t.algorithmType = platform::readTruncated(firstPresent(map, {"algorithm_type", "algorithmType"})).value_or(1);
    t.reviewCount = readCounter(map, "reviewCount", "review_count", 0);
    t.lapseCount = readCounter(map, "lapseCount", "lapse_count", 0);
    // -1 stands for no grade yet, since 0 is a real grade.
    t.lastGrade = readCounter(map, "lastGrade", "last_grade", -1);
    t.consecutiveSuccesses = readCounter(map, "consecutiveSuccesses", "consecutive_successes", 0);
    t.version = platform::readTruncated(field(map, "version")).value_or(1);
    t.createTime = ReviewPlan::parseDateTime(firstPresent(map, {"createTime", "create_time"}));
    t.updateTime = ReviewPlan::parseDateTime(firstPresent(map, {"updateTime", "update_time"}));
    t.deleteTime = ReviewPlan::parseDateTime(firstPresent(map, {"deleteTime", "delete_time"}));
    return t;
}

QString ReviewTask::toString() const
{
    // One `arg` call with all the texts replaces the markers in a single pass, so a "%1" inside an
    // id is not expanded.
    return u"ReviewTask(id: %1, folderId: %2, stability: %3, difficulty: %4, stabilityFast: %5, algorithm: %6, nextReviewTime: %7)"_s
        .arg(optionalText(id), folderId, QString::number(stability), QString::number(difficulty),
             optionalNumber(stabilityFast), QString::number(algorithmType), optionalNumber(nextReviewTime));
}

size_t qHash(const ReviewTask& t, size_t seed) noexcept
{
    // A missing value hashes to a fixed number, so two tasks that lack the same field still hash
    // alike.
    const auto opt = [](const auto& v) {
        using ::qHash;
        // The `qHash` overloads in `bw` hide the global ones, and argument lookup does not help
        // for plain integers, so they are brought in by name.
        return v ? qHash(*v) : size_t{0x9e3779b9};
    };
    return qHashMulti(seed, opt(t.id), opt(t.userId), t.planId, t.folderId, t.currentStage, opt(t.lastReviewTime),
                      opt(t.nextReviewTime), t.stability, t.difficulty, opt(t.stabilityFast), t.algorithmType,
                      t.reviewCount, t.lapseCount, t.lastGrade, t.consecutiveSuccesses, t.version, opt(t.createTime),
                      opt(t.updateTime), opt(t.deleteTime));
}

// Finds the day's start anew on each call; for a long list, compute it once and use the overload
// that takes it.
ReviewStatus reviewStatusOf(std::optional<qint64> lastReviewTime, std::optional<qint64> nextReviewTime,
                            const QDateTime& now)
{
    return reviewStatusOf(lastReviewTime, nextReviewTime, startOfLocalDay(now));
}

qint64 startOfLocalDay(const QDateTime& now)
{
    // Converting to local time first decides which day it is: 23:30 UTC in a zone two hours ahead
    // already belongs to the next day. `startOfDay` also copes with days on which midnight is
    // skipped.
    return now.toLocalTime().date().startOfDay().toMSecsSinceEpoch();
}

// The order of the tests sets the priority: a task reviewed today but due again today is `today`,
// not `done`. The ranges are half-open: with `startOfToday` at 0, due -1 is overdue and due 0 is
// today, while a due time of exactly `startOfTomorrow` is neither.
ReviewStatus reviewStatusOf(std::optional<qint64> lastReviewTime, std::optional<qint64> nextReviewTime,
                            qint64 startOfToday)
{
    const qint64 startOfTomorrow = startOfToday + platform::dayMs;
    if (nextReviewTime && *nextReviewTime < startOfToday)
        return ReviewStatus::overdue;
    if (nextReviewTime && *nextReviewTime < startOfTomorrow)
        return ReviewStatus::today;
    if (lastReviewTime && *lastReviewTime >= startOfToday)
        return ReviewStatus::done;
    return ReviewStatus::none;
}

qint64 wholeDaysOverdue(std::optional<qint64> nextReviewTime, const QDateTime& now)
{
    if (!nextReviewTime)
        return 0;
    // Counts full 24-hour spans, not calendar days: 36 hours late gives 1, and a future due time
    // is clamped to 0. A task due at 23:00 yesterday is therefore `overdue` at 01:00 with 0 whole
    // days.
    return std::max<qint64>(0, now.toMSecsSinceEpoch() - *nextReviewTime) / platform::dayMs;
}

QString toString(ReviewStatus status)
{
    switch (status) {
    case ReviewStatus::overdue:
        return u"ReviewStatus.overdue"_s;
    case ReviewStatus::today:
        return u"ReviewStatus.today"_s;
    case ReviewStatus::done:
        return u"ReviewStatus.done"_s;
    // Leaves the switch for the final return, which also answers for a value outside the enum.
    // Without a `default` label, compilers can warn when a new status is not handled.
    case ReviewStatus::none:
        break;
    }
    return u"ReviewStatus.none"_s;
}

} // namespace bw
