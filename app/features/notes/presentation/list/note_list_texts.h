#pragma once

#include <optional>

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

#include "app/features/notes/domain/folder_plan_task_vo.h"
#include "app/features/review/domain/review_plan.h"

namespace bw {

// "刚刚", "5 分钟前", "今天 09:05", "昨天 23:10", "3 天前" or "3/5": elapsed time,
// not calendar days. None gives the empty text.
[[nodiscard]] QString noteRelativeTime(std::optional<qint64> epochMs, const QDateTime& now);

// The pill after a note's title; empty text when the note has none.
struct NoteStatusTag
{
    QString text;
    QColor colour;
    bool operator==(const NoteStatusTag&) const = default;
};

[[nodiscard]] NoteStatusTag noteStatusTag(const FolderPlanTaskVo& row, const QDateTime& now);

// "共 N 项 · 今日待复习 M" over this folder's rows only.
[[nodiscard]] QString noteListCountsText(const QList<FolderPlanTaskVo>& rows, const QDateTime& now);

// Notes by next review time (unscheduled last), else by update time (then
// creation time) latest first; equal keys keep the folder list's order.
[[nodiscard]] QList<FolderPlanTaskVo> sortedNotes(QList<FolderPlanTaskVo> notes, bool byReviewTime);

struct NoteGridColumns
{
    int count = 1;
    double cellWidth = 0;
    bool operator==(const NoteGridColumns&) const = default;
};

inline constexpr double noteGridColumnGap = 20;
inline constexpr double noteGridRowGap = 24;
inline constexpr double noteListRowGap = 10;

[[nodiscard]] NoteGridColumns noteGridColumns(int windowWidth, double contentWidth);

// Whether a folder card takes the dragged row: not itself, and never a folder
// into its own descendant (unknown ancestors count as a descendant).
[[nodiscard]] bool folderCardAccepts(const FolderPlanTaskVo& card, const FolderPlanTaskVo& dragged);

// What setting a plan on a note stores: SM-19 gets no next review time (the
// save time is used), any other plan is due now.
struct NotePlanArguments
{
    int algorithmType = 1;
    std::optional<qint64> nextReviewTime;
    QString planId;
    bool operator==(const NotePlanArguments&) const = default;
};

[[nodiscard]] NotePlanArguments notePlanArguments(const ReviewPlan& plan, qint64 nowMs);

} // namespace bw
