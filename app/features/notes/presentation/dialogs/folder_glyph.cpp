/*
 * Strokes a folder outline into a given rectangle. The points are fractions of its width and
 * height, so one path serves all icon sizes; the painter keeps the changed pen and brush
 * afterwards.
 */
#include "app/features/notes/presentation/dialogs/folder_glyph.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>

namespace bw {

void paintFolderGlyph(QPainter& p, const QRectF& r, const QColor& colour)
{
    // A tab on the top left, then the body.
    const double w = r.width();
    const double h = r.height();
    QPainterPath path;
    path.moveTo(r.left() + 0.08 * w, r.top() + 0.2 * h);
    path.lineTo(r.left() + 0.4 * w, r.top() + 0.2 * h);
    path.lineTo(r.left() + 0.5 * w, r.top() + 0.32 * h);
    path.lineTo(r.left() + 0.92 * w, r.top() + 0.32 * h);
    path.lineTo(r.left() + 0.92 * w, r.top() + 0.82 * h);
    path.lineTo(r.left() + 0.08 * w, r.top() + 0.82 * h);
    path.closeSubpath();
    // The line grows with the icon but stays visible when small: 24 wide gives 2, while 16 would
    // give 1.33 and is raised to 1.5.
    QPen pen(colour, std::max(1.5, w / 12));
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

} // namespace bw
