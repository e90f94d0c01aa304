/*
 * Draws the small information rows of a review task: single coloured chips, a line with next
 * review time, plan and algorithm, a wrapping row of metric chips, and the creation time. Each
 * widget fixes its texts in the constructor and has no setter, so changed data needs a new widget.
 * Chips are measured by chipSize and drawn by paintChip wherever they appear, which keeps a lone
 * chip and one inside a row alike. Size hints and paint events add up the same gaps separately, so
 * a changed gap has to reach both.
 */
#include "app/features/review/presentation/review_meta_rows.h"

#include <cmath>

#include <QPainter>

#include "app/components/app_font.h"
#include "app/components/app_icons.h"
#include "app/components/review_buttons.h"
#include "app/features/review/presentation/review_grades.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

constexpr double chipPadX = 7;
constexpr double chipPadY = 3;
constexpr double chipGapX = 8;
constexpr double chipGapY = 6;
constexpr double glyphSize = 14;
constexpr QRgb smallGrey = 0xFF94A3B8;

// Measuring and painting both take the font from here; a different font in one of them would let
// the text outgrow its box.
QFont chipFont()
{
    return appFont(11);
}

QFont smallFont()
{
    return appFont(12);
}

} // namespace

ReviewMetaChip::ReviewMetaChip(const QString& text, const QColor& colour, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_colour(colour)
{
    // Layouts neither stretch nor squeeze the chip, so the box painted over rect() stays the size
    // chipSize worked out.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Adds the padding on both sides and rounds up, so a text 40.3 wide gives 40.3 + 14 = 54.3, hence
// 55. The whole numbers also mean that toSize() in sizeHint cannot round a chip down and cut its
// text.
QSizeF ReviewMetaChip::chipSize(const QString& text)
{
    const QFontMetricsF fm(chipFont());
    return {std::ceil(fm.horizontalAdvance(text) + 2 * chipPadX), std::ceil(fm.height() + 2 * chipPadY)};
}

void ReviewMetaChip::paintChip(QPainter& p, const QRectF& box, const QString& text, const QColor& colour)
{
    p.setPen(QPen(QColor(255, 255, 255, 26), 1));
    p.setBrush(QColor(255, 255, 255, 13));
    // Half a pixel inwards puts the 1 px outline on pixel centres and keeps it wholly inside the
    // box.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setFont(chipFont());
    p.setPen(colour);
    p.drawText(box, Qt::AlignCenter, text);
}

QSize ReviewMetaChip::sizeHint() const
{
    return chipSize(m_text).toSize();
}

void ReviewMetaChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintChip(p, rect(), m_text, m_colour);
}

// The initialisers build on each other: m_timeWidth measures m_time and m_algorithmChip measures
// m_algorithm, which works because the texts are declared first in the class. Any type other than
// fsrs7AlgorithmType is shown as SM-19.
ReviewMetaSchedule::ReviewMetaSchedule(const QString& planLabel, qint64 algorithmType,
                                       std::optional<qint64> nextReviewTime, QWidget* parent)
    : QWidget(parent)
    , m_planLabel(planLabel)
    , m_time(u"下次复习 "_s + formatReviewDateTime(nextReviewTime))
    , m_algorithm(algorithmType == fsrs7AlgorithmType ? u"FSRS-7"_s : u"SM-19"_s)
    , m_algorithmColour(algorithmType == fsrs7AlgorithmType ? QColor(0xFF67E8F9) : QColor(0xFF93C5FD))
    , m_timeWidth(QFontMetricsF(smallFont()).horizontalAdvance(m_time))
    , m_algorithmChip(ReviewMetaChip::chipSize(m_algorithm))
{
    // Everything but the plan label, in painting order: 58 px of glyphs and gaps plus the time
    // text and the chip. Set in the body because m_algorithmChip is declared after m_fixedWidth
    // and has no value before then. With a time of 150 and a chip of 50 this is 258, so a row 300
    // wide leaves 42 for the plan.
    m_fixedWidth = glyphSize + 4 + m_timeWidth + 14 + glyphSize + 4 + 8 + m_algorithmChip.width();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The tooltip carries the full label, which the row itself may show elided.
    setToolTip(planLabel);
}

// Elides the plan label to the room left over and caches text and advance by widget width, so
// repaints at one width measure nothing. The cached width starts at -1, which no widget has, so
// the first call fills the cache. A row narrower than its fixed parts gets room 0, not a negative
// one.
QString ReviewMetaSchedule::shownPlanLabel() const
{
    if (m_shownPlanWidth != width()) {
        const QFontMetricsF fm(smallFont());
        m_shownPlan = fm.elidedText(m_planLabel, Qt::ElideRight, std::max(0.0, width() - m_fixedWidth));
        m_shownPlanAdvance = fm.horizontalAdvance(m_shownPlan);
        m_shownPlanWidth = width();
    }
    return m_shownPlan;
}

QSize ReviewMetaSchedule::sizeHint() const
{
    const double h = std::max(QFontMetricsF(smallFont()).height(), m_algorithmChip.height());
    return {int(std::ceil(m_fixedWidth + QFontMetricsF(smallFont()).horizontalAdvance(m_planLabel))),
            int(std::ceil(h))};
}

QSize ReviewMetaSchedule::minimumSizeHint() const
{
    // Leaves no room for the plan label, the one part that can shrink away.
    return {int(std::ceil(m_fixedWidth)), sizeHint().height()};
}

void ReviewMetaSchedule::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double mid = height() / 2.0;
    double x = 0;
    AppIcons::paint(p, AppIcon::schedule, QRectF(x, mid - glyphSize / 2, glyphSize, glyphSize), QColor(smallGrey));
    x += glyphSize + 4;
    p.setFont(smallFont());
    p.setPen(QColor(smallGrey));
    // One pixel of slack keeps rounding from clipping the last character.
    p.drawText(QRectF(x, 0, m_timeWidth + 1, height()), Qt::AlignVCenter, m_time);
    x += m_timeWidth + 14;
    AppIcons::paint(p, AppIcon::checklist, QRectF(x, mid - glyphSize / 2, glyphSize, glyphSize), QColor(0xFF93C5FD));
    x += glyphSize + 4;
    const QString plan = shownPlanLabel();
    // Read only after shownPlanLabel(), which refreshes the advance when the width has changed.
    const double planW = m_shownPlanAdvance; // measured with the label
    p.setPen(QColor(0xFF93C5FD));
    p.drawText(QRectF(x, 0, planW + 1, height()), Qt::AlignVCenter, plan);
    x += planW + 8;
    ReviewMetaChip::paintChip(p, QRectF(QPointF(x, mid - m_algorithmChip.height() / 2), m_algorithmChip), m_algorithm,
                              m_algorithmColour);
}

// m_sizes is measured from m_chips, so the chips must stay declared first. The two lists share
// their indexes from here on.
ReviewMetricsRow::ReviewMetricsRow(const ReviewMetrics& metrics, QWidget* parent)
    : QWidget(parent)
    , m_chips(reviewMetricChips(metrics))
    , m_sizes(chipSizes(m_chips))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QList<QSizeF> ReviewMetricsRow::chipSizes(const QList<ReviewMetricChip>& chips)
{
    QList<QSizeF> sizes;
    sizes.reserve(chips.size());
    for (const ReviewMetricChip& chip : chips)
        sizes.append(ReviewMetaChip::chipSize(chip.text));
    return sizes;
}

QList<QRectF> ReviewMetricsRow::chipRects(double width) const
{
    return chipRects(m_sizes, width);
}

// Fills lines from left to right and starts a new one when the next chip would cross the width.
// Widths 60, 80 and 50 in a row of 150: the second starts at 68 and ends at 148, the third would
// start at 156 and so wraps to x 0. The x > 0 test keeps a chip wider than the row on its own line
// instead of leaving an empty line before it.
QList<QRectF> ReviewMetricsRow::chipRects(const QList<QSizeF>& sizes, double width)
{
    QList<QRectF> rects;
    rects.reserve(sizes.size());
    double x = 0;
    double y = 0;
    for (const QSizeF& size : sizes) {
        if (x > 0 && x + size.width() > width) {
            x = 0;
            y += size.height() + chipGapY;
        }
        rects.append(QRectF(QPointF(x, y), size));
        x += size.width() + chipGapX;
    }
    return rects;
}

int ReviewMetricsRow::heightForWidth(int width) const
{
    const QList<QRectF> rects = chipRects(width);
    // Chips are placed downwards and share one height, so the last one marks the bottom.
    return rects.isEmpty() ? 0 : int(std::ceil(rects.back().bottom()));
}

QSize ReviewMetricsRow::sizeHint() const
{
    // A width no row reaches puts all chips on one line.
    const QList<QRectF> rects = chipRects(1e9);
    return rects.isEmpty() ? QSize()
                           : QSize(int(std::ceil(rects.back().right())), int(std::ceil(rects.back().bottom())));
}

QSize ReviewMetricsRow::minimumSizeHint() const
{
    double widest = 0;
    for (const QSizeF& size : m_sizes)
        widest = std::max(widest, size.width());
    // One line at least; how many lines it wraps onto follows its width
    // (heightForWidth), so that a list of rows never keeps room for a row
    // squeezed to its narrowest.
    const QList<QRectF> rects = chipRects(1e9);
    return {int(std::ceil(widest)), rects.isEmpty() ? 0 : int(std::ceil(rects.front().height()))};
}

void ReviewMetricsRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QList<QRectF> rects = chipRects(width());
    for (qsizetype i = 0; i < m_chips.size(); ++i)
        ReviewMetaChip::paintChip(p, rects[i], m_chips[i].text, m_chips[i].color);
}

// The missing time is tested here because formatReviewDateTime would answer with its own "not
// scheduled" text, which makes no sense for a creation time.
ReviewMetaCreateTime::ReviewMetaCreateTime(std::optional<qint64> createTime, QWidget* parent)
    : QWidget(parent)
    , m_text(createTime ? u"创建于 "_s + formatReviewDateTime(createTime) : QString())
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ReviewMetaCreateTime::sizeHint() const
{
    if (m_text.isEmpty())
        return {0, 0};
    const QFontMetricsF fm(smallFont());
    return {int(std::ceil(glyphSize + 4 + fm.horizontalAdvance(m_text))), int(std::ceil(fm.height()))};
}

void ReviewMetaCreateTime::paintEvent(QPaintEvent*)
{
    if (m_text.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    AppIcons::paint(p, AppIcon::plus, QRectF(0, height() / 2.0 - glyphSize / 2, glyphSize, glyphSize),
                    QColor(smallGrey));
    p.setFont(smallFont());
    p.setPen(QColor(smallGrey));
    p.drawText(QRectF(glyphSize + 4, 0, width(), height()), Qt::AlignVCenter, m_text);
}

} // namespace bw
