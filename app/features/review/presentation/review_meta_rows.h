#pragma once

#include <optional>

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include "app/features/review/presentation/review_meta_texts.h"

namespace bw {

// A small outlined label in a colour.
class ReviewMetaChip final : public QWidget
{
    Q_OBJECT
public:
    ReviewMetaChip(const QString& text, const QColor& colour, QWidget* parent = nullptr);
    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
    // The chip's size and drawing, shared with the rows that paint chips.
    [[nodiscard]] static QSizeF chipSize(const QString& text);
    static void paintChip(QPainter& p, const QRectF& box, const QString& text, const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_colour;
};

// Next review time, plan label and algorithm chip on one line; only the plan
// label gives way when the row is narrow.
class ReviewMetaSchedule final : public QWidget
{
    Q_OBJECT
public:
    ReviewMetaSchedule(const QString& planLabel, qint64 algorithmType, std::optional<qint64> nextReviewTime,
                       QWidget* parent = nullptr);
    [[nodiscard]] QString timeText() const { return m_time; }
    [[nodiscard]] QString shownPlanLabel() const;
    [[nodiscard]] QString algorithmText() const { return m_algorithm; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_planLabel;
    QString m_time;
    QString m_algorithm;
    QColor m_algorithmColour;
    // Measured once: lists repaint these rows on every scroll step.
    double m_timeWidth = 0;
    double m_fixedWidth = 0;
    QSizeF m_algorithmChip;
    mutable int m_shownPlanWidth = -1;
    mutable QString m_shownPlan;
    mutable double m_shownPlanAdvance = 0;
};

// The metric chips of a task, wrapping onto further lines when narrow.
class ReviewMetricsRow final : public QWidget
{
    Q_OBJECT
public:
    explicit ReviewMetricsRow(const ReviewMetrics& metrics, QWidget* parent = nullptr);
    [[nodiscard]] const QList<ReviewMetricChip>& chips() const { return m_chips; }
    // Where each chip goes in a row of width.
    [[nodiscard]] QList<QRectF> chipRects(double width) const;
    // The same from the chips' sizes alone, for rows measured before they are built.
    [[nodiscard]] static QList<QSizeF> chipSizes(const QList<ReviewMetricChip>& chips);
    [[nodiscard]] static QList<QRectF> chipRects(const QList<QSizeF>& sizes, double width);
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<ReviewMetricChip> m_chips;
    QList<QSizeF> m_sizes;
};

// "创建于 …" with its glyph, or nothing at all without a creation time.
class ReviewMetaCreateTime final : public QWidget
{
    Q_OBJECT
public:
    explicit ReviewMetaCreateTime(std::optional<qint64> createTime, QWidget* parent = nullptr);
    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text; // empty without a time
};

} // namespace bw
