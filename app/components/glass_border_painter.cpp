/*
 * Strokes a rounded outline with a vertical gradient, leaving out corners that lie outside the
 * part being painted. paint() insets the size through outlineRect(), has roundedRectPath() turn
 * the result into a path, and draws it between save() and restore(), so the caller's painter state
 * comes back unchanged.
 */
#include "app/components/glass_border_painter.h"

#include <algorithm>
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
    // The pen is centred on the path: at width 100 the path runs from 0.5 to 99.5, and a stroke 1
    // wide fills 0 to 100.
    return QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5);
}

QPainterPath roundedRectPath(const QRectF& rect, double radius, const QRectF& shown)
{
    QPainterPath path;
    const QRectF r = rect.normalized();
    // An end is cut only when shown stays clear of its arcs: for a rect from 0 to 1000, radius 24
    // and shown 300 to 500, both ends go and a plain box from 300 to 500 is left.
    const bool cutTop = !shown.isNull() && shown.top() >= r.top() + radius;
    const bool cutBottom = !shown.isNull() && shown.bottom() <= r.bottom() - radius;
    if (radius <= 0 || r.width() < 2 * radius || r.height() < 2 * radius || (!cutTop && !cutBottom)
        || (cutTop && cutBottom && shown.top() >= shown.bottom())) {
        path.addRoundedRect(r, radius, radius);
        return path;
    }
    // The corners kept are Qt's own arcs, with its sums for their boxes.
    const qreal x = r.x();
    const qreal y = r.y();
    const qreal w = r.width();
    const qreal h = r.height();
    // With w 200 and radius 24 this gives 48, the full width of the arc's box rather than its
    // radius.
    const qreal rx2 = w * (100 * std::min<qreal>(radius, w / 2) / (w / 2)) / 100;
    const qreal ry2 = h * (100 * std::min<qreal>(radius, h / 2) / (h / 2)) / 100;
    if (cutTop) {
        path.moveTo(x, shown.top());
        path.lineTo(x + w, shown.top());
    } else {
        // The path runs clockwise from the left edge; arcTo() joins each arc to the last point
        // with a straight line, which draws the sides.
        path.arcMoveTo(x, y, rx2, ry2, 180);
        path.arcTo(x, y, rx2, ry2, 180, -90);
        path.arcTo(x + w - rx2, y, rx2, ry2, 90, -90);
    }
    if (cutBottom) {
        path.lineTo(x + w, shown.bottom());
        path.lineTo(x, shown.bottom());
    } else {
        path.arcTo(x + w - rx2, y + h - ry2, rx2, ry2, 0, -90);
        path.arcTo(x, y + h - ry2, rx2, ry2, 270, -90);
    }
    path.closeSubpath();
    return path;
}

void GlassBorderPainter::paint(QPainter& painter, const QSizeF& size, const QRectF& shown) const
{
    if (colors.isEmpty())
        return;
    // The gradient spans the full bounds, not the inset outline.
    QLinearGradient gradient(QPointF(size.width() / 2, 0), QPointF(size.width() / 2, size.height()));
    const qsizetype n = colors.size();
    // Three colours land at 0, 0.5 and 1; a single one would divide by zero.
    for (qsizetype i = 0; i < n; ++i)
        gradient.setColorAt(n == 1 ? 0.0 : double(i) / double(n - 1), colors[i]);
    const QPainterPath outline = roundedRectPath(outlineRect(size), radius, shown);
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
    // The sizes are equal here, so both lists are empty; first() and last() need an element.
    if (colors.isEmpty())
        return false;
    return colors.first() != old.colors.first() || colors.last() != old.colors.last();
}

} // namespace bw
