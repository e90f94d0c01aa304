#include "app/components/dark_panel_painter.h"

#include <QColor>
#include <QPainter>
#include <QRectF>

#include "app/components/glass_border_painter.h"

namespace bw {

void paintDarkPanel(QPainter& painter, const QSize& size, double radius)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xFF141D33));
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    GlassBorderPainter{radius, GlassBorderPainter::defaultColors(), 1}.paint(painter, size);
}

} // namespace bw
