/*
 * Builds the small rows of review metadata (schedule, metrics, creation time) and checks their
 * texts and geometry. Chip positions are compared with those of neighbouring chips, so no text
 * width is fixed here.
 */
#include <gtest/gtest.h>

#include "app/features/review/presentation/review_meta_rows.h"

using namespace Qt::StringLiterals;

namespace bw {
namespace {

TEST(ReviewMetaRows, ScheduleShowsUnscheduledAndOnlyThePlanGivesWay)
{
    ReviewMetaSchedule row(u"一个很长很长很长很长很长的复习计划名称"_s, 1, std::nullopt);
    EXPECT_EQ(row.timeText(), u"下次复习 尚未安排"_s);
    EXPECT_EQ(row.algorithmText(), u"FSRS-7"_s);
    row.resize(row.sizeHint());
    EXPECT_EQ(row.shownPlanLabel(), u"一个很长很长很长很长很长的复习计划名称"_s);
    // Sixty pixels above the minimum is too narrow for the long plan name, which is then elided.
    row.resize(row.minimumSizeHint().width() + 60, row.height());
    EXPECT_TRUE(row.shownPlanLabel().endsWith(u"…"_s));
    EXPECT_EQ(ReviewMetaSchedule(QString(), 0, std::nullopt).algorithmText(), u"SM-19"_s);
}

TEST(ReviewMetaRows, MetricsWrapWhenNarrow)
{
    ReviewMetricsRow row({1, 10, std::nullopt, 5, 0.95, 4, 1});
    ASSERT_EQ(row.chips().size(), 6);
    const QList<QRectF> wide = row.chipRects(2000);
    EXPECT_DOUBLE_EQ(wide.back().top(), 0);
    EXPECT_DOUBLE_EQ(wide[1].left(), wide[0].right() + 8);
    const QList<QRectF> narrow = row.chipRects(160);
    EXPECT_GT(narrow.back().top(), 0);
    // At 160 pixels the second chip already starts a new line, 6 pixels below the first.
    EXPECT_DOUBLE_EQ(narrow[1].top(), narrow[0].bottom() + 6);
    EXPECT_GT(row.heightForWidth(160), row.heightForWidth(2000));
}

TEST(ReviewMetaRows, MissingCreateTimeLeavesNoTrace)
{
    EXPECT_EQ(ReviewMetaCreateTime(std::nullopt).sizeHint(), QSize(0, 0));
    // Built in local time, as the row prints local time.
    ReviewMetaCreateTime shown(QDateTime(QDate(2026, 3, 7), QTime(9, 5)).toMSecsSinceEpoch());
    EXPECT_EQ(shown.text(), u"创建于 2026-03-07 09:05"_s);
    EXPECT_GT(shown.sizeHint().width(), 0);
}

} // namespace
} // namespace bw
