/*
 * Turns review times, plans, metrics and training progress into the short Chinese texts and
 * colours that the review widgets show. The functions keep no state: those that depend on the
 * current moment take it as `now`, and a missing time has its own wording in each function that
 * accepts one. reviewMetricsOf narrows a task to the numbers from which reviewMetricChips builds
 * its chips, so chips can also be made without a task.
 */
#include "app/features/review/presentation/review_meta_texts.h"

#include <cmath>

#include <QTimeZone>

#include "app/features/algorithm/optimizer/fsrs7_optimizer_controller.h"
#include "app/features/review/domain/review_task.h"
#include "app/features/review/presentation/review_grades.h"

namespace bw {

namespace {

// Pads with a leading zero, 5 to "05"; longer numbers are left whole.
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

} // namespace

QString formatShortTime(const QDateTime& time, const QDateTime& now)
{
    // Both dates must be in one time zone, or the day count below could be off by one around
    // midnight.
    const QDateTime local = time.toTimeZone(now.timeZone());
    // Counts calendar days, not spans of 24 hours: from 23:50 to 00:10 the next day is 1, so it
    // reads as tomorrow.
    const qint64 days = now.date().daysTo(local.date());
    const QString hhmm = twoDigits(local.time().hour()) + QLatin1Char(':') + twoDigits(local.time().minute());
    if (days == 0)
        return QStringLiteral("今天 ") + hhmm;
    if (days == 1)
        return QStringLiteral("明天 ") + hhmm;
    if (days >= 2 && days <= 6)
        return QString::number(days) + QStringLiteral(" 天后");
    // Reached from 7 days on, and for dates before today.
    return QString::number(local.date().month()) + QStringLiteral(" 月 ") + QString::number(local.date().day())
        + QStringLiteral(" 日");
}

QString nextReviewText(const ReviewTaskVO& task, const QDateTime& now)
{
    if (!task.nextReviewTime)
        return QStringLiteral("尚未安排复习时间");
    // A time equal to `now` is not yet overdue and gets today's clock time.
    if (*task.nextReviewTime < now.toMSecsSinceEpoch())
        return QStringLiteral("已逾期，建议立即复习");
    return QStringLiteral("下次复习：")
        + formatShortTime(QDateTime::fromMSecsSinceEpoch(*task.nextReviewTime, now.timeZone()), now);
}

// A non-empty plan name wins; without one, every type but FSRS-7 falls to the SM-19 label.
QString reviewPlanLabel(qint64 algorithmType, const QString& planName)
{
    if (!planName.isEmpty())
        return planName;
    return algorithmType == fsrs7AlgorithmType ? QStringLiteral("FSRS-7 智能复习") : QStringLiteral("SM-19 智能复习");
}

QString formatReviewDateTime(std::optional<qint64> epochMs)
{
    if (!epochMs)
        return QStringLiteral("尚未安排");
    // Uses the system's time zone, unlike formatShortTime, which follows the zone of `now`.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(*epochMs);
    const QDate date = local.date();
    return QString::number(date.year()) + QLatin1Char('-') + twoDigits(date.month()) + QLatin1Char('-')
        + twoDigits(date.day()) + QLatin1Char(' ') + twoDigits(local.time().hour()) + QLatin1Char(':')
        + twoDigits(local.time().minute());
}

// Without a global profile the weights count as defaults; with one, `converged` decides between
// final and provisional. The sample count is not capped at the required number.
QString fsrs7StatusText(const Fsrs7OptimizerState& state)
{
    QString weights = QStringLiteral("默认参数");
    if (state.globalProfile)
        weights = state.globalProfile->converged ? QStringLiteral("正式权重") : QStringLiteral("临时权重");
    return QStringLiteral("样本 ") + QString::number(state.reviewLogCount) + QLatin1Char('/')
        + QString::number(fsrs7RequiredReviewCount) + QStringLiteral(" · ") + weights;
}

ReviewMetrics reviewMetricsOf(const ReviewTaskVO& task)
{
    // The values follow the field order of ReviewMetrics. Neighbours of the same type, such as the
    // two counts, could be swapped without a compile error.
    return {task.algorithmType,  task.stability,   task.stabilityFast, task.difficulty,
            task.retrievability, task.reviewCount, task.lapseCount};
}

// The list order is the order on screen. FSRS-7 tasks get six chips, others five, as only they
// have the fast track.
QList<ReviewMetricChip> reviewMetricChips(const ReviewMetrics& m)
{
    const QColor lightBlue(0xFF93C5FDu);
    const QColor cyan(0xFF67E8F9u);
    const QColor amber(0xFFFBBF24u);
    const QColor grey(0xFF94A3B8u);
    QList<ReviewMetricChip> chips;
    chips.append({QStringLiteral("稳定性 ") + oneDecimal(m.stability) + QStringLiteral(" 天"), lightBlue});
    if (m.algorithmType == fsrs7AlgorithmType) {
        // A task without its own fast value shows 0.8 of its stability, so 10 days give 8.0.
        const double fast = m.stabilityFast.value_or(0.8 * m.stability);
        chips.append({QStringLiteral("快轨 ") + oneDecimal(fast) + QStringLiteral(" 天"), cyan});
    }
    chips.append({QStringLiteral("难度 ") + oneDecimal(m.difficulty), amber});
    // std::round halves away from zero; the colour reads the unrounded value.
    const auto percent = static_cast<qint64>(std::round(100 * m.retrievability));
    // For example, 0.896 is shown as 90% but stays amber, being below 0.9.
    const QColor rColor = m.retrievability >= 0.9 ? QColor(0xFF4ADE80u)
        : m.retrievability >= 0.7                 ? amber
                                                  : QColor(0xFFF87171u);
    chips.append({QStringLiteral("可检索性 ") + QString::number(percent) + QLatin1Char('%'), rColor});
    chips.append({QStringLiteral("复习 ") + QString::number(m.reviewCount) + QStringLiteral(" 次"), grey});
    chips.append({QStringLiteral("遗忘 ") + QString::number(m.lapseCount) + QStringLiteral(" 次"), grey});
    return chips;
}

// A missing review time overrides the level. Otherwise the level alone picks the colours, and
// `now` matters only at level 0, to count the overdue days.
ReviewStatusTagLook reviewStatusTag(const ReviewTaskVO& task, int level, const QDateTime& now)
{
    if (!task.nextReviewTime)
        return {QStringLiteral("待安排"), QColor::fromRgba(0x14FFFFFFu), QColor(0xFF64748Bu)};
    switch (level) {
    case 0: {
        const qint64 days = wholeDaysOverdue(task.nextReviewTime, now);
        // Less than one whole day overdue reads as "review now" rather than "0 days".
        const QString text = days > 0 ? QStringLiteral("已逾期 ") + QString::number(days) + QStringLiteral(" 天")
                                      : QStringLiteral("马上复习");
        return {text, QColor::fromRgba(0x26EF4444u), QColor(0xFFF87171u)};
    }
    case 1:
        return {QStringLiteral("今天"), QColor::fromRgba(0x333B82F6u), QColor(0xFF93C5FDu)};
    case 2:
        return {QStringLiteral("三天内"), QColor::fromRgba(0x2614B8A6u), QColor(0xFF5EEAD4u)};
    // Any level outside 0 to 2 lands here.
    default:
        return {QStringLiteral("待复习"), QColor::fromRgba(0x14FFFFFFu), QColor(0xFF94A3B8u)};
    }
}

} // namespace bw
