#pragma once

#include <cstddef>
#include <optional>

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include "app/features/review/domain/algorithm_type.h"
#include "platform/json/json.h"

namespace bw {

// The review state of one note under one plan (table `user_plan_task`).
struct ReviewTask
{
    std::optional<QString> id;
    std::optional<QString> userId;
    QString planId;
    QString folderId;
    qint64 currentStage = 0;              // index of the plan's next fixed stage
    std::optional<qint64> lastReviewTime; // epoch milliseconds
    std::optional<qint64> nextReviewTime; // absent: finished, never due again
    double stability = 3.0;
    double difficulty = 0.3;
    std::optional<double> stabilityFast;
    qint64 algorithmType = storedValue(AlgorithmType::fsrs7);
    qint64 reviewCount = 0;
    qint64 lapseCount = 0;
    qint64 lastGrade = -1;
    qint64 consecutiveSuccesses = 0;
    qint64 version = 1;
    std::optional<qint64> createTime;
    std::optional<qint64> updateTime;
    std::optional<qint64> deleteTime;

    // No field is defaulted by the writers.
    [[nodiscard]] platform::Json toJson() const;
    [[nodiscard]] platform::Json toServerJson() const;
    // A task from a row or a payload; throws platform::JsonReadError.
    [[nodiscard]] static ReviewTask fromJson(const platform::Json& map);
    [[nodiscard]] QString toString() const; // diagnostics

    bool operator==(const ReviewTask&) const = default;
};

[[nodiscard]] size_t qHash(const ReviewTask& task, size_t seed = 0) noexcept;

// The status tag of a note's task in the notes list.
enum class ReviewStatus { overdue, today, done, none };

// By the system clock's local date: due before today is overdue, due before
// tomorrow is today, else reviewed today is done.
[[nodiscard]] ReviewStatus reviewStatusOf(std::optional<qint64> lastReviewTime, std::optional<qint64> nextReviewTime,
                                          const QDateTime& now = QDateTime::currentDateTime());
// The same against the start of the local day, worked out once for many tasks.
[[nodiscard]] ReviewStatus reviewStatusOf(std::optional<qint64> lastReviewTime, std::optional<qint64> nextReviewTime,
                                          qint64 startOfToday);
[[nodiscard]] qint64 startOfLocalDay(const QDateTime& now);
[[nodiscard]] QString toString(ReviewStatus status); // "ReviewStatus.overdue", …

// Whole days of 24 hours since the task fell due; 0 when not yet due or unscheduled.
[[nodiscard]] qint64 wholeDaysOverdue(std::optional<qint64> nextReviewTime, const QDateTime& now);

} // namespace bw
