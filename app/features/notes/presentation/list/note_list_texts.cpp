#include "app/features/notes/presentation/list/note_list_texts.h"

#include <algorithm>

#include "app/features/review/domain/review_task.h"
#include "platform/core/time_units.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

using platform::dayMs;
using platform::hourMs;
using platform::minuteMs;

QString clockText(qint64 epochMs)
{
    return QDateTime::fromMSecsSinceEpoch(epochMs).toString(u"HH:mm"_s);
}

} // namespace

QString noteRelativeTime(std::optional<qint64> epochMs, const QDateTime& now)
{
    if (!epochMs)
        return {};
    const qint64 d = now.toMSecsSinceEpoch() - *epochMs;
    if (d < minuteMs)
        return u"刚刚"_s;
    if (d < hourMs)
        return QString::number(d / minuteMs) + u" 分钟前"_s;
    if (d < dayMs)
        return u"今天 "_s + clockText(*epochMs);
    if (d < 2 * dayMs)
        return u"昨天 "_s + clockText(*epochMs);
    if (d < 30 * dayMs)
        return QString::number(d / dayMs) + u" 天前"_s;
    const QDate date = QDateTime::fromMSecsSinceEpoch(*epochMs).date();
    return QString::number(date.month()) + u'/' + QString::number(date.day());
}

NoteStatusTag noteStatusTag(const FolderPlanTaskVo& row, const QDateTime& now)
{
    switch (reviewStatusOf(row.lastReviewTime, row.nextReviewTime, now)) {
    case ReviewStatus::today:
        return {u"今日待复习"_s, QColor(0xFF60A5FA)};
    case ReviewStatus::overdue: {
        const qint64 late = wholeDaysOverdue(row.nextReviewTime, now);
        return {u"已逾期 "_s + QString::number(late) + u" 天"_s, QColor(0xFFF87171)};
    }
    case ReviewStatus::done:
        return {u"今日已复习"_s, QColor(0xFF4ADE80)};
    case ReviewStatus::none:
        break;
    }
    return {};
}

QString noteListCountsText(const QList<FolderPlanTaskVo>& rows, const QDateTime& now)
{
    const auto dueToday = std::count_if(rows.begin(), rows.end(), [&](const FolderPlanTaskVo& r) {
        return r.type == ContentType::note
            && reviewStatusOf(r.lastReviewTime, r.nextReviewTime, now) == ReviewStatus::today;
    });
    return u"共 "_s + QString::number(rows.size()) + u" 项 · 今日待复习 "_s + QString::number(dueToday);
}

QList<FolderPlanTaskVo> sortedNotes(QList<FolderPlanTaskVo> notes, bool byReviewTime)
{
    if (byReviewTime) {
        std::stable_sort(notes.begin(), notes.end(), [](const FolderPlanTaskVo& a, const FolderPlanTaskVo& b) {
            if (!a.nextReviewTime || !b.nextReviewTime)
                return a.nextReviewTime.has_value() && !b.nextReviewTime.has_value();
            return *a.nextReviewTime < *b.nextReviewTime;
        });
        return notes;
    }
    const auto key = [](const FolderPlanTaskVo& r) { return r.updateTime ? r.updateTime : r.createTime; };
    std::stable_sort(notes.begin(), notes.end(), [&](const FolderPlanTaskVo& a, const FolderPlanTaskVo& b) {
        const std::optional<qint64> ka = key(a);
        const std::optional<qint64> kb = key(b);
        if (!ka || !kb)
            return ka.has_value() && !kb.has_value();
        return *ka > *kb;
    });
    return notes;
}

NoteGridColumns noteGridColumns(int windowWidth, double contentWidth)
{
    if (windowWidth >= 1024 && contentWidth >= 640)
        return {2, (contentWidth - noteGridColumnGap) / 2};
    return {1, contentWidth};
}

bool folderCardAccepts(const FolderPlanTaskVo& card, const FolderPlanTaskVo& dragged)
{
    if (!dragged.id || dragged.id->isEmpty() || dragged.id == card.id)
        return false;
    if (dragged.type == ContentType::note)
        return true;
    return card.ancestors.has_value() && !card.ancestors->contains(*dragged.id);
}

NotePlanArguments notePlanArguments(const ReviewPlan& plan, qint64 nowMs)
{
    const bool sm19 = plan.planType == u"sm19"_s;
    return {sm19 ? 0 : 1, sm19 ? std::nullopt : std::optional<qint64>(nowMs), plan.id.value_or(QString())};
}

} // namespace bw
