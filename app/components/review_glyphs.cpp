/*
 * Draws one of the review screens' glyphs into a caller's rectangle, using shapes written as
 * coordinates on a 24-unit square. The painter is first moved and scaled so that this square fills
 * the rectangle, then given one pen that the cases share. A case that needs a fill or no outline
 * changes pen or brush itself, and the closing restore undoes that along with the transform.
 */
#include "app/components/review_glyphs.h"

#include <QPainter>
#include <QPainterPath>

namespace bw {

void paintReviewGlyph(QPainter& painter, ReviewGlyph glyph, const QRectF& rect, const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 24-unit grid, like the icon set of the other screens.
    painter.translate(rect.topLeft());
    // The pen width scales too: a 48 by 48 rectangle gives factor 2 and strokes 4 units wide. A
    // rectangle that isn't square stretches shapes and strokes alike.
    painter.scale(rect.width() / 24.0, rect.height() / 24.0);
    QPen pen(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // There is no default, so a value without a case draws nothing and still reaches the restore
    // below.
    switch (glyph) {
    case ReviewGlyph::question: {
        painter.drawEllipse(QPointF(12, 12), 9, 9);
        QPainterPath p;
        p.moveTo(9.2, 9.5);
        p.cubicTo(9.2, 6.5, 14.8, 6.5, 14.8, 9.5);
        p.cubicTo(14.8, 11.5, 12, 11.5, 12, 13.8);
        painter.drawPath(p);
        // The round cap turns this point into a dot as wide as the pen. It covers y 16 to 18,
        // clear of the hook, whose cap ends at 14.8.
        painter.drawPoint(QPointF(12, 17));
        break;
    }
    case ReviewGlyph::lightBulb: {
        QPainterPath p;
        p.moveTo(9, 16);
        p.cubicTo(9, 13.5, 6, 12.5, 6, 9);
        p.cubicTo(6, 2, 18, 2, 18, 9);
        p.cubicTo(18, 12.5, 15, 13.5, 15, 16);
        // Closing the path draws the straight base from (15, 16) back to (9, 16).
        p.closeSubpath();
        painter.drawPath(p);
        painter.drawLine(QPointF(9.5, 19), QPointF(14.5, 19));
        painter.drawLine(QPointF(10.5, 21.5), QPointF(13.5, 21.5));
        break;
    }
    case ReviewGlyph::openBook: {
        QPainterPath p;
        p.moveTo(12, 6.5);
        p.cubicTo(9.5, 4.8, 6, 4.5, 3, 5.2);
        p.lineTo(3, 18.5);
        p.cubicTo(6, 17.8, 9.5, 18.2, 12, 19.8);
        p.cubicTo(14.5, 18.2, 18, 17.8, 21, 18.5);
        p.lineTo(21, 5.2);
        p.cubicTo(18, 4.5, 14.5, 4.8, 12, 6.5);
        // The outline is already back at the top middle, so this last stroke adds the spine within
        // the same path.
        p.lineTo(12, 19.8);
        painter.drawPath(p);
        break;
    }
    case ReviewGlyph::checklist:
        painter.drawPolyline(QPolygonF({{3.5, 7}, {5.5, 9}, {9, 5}}));
        painter.drawPolyline(QPolygonF({{3.5, 16}, {5.5, 18}, {9, 14}}));
        painter.drawLine(QPointF(12, 7.5), QPointF(21, 7.5));
        painter.drawLine(QPointF(12, 16.5), QPointF(21, 16.5));
        break;
    case ReviewGlyph::notePen:
        painter.drawRoundedRect(QRectF(3.5, 3.5, 13, 17), 2, 2);
        painter.drawLine(QPointF(7, 8.5), QPointF(13, 8.5));
        painter.drawLine(QPointF(7, 12.5), QPointF(11, 12.5));
        painter.drawLine(QPointF(13.5, 19), QPointF(20.5, 12));
        break;
    case ReviewGlyph::notePlus:
        painter.drawRoundedRect(QRectF(3.5, 3.5, 13, 17), 2, 2);
        painter.drawLine(QPointF(7, 8.5), QPointF(13, 8.5));
        painter.drawLine(QPointF(18.5, 13), QPointF(18.5, 21));
        painter.drawLine(QPointF(14.5, 17), QPointF(22.5, 17));
        break;
    case ReviewGlyph::eye: {
        QPainterPath p;
        p.moveTo(2, 12);
        p.cubicTo(6, 5, 18, 5, 22, 12);
        // Mirrors the upper lid about y = 12, with control points at 19 instead of 5.
        p.cubicTo(18, 19, 6, 19, 2, 12);
        painter.drawPath(p);
        painter.drawEllipse(QPointF(12, 12), 3, 3);
        break;
    }
    case ReviewGlyph::sparkle: {
        QPainterPath p;
        p.moveTo(12, 2);
        p.quadTo(13, 11, 22, 12);
        p.quadTo(13, 13, 12, 22);
        p.quadTo(11, 13, 2, 12);
        p.quadTo(11, 11, 12, 2);
        // With the pen on, the outline would add one unit all round and blunt the four points.
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawPath(p);
        break;
    }
    case ReviewGlyph::brokenImage:
        // A polyline doesn't close itself, so both halves repeat their first point. Their jagged
        // edges run 3 to 4 units apart, of which the strokes take 2.
        painter.drawPolyline(QPolygonF({{3, 13}, {3, 3}, {21, 3}, {21, 11}, {17, 13}, {13, 10}, {9, 13}, {3, 13}}));
        painter.drawPolyline(QPolygonF({{3, 16}, {3, 21}, {21, 21}, {21, 15}, {17, 17}, {13, 14}, {9, 17}, {3, 16}}));
        break;
    case ReviewGlyph::check:
        painter.drawPolyline(QPolygonF({{5, 12.5}, {10, 17.5}, {19.5, 7}}));
        break;
    case ReviewGlyph::cross:
        painter.drawLine(QPointF(6, 6), QPointF(18, 18));
        painter.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case ReviewGlyph::checkCircle:
        painter.drawEllipse(QPointF(12, 12), 9, 9);
        painter.drawPolyline(QPolygonF({{7.5, 12.5}, {10.5, 15.5}, {16.5, 9}}));
        break;
    case ReviewGlyph::error:
        painter.drawEllipse(QPointF(12, 12), 9, 9);
        painter.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        painter.drawPoint(QPointF(12, 16.5));
        break;
    case ReviewGlyph::eventBusy:
        painter.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2, 2);
        painter.drawLine(QPointF(3.5, 9.5), QPointF(20.5, 9.5));
        painter.drawLine(QPointF(8, 3), QPointF(8, 6.5));
        painter.drawLine(QPointF(16, 3), QPointF(16, 6.5));
        painter.drawLine(QPointF(9.5, 12.5), QPointF(14.5, 17.5));
        painter.drawLine(QPointF(14.5, 12.5), QPointF(9.5, 17.5));
        break;
    case ReviewGlyph::trash:
        painter.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        // Can and handle are left open at the top and bottom; the lid line at y = 6.5 closes both.
        painter.drawPolyline(QPolygonF({{9, 6.5}, {9, 3.5}, {15, 3.5}, {15, 6.5}}));
        painter.drawPolyline(QPolygonF({{6, 6.5}, {7, 20.5}, {17, 20.5}, {18, 6.5}}));
        break;
    case ReviewGlyph::play: {
        QPainterPath p;
        p.moveTo(7.5, 5);
        p.lineTo(19, 12);
        p.lineTo(7.5, 19);
        p.closeSubpath();
        // The pen stays on, so its round joins soften the filled triangle's corners.
        painter.setBrush(colour);
        painter.drawPath(p);
        break;
    }
    case ReviewGlyph::sun:
        painter.drawEllipse(QPointF(12, 12), 4.5, 4.5);
        for (int i = 0; i < 8; ++i) {
            // Each ray starts from the unrotated grid; without this pair the moves and turns would
            // add up. For i = 2 the turn is 90 degrees, and the ray runs from (20, 12) to (22.5,
            // 12).
            painter.save();
            painter.translate(12, 12);
            painter.rotate(45.0 * i);
            painter.drawLine(QPointF(0, -8), QPointF(0, -10.5));
            painter.restore();
        }
        break;
    case ReviewGlyph::calendarCheck:
        painter.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2, 2);
        painter.drawLine(QPointF(3.5, 9.5), QPointF(20.5, 9.5));
        painter.drawLine(QPointF(8, 3), QPointF(8, 6.5));
        painter.drawLine(QPointF(16, 3), QPointF(16, 6.5));
        painter.drawPolyline(QPolygonF({{8.5, 14.5}, {11, 17}, {15.5, 12.5}}));
        break;
    }
    painter.restore();
}

} // namespace bw
