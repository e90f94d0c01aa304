#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QSizeF>

class QPainter;
class QPainterPath;

namespace bw {

// The thin luminous outline drawn in front of a translucent "glass" card:
// a rounded rectangle inset by half a pixel, stroked with a vertical
// gradient through colors (top edge to bottom edge, spread evenly).
//
//   GlassBorderPainter border{24, GlassBorderPainter::defaultColors()};
//   border.paint(painter, size());   // last, in front of the card's content
struct GlassBorderPainter
{
    double radius = 16;
    QList<QColor> colors; // two or more
    double strokeWidth = 1.0;

    // White at 18 % fading to 9 %: the outline of most cards.
    [[nodiscard]] static QList<QColor> defaultColors();
    // The rectangle the outline follows for a painted size.
    [[nodiscard]] static QRectF outlineRect(const QSizeF& size);

    // shown: the part being painted, in the painter's coordinates (null for all).
    void paint(QPainter& painter, const QSizeF& size, const QRectF& shown = {}) const;
    // True when the radius (NaN counts as changed), the colour count, the
    // first or the last colour differ; colours in between are not compared.
    [[nodiscard]] bool shouldRepaint(const GlassBorderPainter& old) const;
};

// A rounded rectangle as QPainterPath::addRoundedRect makes it; where shown
// (not null) leaves out a rounded end, that end is cut straight at its edge,
// so that a tall card's outline is rasterised for the rows painted only. The
// same pixels inside shown, as long as what is drawn along the path reaches
// less far than shown's distance from the cut.
[[nodiscard]] QPainterPath roundedRectPath(const QRectF& rect, double radius, const QRectF& shown = {});

} // namespace bw
