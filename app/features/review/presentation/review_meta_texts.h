#pragma once

#include <optional>

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

#include "app/features/review/domain/review_task_vo.h"

namespace bw {

struct Fsrs7OptimizerState;

// The popup's time line of a task at `now`.
[[nodiscard]] QString nextReviewText(const ReviewTaskVO& task, const QDateTime& now);
// A time not before `now`, in words: 今天 09:05, 明天 …, 3 天后, 12 月 5 日.
[[nodiscard]] QString formatShortTime(const QDateTime& time, const QDateTime& now);

// The plan's name, else the algorithm's own plan label.
[[nodiscard]] QString reviewPlanLabel(qint64 algorithmType, const QString& planName);
// yyyy-MM-dd HH:mm in local time, or "尚未安排".
[[nodiscard]] QString formatReviewDateTime(std::optional<qint64> epochMs);

// How far the on-device FSRS-7 training has come.
[[nodiscard]] QString fsrs7StatusText(const Fsrs7OptimizerState& state);

// One chip of a task's metrics row.
struct ReviewMetricChip
{
    QString text;
    QColor color;
    bool operator==(const ReviewMetricChip&) const = default;
};

struct ReviewMetrics
{
    qint64 algorithmType = 0;
    double stability = 0;
    std::optional<double> stabilityFast;
    double difficulty = 0;
    double retrievability = 0;
    qint64 reviewCount = 0;
    qint64 lapseCount = 0;
};

[[nodiscard]] ReviewMetrics reviewMetricsOf(const ReviewTaskVO& task);
[[nodiscard]] QList<ReviewMetricChip> reviewMetricChips(const ReviewMetrics& metrics);

// The status pill after a task's title in the review list.
struct ReviewStatusTagLook
{
    QString text;
    QColor fill;
    QColor textColor;
    bool operator==(const ReviewStatusTagLook&) const = default;
};

[[nodiscard]] ReviewStatusTagLook reviewStatusTag(const ReviewTaskVO& task, int level, const QDateTime& now);

} // namespace bw
