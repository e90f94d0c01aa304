/*
 * Fills the rounded shape without a pen, then has GlassBorderPainter draw over it at the same
 * radius. The painter's state is not saved or restored here.
 */
#include "app/components/dark_panel_painter.h"

#include <QColor>
#include <QPainter>

#include "app/components/glass_border_painter.h"

namespace bw {

void paintDarkPanel(QPainter& painter, const QSize& size, double radius)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xFF141D33));
    painter.drawRoundedRect(GlassBorderPainter::outlineRect(QSizeF(size)), radius, radius);
    GlassBorderPainter{radius, GlassBorderPainter::defaultColors(), 1}.paint(painter, size);
}

} // namespace bw
