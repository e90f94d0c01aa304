/*
 * Shows a faint ring with a brighter arc that an endless animation turns by requesting repaints.
 * Showing and animating are separate: with loops disabled the widget still appears, its arc
 * resting at angle 0.
 */
#include "app/components/spinner.h"

#include <QPainter>

#include "platform/ui/animation_scale.h"

namespace bw {

namespace {
constexpr int turnMs = 900;
} // namespace

Spinner::Spinner(int size, QColor colour, QWidget* parent)
    : QWidget(parent)
    , m_colour(colour)
{
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_turn.setStartValue(0.0);
    m_turn.setEndValue(360.0);
    m_turn.setDuration(turnMs);
    m_turn.setLoopCount(-1);
    connect(&m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
    hide();
}

void Spinner::setSpinning(bool spinning)
{
    setVisible(spinning);
    if (spinning && platform::AnimationScale::loopsEnabled())
        m_turn.start();
    else
        m_turn.stop();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double angle = m_turn.state() == QAbstractAnimation::Running ? m_turn.currentValue().toDouble() : 0.0;
    const double pen = std::max(1.5, width() / 8.0);
    // Insetting by half the pen keeps the stroke inside the widget.
    QRectF r = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    QColor track = m_colour;
    track.setAlphaF(0.25f);
    p.setPen(QPen(track, pen));
    p.drawEllipse(r);
    p.setPen(QPen(m_colour, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the minus sign turns it
    // clockwise: 90 degrees becomes -1440.
    p.drawArc(r, int(-angle * 16), 100 * 16);
}

} // namespace bw
