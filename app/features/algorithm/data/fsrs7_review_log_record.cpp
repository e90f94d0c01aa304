/*
 * Builds review records from a finished review or from JSON, and writes them out as a table row or
 * a service map. Both writers go through logKeys, which pairs each row key with its service key
 * and a function for the value. fromJson does not use that table but names the keys itself, so a
 * new field has to be added in both places. The rating is worked out from the grade in
 * fromCompletion alone; fromJson takes the rating it finds.
 */
#include "app/features/algorithm/data/fsrs7_review_log_record.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "app/core/time/time_clock.h"
#include "app/features/algorithm/data/fsrs7_param_profile.h"
#include "platform/json/json_shape.h"
#include "platform/numeric/numeric.h"
#include "platform/core/time_units.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;
using platform::Shape;

namespace {

constexpr qint64 minElapsedMs = 1000;
constexpr double msPerDay = static_cast<double>(platform::dayMs);

// qint64 and std::int64_t can be distinct C++ types of the same width; the cast hands Json the
// fixed-width one.
Json integer(qint64 value)
{
    return Json(static_cast<std::int64_t>(value));
}

using Record = Fsrs7ReviewLogRecord;

// The size must follow the list: too small a number does not compile, too large a one leaves empty
// entries at the end. No function looks at its Shape argument, so a value is the same in both
// shapes and only the keys differ.
constexpr std::array<platform::ShapeKey<Record>, 15> logKeys{{
    {"id", "id", [](const Record& r, Shape) { return platform::jsonText(r.id); }},
    {"user_id", "userId", [](const Record& r, Shape) { return platform::jsonText(r.userId); }},
    {"task_id", "taskId", [](const Record& r, Shape) { return platform::jsonText(r.taskId); }},
    {"folder_id", "folderId", [](const Record& r, Shape) { return platform::jsonText(r.folderId); }},
    {"plan_id", "planId", [](const Record& r, Shape) { return platform::jsonText(r.planId); }},
    {"algorithm_type", "algorithmType", [](const Record& r, Shape) { return integer(r.algorithmType); }},
    {"grade", "grade", [](const Record& r, Shape) { return integer(r.grade); }},
    {"rating", "rating", [](const Record& r, Shape) { return r.rating ? Json(*r.rating) : Json(nullptr); }},
    {"delta_t", "deltaT", [](const Record& r, Shape) { return platform::jsonDouble(r.deltaT); }},
    {"review_time", "reviewTime", [](const Record& r, Shape) { return integer(r.reviewTime); }},
    {"next_review_time", "nextReviewTime", [](const Record& r, Shape) { return platform::jsonInt(r.nextReviewTime); }},
    // The row has no version column; the service always gets 1.
    {"", "version", [](const Record&, Shape) { return Json(1); }},
    {"create_time", "createTime", [](const Record& r, Shape) { return platform::jsonInt(r.createTime); }},
    {"update_time", "updateTime", [](const Record& r, Shape) { return platform::jsonInt(r.updateTime); }},
    {"delete_time", "deleteTime", [](const Record& r, Shape) { return platform::jsonInt(r.deleteTime); }},
}};

template <typename T>
QString optionalNumber(const std::optional<T>& v)
{
    return v ? QString::number(*v) : u"null"_s;
}

} // namespace

// Grades -1, 0, 1, 2, 3, 4 and 5 give none, 1, 1, 2, 3, 4 and 4.
std::optional<int> Fsrs7ReviewLogRecord::ratingFromGrade(qint64 grade)
{
    if (grade < 0)
        return std::nullopt;
    if (grade <= 1)
        return 1;
    if (grade >= 4)
        return 4;
    // Only 2 and 3 get this far, so the narrowing cast loses nothing.
    return static_cast<int>(grade);
}

Fsrs7ReviewLogRecord Fsrs7ReviewLogRecord::fromCompletion(const QString& noteId, qint64 grade, const QString& id,
                                                          std::optional<qint64> previousReviewTime,
                                                          std::optional<qint64> nextReviewTime, qint64 reviewTime,
                                                          const std::optional<QString>& planId, const QString& taskId,
                                                          const QString& userId)
{
    Fsrs7ReviewLogRecord r;
    r.id = id;
    r.userId = userId;
    r.taskId = taskId;
    // The note id is stored under the folder name, in the row and for the service alike.
    r.folderId = noteId;
    r.planId = planId;
    r.algorithmType = 1;
    r.grade = grade;
    r.rating = ratingFromGrade(grade);
    // Without a previous review deltaT stays empty, which is different from an elapsed time of 0.
    if (previousReviewTime) {
        // Equal times, or a previous time later than this one, count as one second, so deltaT is
        // above zero. Reviews 12 hours apart give 43200000 / 86400000 = 0.5 days.
        const qint64 elapsed = std::max(reviewTime - *previousReviewTime, minElapsedMs);
        r.deltaT = static_cast<double>(elapsed) / msPerDay;
    }
    r.reviewTime = reviewTime;
    r.nextReviewTime = nextReviewTime;
    // Both stamps take the review time and not the clock, so the same arguments give the same
    // record.
    r.createTime = reviewTime;
    r.updateTime = reviewTime;
    return r;
}

std::optional<int> Fsrs7ReviewLogRecord::readRating(const platform::Field& f)
{
    // Limits the number to the range of int, not to 1..4. Without the clamp a value like
    // 4294967299 would wrap to 3 in the cast and pass for a real rating.
    if (const auto rating = platform::readTruncated(f))
        return static_cast<int>(std::clamp<qint64>(*rating, INT32_MIN, INT32_MAX));
    return std::nullopt;
}

Json Fsrs7ReviewLogRecord::toJson() const
{
    return platform::writeShape<Record>(*this, logKeys, Shape::row);
}

Json Fsrs7ReviewLogRecord::toServerJson() const
{
    return platform::writeShape<Record>(*this, logKeys, Shape::server);
}

Fsrs7ReviewLogRecord Fsrs7ReviewLogRecord::fromJson(const Json& map)
{
    using platform::field;
    using platform::firstPresent;
    platform::requireObject(map);
    Fsrs7ReviewLogRecord r;
    r.id = platform::readAnyText(field(map, "id"));
    r.userId = platform::readAnyText(firstPresent(map, {"user_id", "userId"})).value_or(QString());
    r.taskId = platform::readAnyText(firstPresent(map, {"task_id", "taskId"})).value_or(QString());
    r.folderId = platform::readAnyText(firstPresent(map, {"folder_id", "folderId"})).value_or(QString());
    // After a read planId is set in each case: a missing plan is held as an empty string, not as
    // an unset optional.
    r.planId = platform::readAnyText(firstPresent(map, {"plan_id", "planId"})).value_or(QString());
    r.algorithmType = platform::readTruncated(firstPresent(map, {"algorithm_type", "algorithmType"})).value_or(1);
    // The fallback of -1 is a grade for which ratingFromGrade gives no rating.
    r.grade = platform::readTruncated(field(map, "grade")).value_or(-1);
    // A missing rating stays empty even when the grade is there.
    r.rating = readRating(field(map, "rating"));
    r.deltaT = platform::readNumber(firstPresent(map, {"delta_t", "deltaT"}));
    const auto reviewTime = fsrs7ParseDateTime(firstPresent(map, {"review_time", "reviewTime"}));
    // Text that is not a date ends up here too, since the date reader returns none for it. Reading
    // such a map twice can therefore give two different review times.
    r.reviewTime = reviewTime ? *reviewTime : TimeClock::instance()->now().toMSecsSinceEpoch();
    r.nextReviewTime = fsrs7ParseDateTime(firstPresent(map, {"next_review_time", "nextReviewTime"}));
    r.createTime = fsrs7ParseDateTime(firstPresent(map, {"create_time", "createTime"}));
    r.updateTime = fsrs7ParseDateTime(firstPresent(map, {"update_time", "updateTime"}));
    r.deleteTime = fsrs7ParseDateTime(firstPresent(map, {"delete_time", "deleteTime"}));
    return r;
}

QString Fsrs7ReviewLogRecord::toString() const
{
    const QString delta = deltaT ? QString::fromStdString(platform::shortestDoubleText(*deltaT)) : u"null"_s;
    // One arg call with all six texts fills the markers in a single pass, so a %1 inside a task id
    // stays as it is.
    return u"Fsrs7ReviewLogRecord(id: %1, task: %2, grade: %3, rating: %4, deltaT: %5, alg: %6)"_s.arg(
        id.value_or(u"null"_s), taskId, QString::number(grade), optionalNumber(rating), delta,
        QString::number(algorithmType));
}

} // namespace bw
