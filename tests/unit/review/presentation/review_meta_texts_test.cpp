/*
 * Checks the texts and colours that describe a review task: times, plan labels, optimizer status,
 * metric chips and the status tag. All are computed from plain values, with no widget involved.
 * Functions that depend on the current time are given the constant `now`, 10:00 on 7 March 2026 at
 * UTC+8, so their results do not change with the day the tests run.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "app/features/algorithm/optimizer/fsrs7_optimizer_controller.h"
#include "app/features/review/presentation/review_meta_texts.h"

namespace bw {
namespace {

// A fixed offset has no daylight saving changes, so adding seconds to `now` moves its wall clock
// by exactly as much.
const QTimeZone zone(8 * 3600);
const QDateTime now(QDate(2026, 3, 7), QTime(10, 0), zone);

TEST(ReviewTimeTexts, ShortTimeByCalendarDay)
{
    // Days are counted by calendar date, not by elapsed hours: 00:05 on the 8th is only about 14
    // hours away and still reads as tomorrow. The 13th is six days on and is counted; from the
    // 14th the date itself is shown.
    const std::pair<QDateTime, QString> cases[] = {
        {QDateTime(QDate(2026, 3, 7), QTime(23, 59), zone), QStringLiteral("今天 23:59")},
        {QDateTime(QDate(2026, 3, 8), QTime(0, 5), zone), QStringLiteral("明天 00:05")},
        {QDateTime(QDate(2026, 3, 10), QTime(9, 0), zone), QStringLiteral("3 天后")},
        {QDateTime(QDate(2026, 3, 13), QTime(23, 0), zone), QStringLiteral("6 天后")},
        {QDateTime(QDate(2026, 3, 14), QTime(0, 0), zone), QStringLiteral("3 月 14 日")},
        {QDateTime(QDate(2026, 12, 5), QTime(8, 0), zone), QStringLiteral("12 月 5 日")},
        // Given in another zone, the day is still read on the device's.
        {QDateTime(QDate(2026, 3, 7), QTime(17, 0), QTimeZone::utc()), QStringLiteral("明天 01:00")},
    };
    for (const auto& [time, text] : cases)
        EXPECT_EQ(formatShortTime(time, now), text) << time.toString(Qt::ISODate).toStdString();
}

TEST(ReviewTimeTexts, NextReviewLine)
{
    ReviewTaskVO task;
    EXPECT_EQ(nextReviewText(task, now), QStringLiteral("尚未安排复习时间"));
    // One second late is already overdue.
    task.nextReviewTime = now.addSecs(-1).toMSecsSinceEpoch();
    EXPECT_EQ(nextReviewText(task, now), QStringLiteral("已逾期，建议立即复习"));
    task.nextReviewTime = now.addSecs(2 * 3600 + 300).toMSecsSinceEpoch();
    EXPECT_EQ(nextReviewText(task, now), QStringLiteral("下次复习：今天 12:05"));
}

TEST(ReviewTimeTexts, PlanLabelAndDateTime)
{
    EXPECT_EQ(reviewPlanLabel(1, QString()), QStringLiteral("FSRS-7 智能复习"));
    EXPECT_EQ(reviewPlanLabel(0, QString()), QStringLiteral("SM-19 智能复习"));
    EXPECT_EQ(reviewPlanLabel(1, QStringLiteral("考研")), QStringLiteral("考研"));
    EXPECT_EQ(formatReviewDateTime(std::nullopt), QStringLiteral("尚未安排"));
    // formatReviewDateTime takes no zone, so the input is built in the machine's own.
    const qint64 local = QDateTime(QDate(2026, 3, 7), QTime(9, 5)).toMSecsSinceEpoch();
    EXPECT_EQ(formatReviewDateTime(local), QStringLiteral("2026-03-07 09:05"));
}

TEST(ReviewTimeTexts, Fsrs7Status)
{
    Fsrs7OptimizerState state;
    state.reviewLogCount = 12;
    EXPECT_EQ(fsrs7StatusText(state), QStringLiteral("样本 12/200 · 默认参数"));
    state.reviewLogCount = 250;
    // Without a profile the text names default parameters; with one, its converged flag picks
    // between final and provisional weights.
    state.globalProfile = Fsrs7ParamProfile{};
    state.globalProfile->converged = true;
    EXPECT_EQ(fsrs7StatusText(state), QStringLiteral("样本 250/200 · 正式权重"));
    state.globalProfile->converged = false;
    EXPECT_EQ(fsrs7StatusText(state), QStringLiteral("样本 250/200 · 临时权重"));
}

TEST(ReviewMetricChips, TextsAndColours)
{
    const QColor green(0xFF4ADE80u), amber(0xFFFBBF24u), red(0xFFF87171u);
    struct Case
    {
        double r;
        QString text;
        QColor color;
    };
    // The colour follows the raw value, not the rounded percentage: 0.895 and 0.9 both read 90%,
    // but only 0.9 is green. In the same way 0.699 reads 70% and is red.
    const Case cases[] = {
        {0.895, QStringLiteral("可检索性 90%"), amber}, {0.699, QStringLiteral("可检索性 70%"), red},
        {0.9, QStringLiteral("可检索性 90%"), green},   {0.005, QStringLiteral("可检索性 1%"), red},
        {0.125, QStringLiteral("可检索性 13%"), red}, // a half goes up
    };
    ReviewMetrics m{0, 10, std::nullopt, 5.26, 0, 3, 1};
    for (const Case& c : cases) {
        m.retrievability = c.r;
        const QList<ReviewMetricChip> chips = reviewMetricChips(m);
        // Type 0 has no fast stability chip, which puts retrievability at index 2. Type 1 inserts
        // that chip at index 1 and has six in all.
        ASSERT_EQ(chips.size(), 5);
        EXPECT_EQ(chips[2].text, c.text) << c.r;
        EXPECT_EQ(chips[2].color, c.color) << c.r;
    }
    const QList<ReviewMetricChip> sm19 = reviewMetricChips(m);
    EXPECT_EQ(sm19[0].text, QStringLiteral("稳定性 10.0 天"));
    EXPECT_EQ(sm19[1].text, QStringLiteral("难度 5.3"));
    EXPECT_EQ(sm19[3].text, QStringLiteral("复习 3 次"));
    EXPECT_EQ(sm19[4].text, QStringLiteral("遗忘 1 次"));

    m.algorithmType = 1;
    QList<ReviewMetricChip> fsrs = reviewMetricChips(m);
    ASSERT_EQ(fsrs.size(), 6);
    // With no fast stability set, a substitute of 8.0 days is shown next to the main 10; a given
    // 2.46 replaces it.
    EXPECT_EQ(fsrs[1].text, QStringLiteral("快轨 8.0 天"));
    m.stabilityFast = 2.46;
    fsrs = reviewMetricChips(m);
    EXPECT_EQ(fsrs[1].text, QStringLiteral("快轨 2.5 天"));
}

TEST(ReviewStatusTag, FirstMatchingRowDecides)
{
    const auto dueIn = [](qint64 seconds) {
        ReviewTaskVO task;
        task.nextReviewTime = now.addSecs(seconds).toMSecsSinceEpoch();
        return task;
    };
    EXPECT_EQ(reviewStatusTag(ReviewTaskVO{}, -1, now).text, QStringLiteral("待安排"));
    // Thirty hours late counts as one day, so days overdue are cut down to whole ones. At 23 hours
    // no whole day has passed, and the text of level 0 applies.
    EXPECT_EQ(reviewStatusTag(dueIn(-30 * 3600), 0, now).text, QStringLiteral("已逾期 1 天"));
    EXPECT_EQ(reviewStatusTag(dueIn(-23 * 3600), 0, now).text, QStringLiteral("马上复习"));
    EXPECT_EQ(reviewStatusTag(dueIn(3600), 1, now).text, QStringLiteral("今天"));
    EXPECT_EQ(reviewStatusTag(dueIn(2 * 86400), 2, now).text, QStringLiteral("三天内"));
    EXPECT_EQ(reviewStatusTag(dueIn(7 * 86400), -1, now).text, QStringLiteral("待复习"));
    EXPECT_EQ(reviewStatusTag(dueIn(-30 * 3600), 0, now).textColor, QColor(0xFFF87171u));
}

} // namespace
} // namespace bw
