#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace bw {

// The folder outline of the note cards, the list's empty state and the move
// sheet's rows.
void paintFolderGlyph(QPainter& painter, const QRectF& rect, const QColor& colour);

} // namespace bw
