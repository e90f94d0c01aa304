#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include "app/features/algorithm/domain/fsrs7_memory_state.h"
#include "platform/json/json.h"

namespace bw {

// Retrievability shown in the browser and the pending list: 1.0 without a
// review, 0.0 for a stability of zero or less, else e^(-days / max(S, 0.001)).
[[nodiscard]] double retrievability(std::optional<qint64> lastReviewTime, double stability, qint64 nowMs);

// What a task shows: an FSRS-7 task (algorithm type 1) the recall of the model
// that schedules it, its forgetting curve over the stored stability, fast
// stability (0.8 S when none is stored, as its grading reads it) and
// difficulty with the given weights; every other task e^(-days / S) as above.
// Without a review 1.0, and 0.0 for a stability of zero or less, either way.
[[nodiscard]] double taskRetrievability(qint64 algorithmType, std::optional<qint64> lastReviewTime, double stability,
                                        std::optional<double> stabilityFast, double difficulty, qint64 nowMs,
                                        const Fsrs7Weights& weights = fsrs7DefaultWeights);

// The FSRS-7 weights its scheduler takes for a note's task.
using Fsrs7WeightsOfNote = std::function<Fsrs7Weights(const QString& noteId)>;

// A row of the pending-review list: a live task with its note's title, the
// note's parent and the plan's name.
struct ReviewTaskVO
{
    std::optional<QString> id;
    QString folderId;
    std::optional<qint64> nextReviewTime;
    double stability = 1.0;
    std::optional<double> stabilityFast;
    double difficulty = 0.3;
    qint64 algorithmType = 1;
    qint64 reviewCount = 0;
    qint64 lapseCount = 0;
    double retrievability = 1.0; // computed once, when the row is read
    std::optional<qint64> createTime;
    std::optional<qint64> updateTime;
    QString noteTitle; // the note's stored name, unchanged
    QString parentFolderId;
    QString planName;

    // Strict about kinds: a non-null column of another kind throws
    // platform::JsonReadError.
    // Without weightsOf an FSRS-7 task's curve takes the default weights.
    [[nodiscard]] static ReviewTaskVO fromRow(const platform::Json& row, qint64 nowMs,
                                              const Fsrs7WeightsOfNote& weightsOf = {});
    [[nodiscard]] static ReviewTaskVO fromRow(const platform::Json& row); // system clock

    bool operator==(const ReviewTaskVO&) const = default;
};

// Where the pending list stands: the due time and id of its last row read.
struct PendingPageCursor
{
    std::optional<qint64> nextReviewTime; // none: an unscheduled row
    QString id;
    bool operator==(const PendingPageCursor&) const = default;
};

} // namespace bw
