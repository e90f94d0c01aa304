#include "app/features/notes/presentation/list/note_list_texts.h"

#include <algorithm>
#include <limits>

#include <QFontMetrics>

#include "app/features/notes/domain/folder_child_key.h"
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
    const qint64 startOfToday = startOfLocalDay(now);
    const auto dueToday = std::count_if(rows.begin(), rows.end(), [&](const FolderPlanTaskVo& r) {
        return r.type == ContentType::note
            && reviewStatusOf(r.lastReviewTime, r.nextReviewTime, startOfToday) == ReviewStatus::today;
    });
    return noteListCountsText(rows.size(), dueToday);
}

QString noteListCountsText(qint64 total, qint64 dueToday)
{
    return u"共 "_s + QString::number(total) + u" 项 · 今日待复习 "_s + QString::number(dueToday);
}

QList<FolderPlanTaskVo> sortedNotes(QList<FolderPlanTaskVo> notes, bool byReviewTime)
{
    sortNotes(notes, byReviewTime);
    return notes;
}

NoteGridColumns noteGridColumns(int windowWidth, double contentWidth)
{
    if (windowWidth >= 1024 && contentWidth >= 640)
        return {2, (contentWidth - noteGridColumnGap) / 2};
    return {1, contentWidth};
}

NotePlanArguments notePlanArguments(const ReviewPlan& plan, qint64 nowMs)
{
    const bool sm19 = plan.planType == u"sm19"_s;
    return {sm19 ? 0 : 1, sm19 ? std::nullopt : std::optional<qint64>(nowMs), plan.id.value_or(QString())};
}

QList<CrumbPiece> fitCrumbs(const QStringList& names, const QFontMetrics& normal, const QFontMetrics& last,
                            int separatorWidth, int available)
{
    const int n = int(names.size());
    if (n == 0)
        return {};
    const auto piece = [&](int i, int maxWidth) {
        const QFontMetrics& fm = i == n - 1 ? last : normal;
        const QString text = fm.horizontalAdvance(names[i]) + 1 <= maxWidth
            ? names[i]
            : fm.elidedText(names[i], Qt::ElideRight, std::max(0, maxWidth - 1));
        return CrumbPiece{i, text, fm.horizontalAdvance(text) + 1};
    };
    const auto widthOf = [&](const QList<CrumbPiece>& pieces) {
        int w = int(pieces.size() - 1) * separatorWidth;
        for (const CrumbPiece& p : pieces)
            w += p.width;
        return w;
    };
    const QString gapText = u"…"_s;
    const CrumbPiece gap{-1, gapText, normal.horizontalAdvance(gapText) + 1};
    const int unlimited = std::numeric_limits<int>::max() / 4;
    // The first and the last whole, the middle crumbs from..n-2 cut to cap,
    // and the gap for the ones before from.
    const auto arrange = [&](int from, int cap) {
        QList<CrumbPiece> pieces{piece(0, unlimited)};
        if (from > 1)
            pieces << gap;
        for (int i = from; i < n - 1; ++i)
            pieces << piece(i, cap);
        if (n > 1)
            pieces << piece(n - 1, unlimited);
        return pieces;
    };
    if (widthOf(arrange(1, unlimited)) <= available)
        return arrange(1, unlimited);

    // The width at which a cut keeps the characters of cut: the elision keeps a
    // character only when the width exceeds what it and the ellipsis take, so
    // one pixel over the rounded advance, on top of the pixel a piece adds.
    const auto capKeeping = [&](const QString& cut) { return normal.horizontalAdvance(cut) + 2; };
    // A middle crumb cut below two characters says nothing: rather leave it
    // out. Keep as many of the crumbs nearest the shown folder as fit, at
    // the widest common width that fits.
    const int minMiddle = capKeeping(u"字字…"_s);
    int widest = minMiddle;
    for (int i = 1; i < n - 1; ++i)
        widest = std::max(widest, normal.horizontalAdvance(names[i]) + 1);
    for (int from = 1; from < n - 1; ++from) {
        if (widthOf(arrange(from, minMiddle)) > available)
            continue;
        int lo = minMiddle;
        int hi = widest;
        while (lo < hi) {
            const int mid = (lo + hi + 1) / 2;
            if (widthOf(arrange(from, mid)) <= available)
                lo = mid;
            else
                hi = mid - 1;
        }
        return arrange(from, lo);
    }

    // Only the first and the last stay, with the gap between them; the last
    // keeps as much of its name as it can.
    QList<CrumbPiece> ends = arrange(n - 1, unlimited);
    if (widthOf(ends) <= available)
        return ends;
    const int minEnd = capKeeping(u"字…"_s);
    const int room = available - (widthOf(ends) - ends.front().width - (n > 1 ? ends.back().width : 0));
    if (n == 1) {
        ends.front() = piece(0, std::max(minEnd, room));
        return ends;
    }
    ends.front() = piece(0, std::min(ends.front().width, std::max(minEnd, room - ends.back().width)));
    ends.back() = piece(n - 1, std::max(minEnd, room - ends.front().width));
    return ends;
}

} // namespace bw
