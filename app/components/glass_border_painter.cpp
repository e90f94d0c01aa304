#include "app/components/glass_border_painter.h"

#include <cmath>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace bw {

QList<QColor> GlassBorderPainter::defaultColors()
{
    return {QColor::fromRgba(0x2EFFFFFF), QColor::fromRgba(0x17FFFFFF)};
}

QRectF GlassBorderPainter::outlineRect(const QSizeF& size)
{
    return QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5);
}

void GlassBorderPainter::paint(QPainter& painter, const QSizeF& size) const
{
    if (colors.isEmpty())
        return;
    // The gradient spans the full bounds, not the inset outline.
    QLinearGradient gradient(QPointF(size.width() / 2, 0), QPointF(size.width() / 2, size.height()));
    const qsizetype n = colors.size();
    for (qsizetype i = 0; i < n; ++i)
        gradient.setColorAt(n == 1 ? 0.0 : double(i) / double(n - 1), colors[i]);
    QPainterPath outline;
    outline.addRoundedRect(outlineRect(size), radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(gradient), strokeWidth));
    painter.drawPath(outline);
    painter.restore();
}

bool GlassBorderPainter::shouldRepaint(const GlassBorderPainter& old) const
{
    if (std::isnan(radius) || std::isnan(old.radius) || radius != old.radius)
        return true;
    if (colors.size() != old.colors.size())
        return true;
    if (colors.isEmpty())
        return false;
    return colors.first() != old.colors.first() || colors.last() != old.colors.last();
}

} // namespace bw
