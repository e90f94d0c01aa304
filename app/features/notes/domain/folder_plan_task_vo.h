#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "app/enum/content_type.h"
#include "app/features/notes/domain/folder_child_key.h"
#include "app/features/algorithm/domain/fsrs7_memory_state.h"
#include "app/features/review/domain/review_plan.h"
#include "platform/json/json.h"

namespace bw {

// A row of the notes browser: a folder or note of one parent, with the
// note's live task and its plan.
struct FolderPlanTaskVo
{
    std::optional<QString> id;
    std::optional<QString> parentId;
    ContentType type = ContentType::folder;
    std::optional<QStringList> ancestors;
    qint64 noteAmount = 0;
    qint64 childFolderAmount = 0;
    std::optional<qint64> createTime; // epoch milliseconds
    std::optional<qint64> updateTime;
    std::optional<QString> taskId; // none: no live task
    std::optional<QString> planId;
    QString title; // a note's plain title, a folder's name
    std::optional<QString> planName;
    QList<PlanStages> stages;
    qint64 currentStage = 0;
    std::optional<qint64> lastReviewTime;
    std::optional<qint64> nextReviewTime;
    qint64 algorithmType = 1;
    double stability = 1.0;
    std::optional<double> stabilityFast;
    double difficulty = 0.3;
    qint64 reviewCount = 0;
    qint64 lapseCount = 0;
    bool hasAiCards = false;
    QString preview;
    QString imageUrl;
    // The FSRS-7 curve's weights for this note's task: its own trained ones
    // when the reader resolved them, so the figure agrees with its schedule.
    Fsrs7Weights fsrs7Weights = fsrs7DefaultWeights;

    // Strict about kinds (a non-null column of another kind throws
    // platform::JsonReadError), lenient about bad stages or ancestors text.
    [[nodiscard]] static FolderPlanTaskVo fromRow(const platform::Json& row);

    // Evaluated on every call, by the system clock.
    [[nodiscard]] double retrievability(qint64 nowMs) const;
    [[nodiscard]] double retrievability() const;
    [[nodiscard]] QString toString() const; // diagnostics
    // What orders and counts the row.
    [[nodiscard]] FolderChildKey key() const;

    bool operator==(const FolderPlanTaskVo&) const = default;
};

} // namespace bw
