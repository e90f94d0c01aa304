#pragma once

#include <optional>

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "app/features/notes/domain/folder_plan_task_vo.h"
#include "app/features/review/domain/review_plan.h"

class QFontMetrics;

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
[[nodiscard]] QString noteListCountsText(qint64 total, qint64 dueToday);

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

// One piece of a breadcrumb row that has to fit a width: a crumb (its index
// among the names) or the gap (-1, "…") that stands for crumbs left out.
struct CrumbPiece
{
    int index = -1;
    QString text;
    int width = 0; // what the piece takes, the text's advance and one pixel
    bool operator==(const CrumbPiece&) const = default;
};

// The crumbs cut to fit available pixels: the middle ones are cut first, to
// one common width, and those farthest from the shown folder are left out
// behind a gap when that is not enough; the first and the last are kept and
// cut only when nothing else is left. separatorWidth is what one
// separator takes with the spacing around it; last is the last crumb's font.
[[nodiscard]] QList<CrumbPiece> fitCrumbs(const QStringList& names, const QFontMetrics& normal,
                                          const QFontMetrics& last, int separatorWidth, int available);

} // namespace bw
