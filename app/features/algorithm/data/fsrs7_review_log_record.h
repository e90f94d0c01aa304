#pragma once

#include <optional>

#include <QString>
#include <QtGlobal>

#include "platform/json/json.h"

namespace bw {

// One completed FSRS-7 review (table review_log), the training input.
struct Fsrs7ReviewLogRecord
{
    std::optional<QString> id;
    QString userId;
    QString taskId;
    QString folderId;
    std::optional<QString> planId;
    qint64 algorithmType = 1;
    qint64 grade = -1;            // 0–5 as the caller graded
    std::optional<int> rating;    // 1..4 from the grade
    std::optional<double> deltaT; // days since the previous review; none on the first
    qint64 reviewTime = 0;        // epoch milliseconds
    std::optional<qint64> nextReviewTime;
    std::optional<qint64> createTime;
    std::optional<qint64> updateTime;
    std::optional<qint64> deleteTime;

    // Negative grades have no rating; 0 and 1 are Again, 4 and above Easy.
    [[nodiscard]] static std::optional<int> ratingFromGrade(qint64 grade);

    [[nodiscard]] static Fsrs7ReviewLogRecord fromCompletion(const QString& noteId, qint64 grade, const QString& id,
                                                             std::optional<qint64> previousReviewTime,
                                                             std::optional<qint64> nextReviewTime, qint64 reviewTime,
                                                             const std::optional<QString>& planId,
                                                             const QString& taskId, const QString& userId);

    [[nodiscard]] platform::Json toJson() const;
    [[nodiscard]] platform::Json toServerJson() const;
    // From a row or a service map. A missing review time is the application
    // clock's now. Throws platform::JsonReadError when a grade, rating,
    // algorithm type or elapsed days is present but not a number.
    [[nodiscard]] static Fsrs7ReviewLogRecord fromJson(const platform::Json& map);
    // The rating column as fromJson reads it; throws platform::JsonReadError.
    [[nodiscard]] static std::optional<int> readRating(const platform::Field& f);
    [[nodiscard]] QString toString() const;

    bool operator==(const Fsrs7ReviewLogRecord&) const = default;
};

} // namespace bw
